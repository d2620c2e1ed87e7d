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

// The rows of Layout, measured by BmpMeasureRows, as Rows: where they lie and
// the converter of a row to RGBA, with the colour map read from Data
// (bounded by BmpReadHeaders).
VOID BmpRowsOf(const UINT8 *Data, const BMP_LAYOUT &Layout, UINT32 RowStride, DECODE_ROWS *Rows);

#endif  // ORVANE_BMP_ROWS_H_
