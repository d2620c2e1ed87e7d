// Run-length encoded pixels: Windows' RLE8 and RLE4, OS/2's RLE24.
#ifndef ORVANE_BMP_RLE_H_
#define ORVANE_BMP_RLE_H_

#include "BmpHeaders.h"
#include "Decode.h"

// Expands the stream from bfOffBits to the end of Data into Picture, which
// holds Width x Height pixels. Rows follow the layout's order; a delta moves
// right and on to later rows. Pixels the stream leaves out (deltas, early
// ends of line or bitmap, a stream cut short) are colour-map entry 0 (black
// for RLE24 or an empty map), opaque, as ImageMagick and Pillow give them.
// Pixels past the end of a row are dropped.
VOID BmpExpandRle(const UINT8 *Data, const BMP_LAYOUT &Layout, DECODED_PICTURE *Picture);

#endif  // ORVANE_BMP_RLE_H_
