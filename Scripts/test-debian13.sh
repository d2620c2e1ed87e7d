#!/usr/bin/env bash
# The suites on Debian 13's tools, apart from the test command: fetches
# Debian 13's clang 19, lld 19, QEMU 10 and EDK II for RISC-V 64 and
# LoongArch64 (about 130 packages, 165 MB, unpacked to about 850 MB, nothing
# installed) into the build folder, builds there with LoongArch64 made by
# clang 19 (every other image by the machine's clang, as in build/), and runs
# the label debian13: the case table on EDK II for RISC-V 64 and for
# LoongArch64, the LoongArch64 image read by other tools.
# ORVANE_DEBIAN13_BUILD_DIR names another build folder than build-debian13.
set -euo pipefail
cd "$(dirname "$0")/.."

bash Scripts/install-deps.sh
JOBS=$(nproc)
build=${ORVANE_DEBIAN13_BUILD_DIR:-build-debian13}
tools=$build/EndToEnd/debian13-package
mkdir -p "$build/EndToEnd"
/usr/bin/python3 EndToEnd/debian13.py "$tools"
tools=$(cd "$tools" && pwd)
cmake -S . -B "$build" -DORVANE_DEBIAN13_SUITES=ON \
  -DORVANE_FIRMWARE_LOONGARCH64_CXX="$tools/bin/clang++" \
  -DORVANE_FIRMWARE_LOONGARCH64_ELF_LINK="$tools/bin/ld.lld"
cmake --build "$build" -j "$JOBS"
ctest --test-dir "$build" --output-on-failure -j "$JOBS" -L debian13
