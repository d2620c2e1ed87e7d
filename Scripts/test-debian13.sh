#!/usr/bin/env bash
# LoongArch64 built and proven, apart from the test command: fetches Debian
# 13's clang 19 and lld 19 (50 packages, 87 MB, nothing installed) into the
# build folder, builds there with the LoongArch64 image made by them (every
# other image by the machine's clang, as in build/), and runs the label
# debian13: the case table on Debian 13's EDK II for LoongArch64 (on Debian
# 13's QEMU 10, which the suite fetches as the test command's EDK II for
# RISC-V suite does) and the image read by other tools.
# ORVANE_DEBIAN13_BUILD_DIR names another build folder than build-debian13.
set -euo pipefail
cd "$(dirname "$0")/.."

bash Scripts/install-deps.sh
JOBS=$(nproc)
build=${ORVANE_DEBIAN13_BUILD_DIR:-build-debian13}
tools=$build/debian13-clang
mkdir -p "$build"
/usr/bin/python3 EndToEnd/debian13.py clang "$tools"
tools=$(cd "$tools" && pwd)
cmake -S . -B "$build" \
  -DORVANE_FIRMWARE_LOONGARCH64_CXX="$tools/bin/clang++" \
  -DORVANE_FIRMWARE_LOONGARCH64_ELF_LINK="$tools/bin/ld.lld"
cmake --build "$build" -j "$JOBS"
ctest --test-dir "$build" --output-on-failure -j "$JOBS" -L debian13
