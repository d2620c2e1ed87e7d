// Run-length encoded pixels: Windows' RLE8 and RLE4, OS/2's RLE24.
#ifndef ORVANE_BMP_RLE_H_
#define ORVANE_BMP_RLE_H_

#include <string>

#include "BmpHeaders.h"
#include "Decode.h"

// The rows of the stream from bfOffBits to the end of Data (the whole file),
// as Rows whose stored rows are made when they are asked for
// (DECODE_ROWS.Expand): one walk of the stream records where each stored
// row's pixels start (8 bytes a row), and a row asked for is decoded from
// there to its end, into its stored values: an index a pixel for RLE8 and
// RLE4, Blue, Green, Red for RLE24, converted by the uncompressed 8- and
// 24-bit converters. A delta moves right and on to later rows. Pixels the
// stream leaves out (deltas, early ends of line or bitmap, a stream cut
// short) are zero: colour-map entry 0, or black for RLE24, opaque, as
// ImageMagick and Pillow give them. Pixels past the end of a row are
// dropped. Returns an empty string, or the line saying there is no memory
// for the rows' starts.
std::string BmpRleRows(const UINT8 *Data, const BMP_LAYOUT &Layout, DECODE_ROWS *Rows);

#endif  // ORVANE_BMP_RLE_H_
