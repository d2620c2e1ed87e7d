// A heap block of exactly a file's length, so that AddressSanitizer reports
// any read past the end of the data handed to the routine. (A std::vector may
// hold more capacity than its size, which hides such reads.) Without
// AddressSanitizer (the plain build, the AArch64 suites under qemu-user),
// ExactBlockFrom's block ends where a page without access begins, so such a
// read faults.
#ifndef ORVANE_TESTS_EXACT_BLOCK_H_
#define ORVANE_TESTS_EXACT_BLOCK_H_

#include <memory>
#include <vector>

#include "Uefi.h"

// Frees a block whose data starts Lead bytes into it: a mapping of Mapped
// bytes, or a heap block when Mapped is 0.
typedef struct EXACT_BLOCK_RELEASE {
  UINTN Lead   = 0;
  UINTN Mapped = 0;
  VOID operator()(UINT8 *Bytes) const;
} EXACT_BLOCK_RELEASE;

typedef struct EXACT_BLOCK {
  std::unique_ptr<UINT8[], EXACT_BLOCK_RELEASE> Bytes;  // non-null even for an empty block
  UINTN Size;
} EXACT_BLOCK;

EXACT_BLOCK ExactBlockFrom(const UINT8 *Data, UINTN Size);
EXACT_BLOCK ExactBlockFrom(const std::vector<UINT8> &Data);

// The same block with its data starting AddressRemainder (below 64) bytes past
// a 64-byte boundary, for code whose branches depend on the address. The
// block still ends where the data ends; the whole 8-byte units before the
// data are poisoned for AddressSanitizer too.
EXACT_BLOCK ExactBlockAt(const std::vector<UINT8> &Data, UINTN AddressRemainder);

#endif  // ORVANE_TESTS_EXACT_BLOCK_H_
