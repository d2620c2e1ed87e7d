#!/usr/bin/env bash
# The NEON rows' cost against the portable ones, per depth, in one run of the
# AArch64 build under qemu-user (Benchmarks/README.md, "NEON under emulation"):
# - instructions per output pixel: QEMU in single-step mode logs every guest
#   instruction it executes (-d exec,nochain); a run of two calls less a run
#   of one is one call, so building the picture and starting the program are
#   left out. Debian's qemu-user ships no instruction-count plugin.
# - time under emulation: the fastest of CALLS calls at 1920x1080, in
#   nanoseconds per pixel. QEMU runs some NEON instructions (table lookups,
#   structure loads and stores) through helpers many times slower than a
#   processor does, so this time says little about a real one.
#   BUILD_DIR  build directory (default build-neon-cost, Release)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-neon-cost}
COUNT_WIDTH=1920   # rows as long as a 1080p picture's, fewer of them: each instruction is a log line
COUNT_HEIGHT=64
CALLS=5
SYSROOT=/usr/aarch64-linux-gnu

bash Scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$PWD/CMake/AArch64LinuxToolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DORVANE_AARCH64_SUITES=ON -DORVANE_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target EmulatedCostDriver >/dev/null
DRIVER="$BUILD_DIR/EmulatedCostDriver"

instructions() {  # path bits calls -> guest instructions of the whole run
  qemu-aarch64 -L "$SYSROOT" -singlestep -d exec,nochain -D /dev/stderr \
    "$DRIVER" "$1" "$2" "$COUNT_WIDTH" "$COUNT_HEIGHT" "$3" 2>&1 >/dev/null | grep -c '^Trace'
}

per_pixel() {  # path bits -> instructions per pixel of one call
  local one two
  one=$(instructions "$1" "$2" 1)
  two=$(instructions "$1" "$2" 2)
  awk -v d=$((two - one)) -v p=$((COUNT_WIDTH * COUNT_HEIGHT)) 'BEGIN { printf "%.2f", d / p }'
}

emulated_time() {  # path bits -> nanoseconds per pixel, fastest call at 1920x1080
  qemu-aarch64 -L "$SYSROOT" "$DRIVER" "$1" "$2" 1920 1080 "$CALLS"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "| bits | portable instr/px | neon instr/px | neon / portable (instructions) | portable ns/px | neon ns/px | neon / portable (time under emulation) |"
echo "|---|---|---|---|---|---|---|"
for BITS in 1 4 8 24 32; do
  PI=$(per_pixel portable "$BITS")
  NI=$(per_pixel neon "$BITS")
  PT=$(emulated_time portable "$BITS")
  NT=$(emulated_time neon "$BITS")
  echo "| $BITS | $PI | $NI | $(ratio "$NI" "$PI") | $PT | $NT | $(ratio "$NT" "$PT") |"
done
echo
echo "instructions: one call at ${COUNT_WIDTH}x${COUNT_HEIGHT}; time: fastest of $CALLS calls at 1920x1080;" \
  "$(qemu-aarch64 --version | head -1), $(clang --version | head -1), Release"
