#!/usr/bin/env bash
# Instructions per frame inside celt_encode / celt_decode, counted by
# callgrind, for the three cases of the original's speed figures: encode at
# the bridge's settings (set a), decode of set a streams and of set b
# streams, over the long signal (all inputs joined in name order). Then per
# concealed frame of the set a streams: a single loss in every 10 frames
# (each one searches the period and the prediction), and runs of 5.
#
#   device_link/bench/callgrind.sh BUILD_DIR [VECTORS_DIR]
#
# VECTORS_DIR defaults to the codec's reference vectors in tests/data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: callgrind.sh BUILD_DIR [VECTORS_DIR]}
vectors=${2:-$here/../../tests/data/celt081}
run=$build/device_link/bench/frame_coder_run
[ -x "$run" ] || { echo "build frame_coder_run first" >&2; exit 1; }
signals="clicks dc_tone music quiet_noise silence sine1k_m40 sine1k_m6 sine440_m40 sine440_m6 speech square sweep switch white_noise"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # name function files...
  local name=$1 function=$2
  shift 2
  local frames
  frames=$(valgrind --tool=callgrind --callgrind-out-file="$tmp/$name.out" \
           --toggle-collect="$function" "$run" "$@" 2>/dev/null)
  local instructions
  instructions=$(callgrind_annotate "$tmp/$name.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  echo "$name: $((instructions / frames)) instructions per frame ($frames frames)"
}

inputs=() streams_a=() streams_b=()
for s in $signals; do
  inputs+=("$vectors/input/$s.s16")
  streams_a+=("$vectors/streams/$s.a.bit")
  streams_b+=("$vectors/streams/$s.b.bit")
done
count "encode set a" celt_encode encode "${inputs[@]}"
count "decode set a" celt_decode decode "${streams_a[@]}"
count "decode set b" celt_decode decode "${streams_b[@]}"
count "conceal, single losses" 'celt081::conceal_frame*' lose1 "${streams_a[@]}"
count "conceal, runs of 5" 'celt081::conceal_frame*' lose5 "${streams_a[@]}"
