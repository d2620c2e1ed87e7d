// A bitmap's colour map, ready for every index its depth can hold.
#ifndef ORVANE_BMP_COLOR_MAP_H_
#define ORVANE_BMP_COLOR_MAP_H_

#include "BmpHeaders.h"

// Red, Green, Blue, Alpha of each index. Indices past the file's entries are
// opaque black; the entries' fourth byte is not a colour and not alpha.
typedef struct {
  UINT8 Rgba[256][4];
} BMP_COLOR_TABLE;

// Layout's colour map from Data (bounded by BmpReadHeaders) into Table.
VOID BmpReadColorMap(const UINT8 *Data, const BMP_LAYOUT &Layout, BMP_COLOR_TABLE *Table);

#endif  // ORVANE_BMP_COLOR_MAP_H_
