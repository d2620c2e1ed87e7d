// Where a bitmap's pieces lie and how its pixels are stored, read from the
// file header and any of the information headers the format has had.
#ifndef ORVANE_BMP_HEADERS_H_
#define ORVANE_BMP_HEADERS_H_

#include <string>

#include "BmpBitFields.h"
#include "Uefi.h"

typedef enum {
  BmpEncodingIndexed,    // uncompressed colour-map indices, 1, 2, 4 or 8 bits
  BmpEncodingBitFields,  // uncompressed 16 or 32 bits through Masks (BI_RGB gives the default ones)
  BmpEncodingRgb24,      // uncompressed Blue, Green, Red bytes
  BmpEncodingRgba64,     // uncompressed Blue, Green, Red, Alpha: 16-bit linear light, 1.0 = 8192
  BmpEncodingRle8,
  BmpEncodingRle4,
  BmpEncodingRle24,      // OS/2's 24-bit runs
  BmpEncodingJpeg,       // the pixels are a whole JPEG file
  BmpEncodingPng,        // the pixels are a whole PNG file
} BMP_ENCODING;

typedef enum { BmpMaskRed, BmpMaskGreen, BmpMaskBlue, BmpMaskAlpha, BmpMaskCount } BMP_MASK;

typedef struct {
  UINT32        Width;
  UINT32        Height;                // rows, whatever their order
  BOOLEAN       TopDown;               // the first stored row is the top one
  UINT16        BitCount;
  BMP_ENCODING  Encoding;
  BMP_BIT_FIELD Fields[BmpMaskCount];  // BmpEncodingBitFields; an empty alpha field means opaque
  UINTN         ColorMapOffset;
  UINT32        ColorMapEntries;       // entries there are before the pixels, at most 2^BitCount
  UINT32        ColorEntrySize;        // 3 (OS/2 1.x) or 4 bytes
  UINTN         PixelOffset;           // bfOffBits
  UINTN         PixelBytes;            // from bfOffBits to the end of the data
  UINT32        ImageSize;             // biSizeImage, 0 when the header has none
} BMP_LAYOUT;

// Fills Layout from the headers of Data[0..Size). Returns an empty string or
// one line saying why the file is not a bitmap this reader takes.
std::string BmpReadHeaders(const UINT8 *Data, UINTN Size, BMP_LAYOUT *Layout);

#endif  // ORVANE_BMP_HEADERS_H_
