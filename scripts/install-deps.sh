#!/usr/bin/env bash
# Installs, from Debian's packages, everything that building, testing and the
# demo need. Safe to run again: it only calls apt-get for what is missing.
#
#   scripts/install-deps.sh [--bench]
#
# --bench adds what only the benchmarks use (bench/README.md): Debian's
# janus for bench/janus_compare.py. The tests never need it.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git clang libclang-rt-14-dev
  libtgowt-dev libopus-dev libwebsockets-dev libmariadb-dev libjsoncpp-dev libpcap-dev libsndfile1-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mariadb-server mariadb-client
  galera-4 rsync haproxy  # the cluster tests: Galera nodes, their state transfer, the guide's proxy
  chromium
  python3 python3-aiortc python3-websockets python3-numpy python3-prometheus-client
  openssl iproute2 procps psmisc valgrind
  nftables python3-seccomp systemd
  lintian  # checks the Debian package (tests/deploy/package_test.py)
  prometheus  # promtool checks the statistics files
  php-cli  # runs the PHP snippet of docs/integrating.md
  espeak-ng  # the capture benchmarks' speech (bench/speech_wav.py)
)
BENCH_PACKAGES=(janus)
if [ "${1:-}" = --bench ]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--bench]" >&2
  exit 2
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
