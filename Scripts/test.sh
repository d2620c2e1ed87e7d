#!/usr/bin/env bash
# Installs what is missing, builds everything (host code and the firmware
# image) and runs every test: once plain, once under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash Scripts/install-deps.sh
JOBS=$(nproc)
# A test without a time limit of its own (the firmware suite sets one) is
# stopped after this, so a hung test fails the run instead of stalling it.
TEST_TIMEOUT=600

cmake -S . -B build
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout "$TEST_TIMEOUT"

# The build tests (label build) check configure and packaging, which the
# sanitizers do not change.
cmake -S . -B build-sanitize -DORVANE_SANITIZE=ON
cmake --build build-sanitize -j "$JOBS"
ctest --test-dir build-sanitize --output-on-failure -j "$JOBS" --timeout "$TEST_TIMEOUT" -LE "firmware|build"

# The translation's fuzz target (clang, libFuzzer, ASan, UBSan): corpus replay,
# then about two minutes of fuzzing; a finding fails the run.
bash Scripts/fuzz.sh build-fuzz 120 4
# The decoders' target (DecodePicture, every picture format) the same way.
bash Scripts/fuzz.sh build-fuzz 120 4 decode
# Orvane's load options without a shell (start-up, BootMain, paths, --then): one minute.
bash Scripts/fuzz.sh build-fuzz 60 4 options
