#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, builds, starts
# a throwaway MariaDB server, runs CTest, and stops the server again.
#
#   scripts/test.sh [ctest arguments...]
#
# PEERGATE_SKIP_INSTALL=1 skips the apt-get step (for repeated local runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

[ "${PEERGATE_SKIP_INSTALL:-0}" = 1 ] || scripts/install-deps.sh

build=${PEERGATE_BUILD_DIR:-$root/build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ "${PEERGATE_SKIP_SANITIZE:-0}" != 1 ]; then
  # Everything again under AddressSanitizer and UBSan, the gateway with the
  # media library and its calls included (clang links against the gcc-built
  # media library), and the fuzz targets for a bounded time.
  cmake -S . -B "$build-asan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DPEERGATE_SANITIZE=ON -DPEERGATE_FUZZ=ON >/dev/null
  cmake --build "$build-asan" -j"$(nproc)"
fi

db=$(mktemp -d /tmp/peergate-test-db.XXXXXX)
cleanup() { tests/harness/mariadb.sh stop "$db" || true; rm -rf "$db"; }
trap cleanup EXIT
tests/harness/mariadb.sh start "$db" "${PEERGATE_TEST_DB_PORT:-33061}"
# shellcheck disable=SC1091
. "$db/env"

status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@" || status=$?
if [ "${PEERGATE_SKIP_SANITIZE:-0}" != 1 ]; then
  ctest --test-dir "$build-asan" --output-on-failure -j"$(nproc)" "$@" || status=$?
fi
exit $status
