// Reproducible random bytes for fixtures: the same Seed gives the same bytes
// on every machine and standard library.
#ifndef ORVANE_TESTS_RANDOM_BYTES_H_
#define ORVANE_TESTS_RANDOM_BYTES_H_

#include <vector>

#include "Uefi.h"

std::vector<UINT8> RandomBytes(UINTN Count, UINT32 Seed);

#endif  // ORVANE_TESTS_RANDOM_BYTES_H_
