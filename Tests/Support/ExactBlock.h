// A heap block of exactly a file's length, so that AddressSanitizer reports
// any read past the end of the data handed to the routine. (A std::vector may
// hold more capacity than its size, which hides such reads.)
#ifndef ORVANE_TESTS_EXACT_BLOCK_H_
#define ORVANE_TESTS_EXACT_BLOCK_H_

#include <memory>
#include <vector>

#include "Uefi.h"

typedef struct EXACT_BLOCK {
  std::unique_ptr<UINT8[]> Bytes;  // non-null even for an empty block
  UINTN Size;
} EXACT_BLOCK;

EXACT_BLOCK ExactBlockFrom(const UINT8 *Data, UINTN Size);
EXACT_BLOCK ExactBlockFrom(const std::vector<UINT8> &Data);

#endif  // ORVANE_TESTS_EXACT_BLOCK_H_
