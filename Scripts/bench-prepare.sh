#!/usr/bin/env bash
# orvane-prepare beside vipsthumbnail and ImageMagick's convert on an
# 8000x6000 JPEG and a 6000x4000 PNG fitted to 1920x1080 (opt-in, not in
# ctest): medians of RUNS interleaved runs, time and peak-memory ratios.
#   BUILD_DIR  build directory (default build-bench-prepare, Release)
#   RUNS       runs of each tool on each picture (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench-prepare}
bash Scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target orvane-prepare
/usr/bin/python3 Benchmarks/PrepareBenchmark.py "$BUILD_DIR/orvane-prepare" "$BUILD_DIR/prepare-pictures" "${RUNS:-7}"
