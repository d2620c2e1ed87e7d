// The translation with its inner choices exposed: which conversion path runs,
// and which check ended the call. TranslateBmpToGopBlt is this routine with
// the best path for the processor and no report; host tools and tests call it
// directly so that their explanations come from the routine's own checks.
#ifndef ORVANE_BITMAP_TRANSLATION_INTERNAL_H_
#define ORVANE_BITMAP_TRANSLATION_INTERNAL_H_

#include "BitmapTranslation.h"

// The check that decided the call, in the order the routine makes them.
typedef enum {
  BmpCheckPassed,               // EFI_SUCCESS
  BmpCheckNullArgument,         // a null pointer argument, or a path this processor lacks
  BmpCheckTooShort,             // fewer than 54 bytes
  BmpCheckSignature,            // not "BM"
  BmpCheckCompression,          // biCompression not 0
  BmpCheckZeroHeight,
  BmpCheckZeroWidth,
  BmpCheckHeaderSize,           // biSize not 40
  BmpCheckRowBitsOverflow,      // biWidth * biBitCount past 32 bits
  BmpCheckRowRoundingOverflow,  // the row's bits plus 31 past 32 bits
  BmpCheckPixelDataOverflow,    // biHeight * RowStride past 32 bits
  BmpCheckFileSize,             // bfSize differs from the data's length
  BmpCheckOffsetPastEnd,        // bfOffBits beyond bfSize
  BmpCheckPixelDataSize,        // bytes after bfOffBits differ from PixelDataSize
  BmpCheckOffsetInHeader,       // bfOffBits below 54
  BmpCheckColorMapRoom,         // too little room for the colour map before bfOffBits
  BmpCheckPixelCountOverflow,   // biWidth * biHeight past 32 bits
  BmpCheckOutputSizeOverflow,   // pixels * 4 past 32 bits
  BmpCheckBufferTooSmall,       // the caller's buffer is smaller than the picture
  BmpCheckOutOfResources,       // the pool had no block
  BmpCheckUnsupportedDepth,     // biBitCount not 1, 4, 8, 24 or 32
  BmpCheckCount
} BMP_CHECK;

// What the routine found, filled as far as it got. The header fields are the
// file's values once at least 54 bytes were there (HeaderRead).
typedef struct {
  BMP_CHECK        Check;
  BOOLEAN          HeaderRead;
  BMP_IMAGE_HEADER Header;
  UINTN            BmpDataSize;
  UINT32           RowStride;       // bytes of one stored row
  UINT32           PixelDataSize;   // RowStride * biHeight
  UINT32           PaletteEntries;  // colour-map entries the depth needs
  UINT32           BltSize;         // biWidth * biHeight * 4
} BMP_TRANSLATION_REPORT;

// The ways to convert rows. Portable is the reference; the others must give
// the same bytes. Auto picks the widest one the processor supports, once per
// call. The vector paths exist only on x86-64 builds with ORVANE_VECTOR_PATHS.
typedef enum {
  BmpConversionAuto,
  BmpConversionPortable,
  BmpConversionSse2,   // the x86-64 baseline
  BmpConversionSsse3,  // after its CPUID bit
  BmpConversionAvx2,   // after CPUID and the firmware's enabling of the YMM state
  BmpConversionPathCount
} BMP_CONVERSION_PATH;

// TRUE when Path can run on this processor (Auto and Portable always can).
BOOLEAN BmpConversionPathSupported(BMP_CONVERSION_PATH Path);

// A short name for the path ("portable", ...), for test and benchmark names.
const CHAR8 *BmpConversionPathName(BMP_CONVERSION_PATH Path);

// TranslateBmpToGopBlt with the conversion path chosen by the caller (an
// unsupported one is refused with EFI_INVALID_PARAMETER before anything else)
// and, when Report is non-null, an account of the checks.
EFI_STATUS TranslateBmpToGopBltEx(const VOID *BmpData, UINTN BmpDataSize,
                                  EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                                  UINTN *Height, UINTN *Width, BMP_CONVERSION_PATH Path,
                                  BMP_TRANSLATION_REPORT *Report);

#endif  // ORVANE_BITMAP_TRANSLATION_INTERNAL_H_
