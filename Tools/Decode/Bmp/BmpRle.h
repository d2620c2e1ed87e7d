// Run-length encoded pixels: Windows' RLE8 and RLE4, OS/2's RLE24.
#ifndef ORVANE_BMP_RLE_H_
#define ORVANE_BMP_RLE_H_

#include <vector>

#include "BmpHeaders.h"

// Expands the stream from bfOffBits to the end of Data into Plane, the
// stored values of Width x Height pixels in the stored rows' order: an index
// a pixel for RLE8 and RLE4, Blue, Green, Red for RLE24 (BmpRlePlaneBytes).
// A delta moves right and on to later rows. Pixels the stream leaves out
// (deltas, early ends of line or bitmap, a stream cut short) stay zero:
// colour-map entry 0, or black for RLE24, opaque, as ImageMagick and Pillow
// give them. Pixels past the end of a row are dropped. Returns an empty
// string, or the line saying there is no memory for the plane.
std::string BmpExpandRle(const UINT8 *Data, const BMP_LAYOUT &Layout, std::vector<UINT8> *Plane);

// The bytes a pixel takes in the plane: 3 for RLE24, else 1.
inline UINT32 BmpRlePlaneBytes(const BMP_LAYOUT &Layout) { return Layout.Encoding == BmpEncodingRle24 ? 3 : 1; }

#endif  // ORVANE_BMP_RLE_H_
