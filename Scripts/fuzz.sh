#!/usr/bin/env bash
# Builds a libFuzzer target with clang (ASan, UBSan), replays its committed
# corpus and its seeds, then fuzzes for a bounded time. Any finding fails the
# script; the input that found it is kept in BUILD/TARGET/findings/.
# Usage: Scripts/fuzz.sh [BUILD_DIR [SECONDS [WORKERS [TARGET]]]]
#   TARGET: translation (TranslateBmpToGopBltEx against its model, the default)
#           decode (DecodePicture, every picture format)
#           or options (Orvane started without a shell, its load options fuzzed)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-fuzz}
SECONDS_TO_FUZZ=${2:-120}
WORKERS=${3:-4}
TARGET=${4:-translation}

# Seeds: hand-built or tool-made files plus the bmpsuite pictures.
case "$TARGET" in
  translation)
    NAME=TranslationFuzzer FOLDER=Fuzz SEEDS=Fuzz/make-seeds.py DICT=Fuzz/bmp.dict MAX_LEN=4096 MALLOC_MB=2048 ;;
  decode)
    # Its build takes pictures of 2^20 pixels at most: one allocation past
    # 256 MiB is a size checked too late, reported where it happens.
    NAME=DecodeFuzzer FOLDER=Fuzz/Decode SEEDS=Fuzz/Decode/make-seeds.py DICT=Fuzz/Decode/decode.dict MAX_LEN=16384
    MALLOC_MB=2048
    # Leaks inside the format libraries themselves (Fuzz/Decode/lsan.supp).
    export LSAN_OPTIONS="suppressions=$PWD/Fuzz/Decode/lsan.supp" ;;
  options)
    NAME=BootOptionsFuzzer FOLDER=Fuzz/BootOptions SEEDS=Fuzz/BootOptions/make-seeds.py DICT=Fuzz/BootOptions/options.dict
    MAX_LEN=4096 MALLOC_MB=2048 ;;
  *)
    echo "usage: Scripts/fuzz.sh [BUILD_DIR [SECONDS [WORKERS [translation|decode|options]]]]" >&2
    exit 2 ;;
esac

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DORVANE_FUZZ=ON
cmake --build "$BUILD" -j "$WORKERS" --target "$NAME"
FUZZER="$BUILD/$FOLDER/$NAME"

# New inputs go to corpus/.
WORK="$BUILD/$TARGET"
rm -rf "$WORK/seeds"
mkdir -p "$WORK/corpus" "$WORK/findings"
PYTHONPATH=Tests/Support:Tests/Prepare /usr/bin/python3 "$SEEDS" "$WORK/seeds" Tests/Data/bmpsuite/*/*.bmp

# One input takes milliseconds at most: ten seconds is a hang. Fork mode
# ignores hangs and running out of memory unless told otherwise.
"$FUZZER" -runs=0 -timeout=10 -malloc_limit_mb="$MALLOC_MB" -artifact_prefix="$WORK/findings/" "$FOLDER/Corpus" "$WORK/seeds"
"$FUZZER" -fork="$WORKERS" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -timeout=10 -malloc_limit_mb="$MALLOC_MB" \
  -max_total_time="$SECONDS_TO_FUZZ" -max_len="$MAX_LEN" \
  -dict="$DICT" -artifact_prefix="$WORK/findings/" -print_final_stats=1 \
  "$WORK/corpus" "$WORK/seeds" "$FOLDER/Corpus"
