#!/usr/bin/env bash
# Installs, from Debian's packages, everything that building, testing and the
# demo need. Safe to run again: it only calls apt-get for what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git clang libclang-rt-14-dev
  libtgowt-dev libwebsockets-dev libmariadb-dev libjsoncpp-dev libpcap-dev libsndfile1-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mariadb-server mariadb-client
  chromium
  python3 python3-aiortc python3-websockets python3-numpy python3-prometheus-client
  openssl iproute2 procps psmisc valgrind
  nftables python3-seccomp systemd
  php-cli  # runs the PHP snippet of docs/integrating.md
  espeak-ng  # the capture benchmarks' speech (bench/speech_wav.py)
)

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
