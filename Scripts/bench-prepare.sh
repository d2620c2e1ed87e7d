#!/usr/bin/env bash
# orvane-prepare beside vipsthumbnail and ImageMagick's convert on one 8000x4500
# picture in every format it reads, fitted to 1920x1080 (opt-in, not in ctest):
# medians of RUNS interleaved runs, time and peak-memory ratios.
#   BUILD_DIR  build directory (default build-bench-prepare, Release)
#   RUNS       runs of each tool on each picture (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench-prepare}
# The encoders that make the rows' files, and the SVG row's artwork.
ORVANE_EXTRA_PACKAGES="libjpeg-turbo-progs webp desktop-base ${ORVANE_EXTRA_PACKAGES:-}" bash Scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target orvane-prepare
/usr/bin/python3 Benchmarks/PrepareBenchmark.py "$BUILD_DIR/orvane-prepare" "$BUILD_DIR/prepare-pictures" "${RUNS:-7}"
