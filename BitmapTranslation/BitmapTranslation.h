// Translation of a Windows bitmap held in memory into a Graphics Output
// Protocol BLT buffer.
#ifndef ORVANE_BITMAP_TRANSLATION_H_
#define ORVANE_BITMAP_TRANSLATION_H_

#include "Uefi.h"

// File header and 40-byte information header, as stored: packed, little-endian,
// so the 32-bit fields sit at offsets that are not multiples of 4.
#pragma pack(push, 1)
typedef struct {
  UINT8  bfType[2];  // "BM"
  UINT32 bfSize;
  UINT16 bfReserved1;
  UINT16 bfReserved2;
  UINT32 bfOffBits;
  UINT32 biSize;
  UINT32 biWidth;
  UINT32 biHeight;   // taken as unsigned: a top-down (negative) height is refused as too large
  UINT16 biPlanes;
  UINT16 biBitCount;
  UINT32 biCompression;
  UINT32 biSizeImage;
  UINT32 biXPelsPerMeter;
  UINT32 biYPelsPerMeter;
  UINT32 biClrUsed;
  UINT32 biClrImportant;
} BMP_IMAGE_HEADER;
#pragma pack(pop)

static_assert(sizeof(BMP_IMAGE_HEADER) == 54, "BMP_IMAGE_HEADER");
static_assert(__builtin_offsetof(BMP_IMAGE_HEADER, bfSize) == 2, "bfSize");
static_assert(__builtin_offsetof(BMP_IMAGE_HEADER, bfOffBits) == 10, "bfOffBits");
static_assert(__builtin_offsetof(BMP_IMAGE_HEADER, biSize) == 14, "biSize");
static_assert(__builtin_offsetof(BMP_IMAGE_HEADER, biWidth) == 18, "biWidth");
static_assert(__builtin_offsetof(BMP_IMAGE_HEADER, biHeight) == 22, "biHeight");
static_assert(__builtin_offsetof(BMP_IMAGE_HEADER, biBitCount) == 28, "biBitCount");
static_assert(__builtin_offsetof(BMP_IMAGE_HEADER, biCompression) == 30, "biCompression");
static_assert(__builtin_offsetof(BMP_IMAGE_HEADER, biClrUsed) == 46, "biClrUsed");

// Colour-map entry (RGBQUAD); the map starts right after the header.
typedef struct {
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
} BMP_COLOR_MAP_ENTRY;
static_assert(sizeof(BMP_COLOR_MAP_ENTRY) == 4, "BMP_COLOR_MAP_ENTRY");

extern "C" {

// *Result = A * B. Overflow past 32 bits gives *Result = 0xFFFFFFFF and
// EFI_BUFFER_TOO_SMALL; a null Result gives EFI_INVALID_PARAMETER.
EFI_STATUS CheckedMultiply32(UINT32 A, UINT32 B, UINT32 *Result);

// BmpData/BmpDataSize: the whole file, read only.
// BltBuffer: in, null to have the routine allocate from the pool (boot-services
//   data, released by the caller with FreePool) or the caller's buffer;
//   out, the buffer that holds the picture, top row first.
// BltBufferSize: in, the capacity of the caller's buffer (read only when
//   *BltBuffer is non-null). Out, the picture's size in bytes (4 a pixel)
//   when the routine allocates (also when the pool has no block) and when the
//   caller's buffer is too small (EFI_BUFFER_TOO_SMALL); it keeps the
//   caller's capacity when that buffer is large enough, and is not written
//   on a refusal that comes before the picture's size is known.
// Height, Width: out, the picture's size in pixels. Height comes first.
// Only Blue, Green and Red of each pixel are written; Reserved is left alone.
EFI_STATUS TranslateBmpToGopBlt(const VOID *BmpData, UINTN BmpDataSize,
                                EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                                UINTN *Height, UINTN *Width);
}

#endif  // ORVANE_BITMAP_TRANSLATION_H_
