// The row converters: one stored row of one depth into BLT pixels, in the
// portable path (PortableRows.cpp), the x86 vector paths (Sse2Rows.cpp,
// Ssse3Rows.cpp, Avx2Rows.cpp, Avx512Rows.cpp) and NEON (NeonRows.cpp). This
// header holds no vector code: the portable files include it too.
#ifndef ORVANE_ROW_CONVERTERS_H_
#define ORVANE_ROW_CONVERTERS_H_

#include "BitmapTranslationInternal.h"

// ORVANE_VECTOR_PATHS (the build sets it; 1 by default) builds the vector
// paths of the target's instruction set: SSE2, SSSE3, AVX2 and AVX-512 on x86
// (x86-64 and IA32), NEON on AArch64, none elsewhere.
#ifndef ORVANE_VECTOR_PATHS
#define ORVANE_VECTOR_PATHS 1
#endif
#if ORVANE_VECTOR_PATHS && (defined(__x86_64__) || defined(__i386__))
#define ORVANE_X86_PATHS 1
#else
#define ORVANE_X86_PATHS 0
#endif
#if ORVANE_VECTOR_PATHS && defined(__aarch64__)
#define ORVANE_NEON_PATH 1
#else
#define ORVANE_NEON_PATH 0
#endif

// In MSVC mode (clang-cl, as a firmware tree may build these files) clang's
// <immintrin.h> declares AVX2 only when AVX2 is the baseline, so such a build
// goes without the AVX2 path (and AVX-512, below). Orvane's own firmware image builds in GNU mode.
#if ORVANE_X86_PATHS && (!defined(_MSC_VER) || defined(__AVX2__))
#define ORVANE_AVX2_PATH 1
#else
#define ORVANE_AVX2_PATH 0
#endif
// The AVX-512 path, likewise.
#if ORVANE_X86_PATHS && (!defined(_MSC_VER) || defined(__AVX512VBMI__))
#define ORVANE_AVX512_PATH 1
#else
#define ORVANE_AVX512_PATH 0
#endif
// The paths whose 8-bit rows look colours up in planes of 256 bytes.
#define ORVANE_WIDE_PLANES (ORVANE_NEON_PATH || ORVANE_AVX512_PATH)

// The colour map in the forms the row converters read, prepared once per call
// for the entries the depth can index.
typedef struct {
  const UINT8 *ColorMap;                     // the entries as stored (4 bytes each)
  UINT32 Colors[256];                        // Blue, Green, Red of each entry; Reserved byte zero
  alignas(16) UINT32 NibblePixels[16][4];    // 1 bit: the 4 pixels each nibble stands for
  alignas(16) UINT8 Planes[3][16];           // 4 bits: Blue, Green and Red of each entry
#if ORVANE_WIDE_PLANES
  alignas(64) UINT8 Planes256[3][256];       // 8 bits, for the NEON and AVX-512 rows: the same planes
#endif
} BMP_PALETTE;

// Fills Palette from the Entries entries stored at ColorMap.
VOID BmpPreparePalette(BMP_PALETTE *Palette, const UINT8 *ColorMap, UINT32 Entries);

// Converts Width pixels of the stored row at Source into Destination. Only
// Blue, Green and Red are stored: Reserved keeps what the buffer held.
// NextRowOffset is the row walk's: pixels from Destination to the same pixel
// of a row converted later (negative: the buffer fills upwards), 0 for the
// last row; the x86 vector rows prefetch that row as they go
// (BitmapTranslation.cpp says why), the others ignore it.
typedef VOID BMP_ROW_CONVERTER_FUNCTION(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination,
                                        UINT32 Width, const BMP_PALETTE *Palette, INTN NextRowOffset);
typedef BMP_ROW_CONVERTER_FUNCTION *BMP_ROW_CONVERTER;

// Row converters of one path, indexed as kBmpAcceptedDepths.
typedef struct {
  BMP_ROW_CONVERTER ForDepth[kBmpAcceptedDepthCount];
} BMP_ROW_CONVERTERS;

// A converter a path has of its own, for one depth.
typedef struct {
  UINT16            BitCount;
  BMP_ROW_CONVERTER Convert;
} BMP_DEPTH_CONVERTER;

// Base with the converters Own names put in at their depths. A depth the
// routine does not accept indexes past the table, which no constant
// expression may do: such a table does not build.
template <UINTN Count>
constexpr BMP_ROW_CONVERTERS BmpRowConvertersOver(BMP_ROW_CONVERTERS Base, const BMP_DEPTH_CONVERTER (&Own)[Count]) {
  for (const BMP_DEPTH_CONVERTER &Entry : Own) {
    Base.ForDepth[BmpDepthIndex(Entry.BitCount)] = Entry.Convert;
  }
  return Base;
}

// TRUE when Own names a converter for every accepted depth. Asked of the
// depths named, not of the table's pointers: GCC's sanitizers keep a
// function's address from being compared with null in a constant expression.
template <UINTN Count>
constexpr BOOLEAN BmpEveryDepthNamed(const BMP_DEPTH_CONVERTER (&Own)[Count]) {
  for (UINT16 Depth : kBmpAcceptedDepths) {
    BOOLEAN Named = FALSE;
    for (const BMP_DEPTH_CONVERTER &Entry : Own) {
      Named = Named || Entry.BitCount == Depth;
    }
    if (!Named) {
      return FALSE;
    }
  }
  return TRUE;
}

// The reference: one pixel at a time, exactly as the format reads. The
// vector converters hand their rows' last pixels to these.
BMP_ROW_CONVERTER_FUNCTION PortableRow1, PortableRow4, PortableRow8, PortableRow24, PortableRow32;
constexpr BMP_DEPTH_CONVERTER kBmpPortableConverters[] = {
    {1, PortableRow1}, {4, PortableRow4}, {8, PortableRow8}, {24, PortableRow24}, {32, PortableRow32}};
static_assert(BmpEveryDepthNamed(kBmpPortableConverters), "the portable path converts every accepted depth");
constexpr BMP_ROW_CONVERTERS kBmpPortableRows = BmpRowConvertersOver({}, kBmpPortableConverters);

// A vector path's table: the converters it names, the portable ones at every
// other depth, so that a depth added to the list runs on every path.
template <UINTN Count>
constexpr BMP_ROW_CONVERTERS BmpRowConverters(const BMP_DEPTH_CONVERTER (&Own)[Count]) {
  return BmpRowConvertersOver(kBmpPortableRows, Own);
}

// Auto resolved to the widest path this build holds and the processor runs
// (BmpProcessorWidestPath); other paths as given (ConversionPath.cpp).
BMP_CONVERSION_PATH BmpResolveConversionPath(BMP_CONVERSION_PATH Path);

// The converters of a supported, resolved path: one for every accepted depth.
const BMP_ROW_CONVERTERS *BmpRowConvertersFor(BMP_CONVERSION_PATH Path);

#if ORVANE_X86_PATHS
// Functions of the SSSE3 path carry its target, so that the rest of the
// build needs no SSSE3 flag; the AVX2 ones do the same in Avx2Rows.cpp.
#define ORVANE_SSSE3 __attribute__((target("ssse3")))

// The vector converters that the tables of wider paths share or whose rows'
// heads and tails they hand over.
BMP_ROW_CONVERTER_FUNCTION Sse2Row1, Sse2Row4, Sse2Row8, Sse2Row32;
ORVANE_SSSE3 BMP_ROW_CONVERTER_FUNCTION Ssse3Row4, Ssse3Row24;

extern const BMP_ROW_CONVERTERS gBmpSse2Rows;
extern const BMP_ROW_CONVERTERS gBmpSsse3Rows;
#if ORVANE_AVX2_PATH
extern const BMP_ROW_CONVERTERS gBmpAvx2Rows;
#endif
#if ORVANE_AVX512_PATH
extern const BMP_ROW_CONVERTERS gBmpAvx512Rows;
#endif
#endif  // ORVANE_X86_PATHS

#if ORVANE_NEON_PATH
extern const BMP_ROW_CONVERTERS gBmpNeonRows;
#endif

#endif  // ORVANE_ROW_CONVERTERS_H_
