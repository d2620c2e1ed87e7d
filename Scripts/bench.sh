#!/usr/bin/env bash
# Builds the benchmark (Release) and runs it pinned to one core with repeated,
# randomly interleaved runs, then prints the table of medians and ratios.
#   BUILD_DIR   build directory (default build-bench)
#   BENCH_CPU   core to pin to (default: the last one this process may run on)
#   REPS        repetitions of each benchmark (default 9)
#   MIN_TIME    seconds per repetition (default 0.05)
#   FILTER      --benchmark_filter regex (default: all)
# Output: $BUILD_DIR/bench.json and the table on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
# The cores this shell may run on, as taskset lists them ("0-3,8,10-11"): the
# highest of them exists on every machine, two cores or many.
ALLOWED=$(taskset -cp $$ | sed 's/.*: *//')
BENCH_CPU=${BENCH_CPU:-$(echo "$ALLOWED" | tr ',' '\n' | sed 's/.*-//' | sort -n | tail -1)}
REPS=${REPS:-9}
MIN_TIME=${MIN_TIME:-0.05}
FILTER=${FILTER:-.}

bash Scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j 6 --target TranslationBenchmark

taskset -c "$BENCH_CPU" "$BUILD_DIR/Benchmarks/TranslationBenchmark" \
  --benchmark_filter="$FILTER" \
  --benchmark_repetitions="$REPS" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time="$MIN_TIME" \
  --benchmark_out="$BUILD_DIR/bench.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 Scripts/bench_table.py "$BUILD_DIR/bench.json"
