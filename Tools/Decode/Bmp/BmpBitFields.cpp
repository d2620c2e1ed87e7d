/*
 * Finds a colour mask's shift and width by counting its trailing zeros and set bits.
 */
#include "BmpBitFields.h"

#include <cstdio>

std::string BmpBitFieldOf(UINT32 Mask, BMP_BIT_FIELD *Field) {
  *Field = BMP_BIT_FIELD();
  // __builtin_ctz is undefined for 0.
  if (Mask == 0) {
    return "";
  }
  Field->Shift = (UINT32)__builtin_ctz(Mask);
  Field->Width = (UINT32)__builtin_popcount(Mask);
  // 0x03E0 shifted by 5 is 31, matching 5 set bits; 0x05 gives 5, not 3.
  if (((UINT64)Mask >> Field->Shift) != (1ull << Field->Width) - 1) {
    char Text[80];
    std::snprintf(Text, sizeof(Text), "the colour mask 0x%08X has gaps between its bits", Mask);
    return Text;
  }
  return "";
}
