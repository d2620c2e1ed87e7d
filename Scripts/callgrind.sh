#!/usr/bin/env bash
# Instructions per output pixel at 1920x1080 for every depth: the routine (the
# path it picks under valgrind), each conversion path, stb_image and memcpy.
# A gather counts as one instruction, however many loads it makes.
# Each count covers one call only: the driver is run under callgrind with
# collection off except inside MeasuredCall, so building the picture and the
# buffers is left out.
#   BUILD_DIR  build directory (default build-bench, Release)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
WIDTH=1920
HEIGHT=1080

bash Scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j 6 --target CallgrindDriver
DRIVER="$BUILD_DIR/Benchmarks/CallgrindDriver"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

count() {  # subject bits -> instructions per pixel, or - when the subject cannot run here
  rm -f "$OUT/cg.out"
  if ! valgrind --tool=callgrind --collect-atstart=no --toggle-collect=MeasuredCall \
    --callgrind-out-file="$OUT/cg.out" "$DRIVER" "$1" "$2" "$WIDTH" "$HEIGHT" >/dev/null 2>&1; then
    echo -
    return
  fi
  awk -v pixels=$((WIDTH * HEIGHT)) '/^(summary|totals):/ { printf "%.2f", $2 / pixels; exit }' "$OUT/cg.out"
}

PATHS=(portable sse2 ssse3 avx2 avx512)
echo "| bits | routine | ${PATHS[*]/%/ |} stb_image | memcpy | stb_image / routine |" | sed 's/  */ /g'
echo "|---|---|$(printf -- '---|%.0s' "${PATHS[@]}")---|---|---|"
for BITS in 1 4 8 24 32; do
  ROUTINE=$(count routine "$BITS")
  ROW="| $BITS | $ROUTINE |"
  for P in "${PATHS[@]}"; do
    ROW="$ROW $(count "$P" "$BITS") |"
  done
  STB=$(count stb_image "$BITS")
  COPY=$(count memcpy "$BITS")
  RATIO=$(awk -v a="$STB" -v b="$ROUTINE" 'BEGIN { printf "%.1f", a / b }')
  echo "$ROW $STB | $COPY | $RATIO |"
done
echo
echo "instructions per output pixel, one call at ${WIDTH}x${HEIGHT} (callgrind, $(valgrind --version))"
