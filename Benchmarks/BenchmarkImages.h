// The pictures the benchmark and the callgrind driver convert: random pixel
// bytes (the conversion does not depend on them) at a size and depth.
#ifndef ORVANE_BENCHMARKS_BENCHMARK_IMAGES_H_
#define ORVANE_BENCHMARKS_BENCHMARK_IMAGES_H_

#include <vector>

#include "Uefi.h"

std::vector<UINT8> BenchmarkBmp(UINT32 Width, UINT32 Height, UINT16 BitCount);

#endif  // ORVANE_BENCHMARKS_BENCHMARK_IMAGES_H_
