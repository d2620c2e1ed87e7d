#!/usr/bin/env bash
# Builds the translation's libFuzzer target with clang (ASan, UBSan), replays
# the committed corpus and the seeds, then fuzzes for a bounded time. Any
# finding fails the script; the input that found it is kept in BUILD/findings/.
# Usage: Scripts/fuzz.sh [BUILD_DIR [SECONDS [WORKERS]]]
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-fuzz}
SECONDS_TO_FUZZ=${2:-120}
WORKERS=${3:-4}

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DORVANE_FUZZ=ON
cmake --build "$BUILD" -j "$WORKERS" --target TranslationFuzzer
FUZZER="$BUILD/Fuzz/TranslationFuzzer"

# Seeds: the hand-built fixtures and the bmpsuite pictures; new inputs go to corpus/.
rm -rf "$BUILD/seeds"
mkdir -p "$BUILD/corpus" "$BUILD/findings"
/usr/bin/python3 Fuzz/make-seeds.py "$BUILD/seeds" Tests/Data/bmpsuite/*/*.bmp

# One input takes microseconds: ten seconds is a hang. Fork mode ignores hangs
# and running out of memory unless told otherwise.
"$FUZZER" -runs=0 -timeout=10 -artifact_prefix="$BUILD/findings/" Fuzz/Corpus "$BUILD/seeds"
"$FUZZER" -fork="$WORKERS" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -timeout=10 \
  -max_total_time="$SECONDS_TO_FUZZ" -max_len=4096 \
  -dict=Fuzz/bmp.dict -artifact_prefix="$BUILD/findings/" -print_final_stats=1 \
  "$BUILD/corpus" "$BUILD/seeds" Fuzz/Corpus
