#!/usr/bin/env bash
# Installs, from Debian's packages, everything that building, testing and the
# demo need. Safe to run again: it only calls apt-get for what is missing.
#
#   scripts/install-deps.sh [--bench]
#
# --bench adds what only the benchmarks use (bench/README.md): Debian's
# janus for bench/janus_compare.py and stress-ng for its busy rounds. The
# tests never need them.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git clang libclang-rt-14-dev
  llvm  # llvm-symbolizer: the sanitizers' reports name functions, and the leak check's list matches them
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
# The other peers of the call tests and the TURN server (tests/e2e): a test
# whose packages cannot be had is skipped and says so, so each group is
# installed on its own and may fail without stopping the rest.
PEER_PACKAGE_GROUPS=(
  "firefox-esr pulseaudio pulseaudio-utils"  # Firefox with a sound output that keeps time
  "gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice python3-gst-1.0 gir1.2-gst-plugins-bad-1.0"  # webrtcbin
  "coturn"  # the TURN server
)
BENCH_PACKAGES=(janus stress-ng)
if [ "${1:-}" = --bench ]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--bench]" >&2
  exit 2
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
updated=0
# missing_of PACKAGE...: those not installed, one a line.
missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
# install_missing PACKAGE...: apt-get for those missing; fails as apt-get does.
install_missing() {
  local missing
  mapfile -t missing < <(missing_of "$@")
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  if [ "$updated" = 0 ]; then
    $SUDO apt-get update -qq
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
}

install_missing "${PACKAGES[@]}"
for group in "${PEER_PACKAGE_GROUPS[@]}"; do
  # shellcheck disable=SC2086  # a group is a list of names
  install_missing $group || echo "could not install: $group (the tests that need it are skipped)" >&2
done
