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
  BmpCheckNullArgument,         // a null pointer argument
  BmpCheckPathUnsupported,      // a conversion path this build or this processor lacks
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
  BmpCheckUnsupportedDepth,     // biBitCount not one of kBmpAcceptedDepths
  BmpCheckCount
} BMP_CHECK;

// What the routine found, filled as far as it got. The header fields are the
// file's values once at least 54 bytes were there (HeaderRead).
typedef struct {
  BMP_CHECK        Check;
  BOOLEAN          HeaderRead;
  BMP_IMAGE_HEADER Header;
  UINTN            BmpDataSize;
  UINT32           RowStride;        // bytes of one stored row
  UINT32           PixelDataSize;    // RowStride * biHeight
  UINT32           ColorMapEntries;  // colour-map entries the depth needs
  UINT32           BltSize;          // biWidth * biHeight * 4
} BMP_TRANSLATION_REPORT;

// The ways to convert rows. Portable is the reference; the others must give
// the same bytes. Auto picks the widest one this build holds and the
// processor runs (BmpProcessorWidestPath). The vector paths exist only in
// builds with ORVANE_VECTOR_PATHS, the x86 ones on x86-64 and IA32, NEON on
// AArch64.
typedef enum {
  BmpConversionAuto,
  BmpConversionPortable,
  BmpConversionSse2,   // once the firmware has enabled SSE (on IA32 also after its CPUID bit)
  BmpConversionSsse3,  // after its CPUID bit
  BmpConversionAvx2,   // after CPUID and the firmware's enabling of the YMM state
  BmpConversionAvx512,  // F, BW and VBMI, after CPUID and the firmware's enabling of the ZMM state
  BmpConversionNeon,   // AArch64's Advanced SIMD, which every AArch64 processor has enabled
  BmpConversionPathCount
} BMP_CONVERSION_PATH;

// TRUE when Path can run on this processor (Auto and Portable always can).
BOOLEAN BmpConversionPathSupported(BMP_CONVERSION_PATH Path);

// What the processor and the firmware offer the vector paths, as the
// platform layer reads them (Platform/Processor/).
typedef struct {
  BOOLEAN SseEnabled;       // the firmware has enabled SSE (CR4.OSFXSR; a host system always has)
  BOOLEAN Sse2;             // CPUID leaf 1, EDX bit 26 (always set on x86-64)
  BOOLEAN Ssse3;            // CPUID leaf 1, ECX bit 9
  BOOLEAN Osxsave;          // CPUID leaf 1, ECX bit 27: the firmware has enabled XGETBV
  BOOLEAN Avx;              // CPUID leaf 1, ECX bit 28
  BOOLEAN YmmStateEnabled;  // XCR0 bits 1 and 2: the firmware has enabled the SSE and AVX state
  BOOLEAN Avx2;             // CPUID leaf 7, EBX bit 5
  BOOLEAN Neon;             // an AArch64 processor: Advanced SIMD, architecturally there and enabled
  BOOLEAN ZmmStateEnabled;  // XCR0 bits 5, 6 and 7 too: the opmask and ZMM state
  BOOLEAN Avx512F;          // CPUID leaf 7, EBX bit 16
  BOOLEAN Avx512Bw;         // CPUID leaf 7, EBX bit 30
  BOOLEAN Avx512Vbmi;       // CPUID leaf 7, ECX bit 1
} BMP_PROCESSOR_FACTS;

// The widest path those facts allow, whether or not this build holds it;
// each x86 path implies the ones before it. SSE2 needs SSE enabled and its
// CPUID bit; SSSE3 its CPUID bit; AVX2 also AVX, OSXSAVE and the YMM state;
// AVX-512 also F, BW, VBMI and the ZMM state. NEON stands alone: the facts
// of an AArch64 processor.
BMP_CONVERSION_PATH BmpWidestPathFor(const BMP_PROCESSOR_FACTS *Facts);

// The widest path this processor runs (BmpWidestPathFor of its facts). The
// platform layer provides it, one file per instruction set
// (Platform/Processor/), and probes the processor once per process; the
// translation itself holds no processor-specific instruction.
BMP_CONVERSION_PATH BmpProcessorWidestPath(VOID);

// A short name for the path ("portable", ...), for test and benchmark names.
const CHAR8 *BmpConversionPathName(BMP_CONVERSION_PATH Path);

// The depths the routine accepts, bits per pixel: the one list. Each
// conversion path's converters are indexed by it (RowConverters.h); the
// colour map's size, the tools' explanations and the tests walk it.
constexpr UINT16 kBmpAcceptedDepths[] = {1, 4, 8, 24, 32};
constexpr UINTN kBmpAcceptedDepthCount = sizeof(kBmpAcceptedDepths) / sizeof(kBmpAcceptedDepths[0]);

// The position of BitCount in kBmpAcceptedDepths, or kBmpAcceptedDepthCount
// when the routine does not accept that depth.
constexpr UINTN BmpDepthIndex(UINT16 BitCount) {
  UINTN Index = 0;
  while (Index < kBmpAcceptedDepthCount && kBmpAcceptedDepths[Index] != BitCount) {
    Index++;
  }
  return Index;
}

// The BMP layout rules (BmpLayout.cpp): the one place that says how a stored
// row is padded, where the colour map and the pixel data sit, and which sizes
// the routine accepts. The routine's checks and the host tools both use them.

// Bytes of one stored row of Width pixels at BitCount bits: the row's bits
// rounded up to whole 32-bit words. BmpCheckRowBitsOverflow or
// BmpCheckRowRoundingOverflow when that passes 32-bit sizes.
BMP_CHECK BmpRowStride(UINT32 Width, UINT16 BitCount, UINT32 *RowStride);

// Colour-map entries an accepted depth indexes (2, 16 or 256; 0 above 8 bits
// and for a depth the routine refuses). The map sits right after the 54-byte
// header; biClrUsed is not trusted.
UINT32 BmpColorMapEntries(UINT16 BitCount);

// Bytes of the BLT buffer for a Width x Height picture, 4 per pixel.
// BmpCheckPixelCountOverflow or BmpCheckOutputSizeOverflow past 32 bits.
BMP_CHECK BmpBltSize(UINT32 Width, UINT32 Height, UINT32 *BltSize);

// The checks on the file's header and sizes, in the order the routine makes
// them; fills Report's header and sizes as far as it gets. Reads no byte of
// BmpData before it knows there are 54 of them.
BMP_CHECK BmpValidateFile(const UINT8 *BmpData, UINTN BmpDataSize, BMP_TRANSLATION_REPORT *Report);

// A file to be written: the header, the depth's full colour map, the rows,
// nothing after them.
typedef struct {
  UINT32 RowStride;        // bytes of one stored row
  UINT32 PixelDataSize;    // RowStride * Height
  UINT32 ColorMapEntries;  // BmpColorMapEntries(BitCount)
  UINT32 PixelDataOffset;  // bfOffBits: 54 plus 4 bytes per colour-map entry
  UINT32 FileSize;         // bfSize: PixelDataOffset + PixelDataSize
  UINT32 BltSize;          // the BLT buffer the routine fills from it
} BMP_FILE_LAYOUT;

// Lays out a Width x Height file of BitCount bits per pixel. TRUE when its
// sizes pass every check the routine makes on sizes (the depth itself is the
// caller's: one of kBmpAcceptedDepths); FALSE leaves Layout partly filled.
BOOLEAN BmpFileLayout(UINT32 Width, UINT32 Height, UINT16 BitCount, BMP_FILE_LAYOUT *Layout);

// TranslateBmpToGopBlt with the conversion path chosen by the caller (an
// unsupported one is refused with EFI_INVALID_PARAMETER right after the null
// arguments, before the file is read) and, when Report is non-null, an
// account of the checks.
EFI_STATUS TranslateBmpToGopBltEx(const VOID *BmpData, UINTN BmpDataSize,
                                  EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                                  UINTN *Height, UINTN *Width, BMP_CONVERSION_PATH Path,
                                  BMP_TRANSLATION_REPORT *Report);

#endif  // ORVANE_BITMAP_TRANSLATION_INTERNAL_H_
