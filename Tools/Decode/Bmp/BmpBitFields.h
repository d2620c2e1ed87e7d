// Colour masks of 16- and 32-bit pixels: where each channel lies and how its
// value widens to 8 bits.
#ifndef ORVANE_BMP_BIT_FIELDS_H_
#define ORVANE_BMP_BIT_FIELDS_H_

#include <string>

#include "Uefi.h"

typedef struct {
  UINT32 Shift;  // the channel's lowest bit
  UINT32 Width;  // its number of bits, 0 for an empty mask
} BMP_BIT_FIELD;

// The field of Mask. Returns an empty string, or why the mask cannot be one
// (its bits are not contiguous).
std::string BmpBitFieldOf(UINT32 Mask, BMP_BIT_FIELD *Field);

// The channel's value in Pixel widened to 0..255: the full field gives 255,
// a field of 8 bits or more keeps its top 8, a narrower one repeats its bits
// (a 1-bit field gives 0 or 255, 5 bits 0, 8, ..., 255). An empty field gives 0.
inline UINT8 BmpWidenField(UINT32 Pixel, const BMP_BIT_FIELD &Field) {
  if (Field.Width == 0) {
    return 0;
  }
  UINT32 Value = (UINT32)(((UINT64)Pixel >> Field.Shift) & ((1ull << Field.Width) - 1));
  if (Field.Width >= 8) {
    return (UINT8)(Value >> (Field.Width - 8));
  }
  UINT32 Wide = Value;
  UINT32 Bits = Field.Width;
  for (; Bits < 8; Bits += Field.Width) {
    Wide = (Wide << Field.Width) | Value;
  }
  return (UINT8)(Wide >> (Bits - 8));
}

#endif  // ORVANE_BMP_BIT_FIELDS_H_
