// Uncompressed rows: colour-map indices of 1 to 8 bits, 16- and 32-bit bit
// fields, 24-bit colour and 64-bit linear colour with alpha.
#ifndef ORVANE_BMP_ROWS_H_
#define ORVANE_BMP_ROWS_H_

#include "BmpHeaders.h"
#include "Decode.h"

// The bytes of one stored row (RowStride, whole 32-bit words). Returns an
// empty string, or why the rows cannot be read: sizes past 32 bits, or fewer
// bytes after bfOffBits than the rows take (the last row's padding may be
// missing).
std::string BmpMeasureRows(const BMP_LAYOUT &Layout, UINT32 *RowStride);

// Converts the rows of Data, measured by BmpMeasureRows, into Picture, which
// holds Width x Height pixels.
VOID BmpConvertRows(const UINT8 *Data, const BMP_LAYOUT &Layout, UINT32 RowStride, DECODED_PICTURE *Picture);

#endif  // ORVANE_BMP_ROWS_H_
