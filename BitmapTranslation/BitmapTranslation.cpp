// BMP to GOP BLT translation. Freestanding: the only platform services are
// the pool's AllocatePool and FreePool through gBS.
#include "BitmapTranslationInternal.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the BMP header is read in place as little-endian");

#ifndef ORVANE_VECTOR_PATHS
#define ORVANE_VECTOR_PATHS 1
#endif
#if !defined(__x86_64__)
#undef ORVANE_VECTOR_PATHS
#define ORVANE_VECTOR_PATHS 0
#endif

#if ORVANE_VECTOR_PATHS
#include <emmintrin.h>  // SSE2: the x86-64 baseline
#include <tmmintrin.h>  // SSSE3, for functions built with its target attribute
// In MSVC mode (clang-cl, as a firmware tree may build this file) clang's
// <immintrin.h> declares AVX2 only when AVX2 is the baseline, so such a build
// goes without the AVX2 path. Orvane's own firmware image builds in GNU mode.
#if !defined(_MSC_VER) || defined(__AVX2__)
#include <immintrin.h>
#define ORVANE_AVX2_PATH 1
#endif
#endif
#ifndef ORVANE_AVX2_PATH
#define ORVANE_AVX2_PATH 0
#endif

namespace {

const UINT32 kHeaderSize = sizeof(BMP_IMAGE_HEADER);  // colour map starts here

// The colour map in the forms the row converters read, prepared once per call
// for the entries the depth can index.
struct BMP_PALETTE {
  const UINT8 *ColorMap;                     // the entries as stored (4 bytes each)
  UINT32 Colors[256];                        // Blue, Green, Red of each entry; Reserved byte zero
  alignas(16) UINT32 NibblePixels[16][4];    // 1 bit: the 4 pixels each nibble stands for
  alignas(16) UINT8 Planes[3][16];           // 4 bits: Blue, Green and Red of each entry
};

typedef VOID (*BMP_ROW_CONVERTER)(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination,
                                  UINT32 Width, const BMP_PALETTE *Palette);

// Only Blue, Green and Red are stored: Reserved keeps what the buffer held.
inline VOID SetPixel(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, UINT8 Blue, UINT8 Green, UINT8 Red) {
  Pixel->Blue  = Blue;
  Pixel->Green = Green;
  Pixel->Red   = Red;
}

inline VOID SetFromColorMap(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, const UINT8 *ColorMap, UINT32 Index) {
  const UINT8 *Entry = ColorMap + 4 * Index;
  SetPixel(Pixel, Entry[0], Entry[1], Entry[2]);
}

// The reference converters: one pixel at a time, exactly as the format reads.
VOID PortableRow1(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const BMP_PALETTE *Palette) {
  for (UINT32 X = 0; X < Width; Source++) {
    // The leftmost pixel is bit 7; a last byte with fewer pixels left gives only those.
    for (INT32 Bit = 7; Bit >= 0 && X < Width; Bit--, X++) {
      SetFromColorMap(&Destination[X], Palette->ColorMap, (*Source >> Bit) & 1);
    }
  }
}

VOID PortableRow4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const BMP_PALETTE *Palette) {
  for (UINT32 X = 0; X < Width; X++, Source++) {
    SetFromColorMap(&Destination[X], Palette->ColorMap, *Source >> 4);
    if (X < Width - 1) {  // an odd width leaves the last low nibble unused
      X++;
      SetFromColorMap(&Destination[X], Palette->ColorMap, *Source & 0x0F);
    }
  }
}

VOID PortableRow8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const BMP_PALETTE *Palette) {
  for (UINT32 X = 0; X < Width; X++) {
    SetFromColorMap(&Destination[X], Palette->ColorMap, Source[X]);
  }
}

VOID PortableRow24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                   const BMP_PALETTE *) {
  for (UINT32 X = 0; X < Width; X++, Source += 3) {
    SetPixel(&Destination[X], Source[0], Source[1], Source[2]);
  }
}

VOID PortableRow32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                   const BMP_PALETTE *) {
  for (UINT32 X = 0; X < Width; X++, Source += 4) {  // the fourth byte is ignored
    SetPixel(&Destination[X], Source[0], Source[1], Source[2]);
  }
}

// Row converters of one path, by depth.
struct BMP_ROW_CONVERTERS {
  BMP_ROW_CONVERTER Row1;
  BMP_ROW_CONVERTER Row4;
  BMP_ROW_CONVERTER Row8;
  BMP_ROW_CONVERTER Row24;
  BMP_ROW_CONVERTER Row32;
};

const BMP_ROW_CONVERTERS kPortable = {PortableRow1, PortableRow4, PortableRow8, PortableRow24, PortableRow32};

#if ORVANE_VECTOR_PATHS

// Vector converters. Each one converts as many pixels as its vectors can
// without reading past the row's own pixel bytes (the last row ends the file)
// or writing past the row, then hands the rest to a narrower converter and
// finally to the portable one. Stores keep each Reserved byte by re-writing
// the value just read from the buffer.

const UINT32 kReservedMask = 0xFF000000u;  // the Reserved byte of a pixel read as UINT32

inline VOID StoreKeepingReserved(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, __m128i Pixels) {
  __m128i *Target = reinterpret_cast<__m128i *>(Destination);
  __m128i  Kept   = _mm_and_si128(_mm_loadu_si128(Target), _mm_set1_epi32((INT32)kReservedMask));
  _mm_storeu_si128(Target, _mm_or_si128(Kept, Pixels));
}

inline __m128i ColorsOf(const BMP_PALETTE *Palette, UINT32 I0, UINT32 I1, UINT32 I2, UINT32 I3) {
  return _mm_setr_epi32((INT32)Palette->Colors[I0], (INT32)Palette->Colors[I1], (INT32)Palette->Colors[I2],
                        (INT32)Palette->Colors[I3]);
}

VOID Sse2Row1(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette) {
  const __m128i *Quads = reinterpret_cast<const __m128i *>(Palette->NibblePixels);
  UINT32 X = 0;
  for (; X + 8 <= Width; X += 8, Source++) {
    StoreKeepingReserved(Destination + X, _mm_load_si128(&Quads[*Source >> 4]));
    StoreKeepingReserved(Destination + X + 4, _mm_load_si128(&Quads[*Source & 0x0F]));
  }
  PortableRow1(Source, Destination + X, Width - X, Palette);
}

VOID Sse2Row4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette) {
  UINT32 X = 0;
  for (; X + 4 <= Width; X += 4, Source += 2) {
    StoreKeepingReserved(Destination + X, ColorsOf(Palette, Source[0] >> 4, Source[0] & 0x0F,
                                                   Source[1] >> 4, Source[1] & 0x0F));
  }
  PortableRow4(Source, Destination + X, Width - X, Palette);
}

VOID Sse2Row8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette) {
  // Moving pointers keep every load a single addressed one.
  const UINT32 *Colors = Palette->Colors;
  const UINT8  *End    = Source + (Width & ~3u);
  for (; Source != End; Source += 4, Destination += 4) {
    __m128i Low  = _mm_unpacklo_epi32(_mm_cvtsi32_si128((INT32)Colors[Source[0]]),
                                      _mm_cvtsi32_si128((INT32)Colors[Source[1]]));
    __m128i High = _mm_unpacklo_epi32(_mm_cvtsi32_si128((INT32)Colors[Source[2]]),
                                      _mm_cvtsi32_si128((INT32)Colors[Source[3]]));
    StoreKeepingReserved(Destination, _mm_unpacklo_epi64(Low, High));
  }
  PortableRow8(Source, Destination, Width & 3, Palette);
}

// Four 3-byte pixels from the 16 bytes at Source: pixel i moves from byte 3i
// to byte 4i, the Reserved bytes come out zero.
inline __m128i Sse2Spread24(const UINT8 *Source) {
  const __m128i Low24 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
  __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Source));
  __m128i Pixels = _mm_and_si128(Bytes, Low24);
  Pixels = _mm_or_si128(Pixels, _mm_and_si128(_mm_slli_si128(Bytes, 1), _mm_slli_si128(Low24, 4)));
  Pixels = _mm_or_si128(Pixels, _mm_and_si128(_mm_slli_si128(Bytes, 2), _mm_slli_si128(Low24, 8)));
  return _mm_or_si128(Pixels, _mm_and_si128(_mm_slli_si128(Bytes, 3), _mm_slli_si128(Low24, 12)));
}

VOID Sse2Row24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
               const BMP_PALETTE *Palette) {
  UINT32 X = 0;
  for (; 3 * X + 16 <= 3 * Width; X += 4) {  // 16 bytes read for the 12 that 4 pixels take
    StoreKeepingReserved(Destination + X, Sse2Spread24(Source + 3 * X));
  }
  PortableRow24(Source + 3 * X, Destination + X, Width - X, Palette);
}

VOID Sse2Row32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
               const BMP_PALETTE *Palette) {
  const __m128i Low24 = _mm_set1_epi32(0x00FFFFFF);  // the file's fourth byte is dropped
  UINT32 X = 0;
  for (; X + 4 <= Width; X += 4) {
    __m128i Pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Source + 4 * X));
    StoreKeepingReserved(Destination + X, _mm_and_si128(Pixels, Low24));
  }
  PortableRow32(Source + 4 * X, Destination + X, Width - X, Palette);
}

#define ORVANE_SSSE3 __attribute__((target("ssse3")))

// pshufb control moving pixels from bytes 3i to 4i and zeroing Reserved.
ORVANE_SSSE3 inline __m128i Spread24Control(VOID) {
  return _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
}

ORVANE_SSSE3 VOID Ssse3Row24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                             const BMP_PALETTE *Palette) {
  const __m128i Control = Spread24Control();
  UINT32 X = 0;
  for (; X + 16 <= Width; X += 16) {  // 48 bytes read, all of them pixels
    const __m128i *In = reinterpret_cast<const __m128i *>(Source + 3 * X);
    __m128i A = _mm_loadu_si128(In), B = _mm_loadu_si128(In + 1), C = _mm_loadu_si128(In + 2);
    StoreKeepingReserved(Destination + X, _mm_shuffle_epi8(A, Control));
    StoreKeepingReserved(Destination + X + 4, _mm_shuffle_epi8(_mm_alignr_epi8(B, A, 12), Control));
    StoreKeepingReserved(Destination + X + 8, _mm_shuffle_epi8(_mm_alignr_epi8(C, B, 8), Control));
    StoreKeepingReserved(Destination + X + 12, _mm_shuffle_epi8(_mm_srli_si128(C, 4), Control));
  }
  for (; 3 * X + 16 <= 3 * Width; X += 4) {
    __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Source + 3 * X));
    StoreKeepingReserved(Destination + X, _mm_shuffle_epi8(Bytes, Control));
  }
  PortableRow24(Source + 3 * X, Destination + X, Width - X, Palette);
}

// Sixteen pixels from their colour-map indices in Index: Blue, Green and Red
// looked up in the planes, then interleaved into four vectors of pixels.
ORVANE_SSSE3 inline VOID Ssse3StoreIndexed(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, __m128i Index,
                                           const BMP_PALETTE *Palette) {
  const __m128i *Planes = reinterpret_cast<const __m128i *>(Palette->Planes);
  __m128i Blue  = _mm_shuffle_epi8(_mm_load_si128(&Planes[0]), Index);
  __m128i Green = _mm_shuffle_epi8(_mm_load_si128(&Planes[1]), Index);
  __m128i Red   = _mm_shuffle_epi8(_mm_load_si128(&Planes[2]), Index);
  __m128i Zero  = _mm_setzero_si128();
  __m128i BlueGreenLow = _mm_unpacklo_epi8(Blue, Green), BlueGreenHigh = _mm_unpackhi_epi8(Blue, Green);
  __m128i RedLow = _mm_unpacklo_epi8(Red, Zero), RedHigh = _mm_unpackhi_epi8(Red, Zero);
  StoreKeepingReserved(Destination, _mm_unpacklo_epi16(BlueGreenLow, RedLow));
  StoreKeepingReserved(Destination + 4, _mm_unpackhi_epi16(BlueGreenLow, RedLow));
  StoreKeepingReserved(Destination + 8, _mm_unpacklo_epi16(BlueGreenHigh, RedHigh));
  StoreKeepingReserved(Destination + 12, _mm_unpackhi_epi16(BlueGreenHigh, RedHigh));
}

ORVANE_SSSE3 VOID Ssse3Row4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                            const BMP_PALETTE *Palette) {
  const __m128i LowNibbles = _mm_set1_epi8(0x0F);
  UINT32 X = 0;
  for (; X + 32 <= Width; X += 32, Source += 16) {
    __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Source));
    __m128i High  = _mm_and_si128(_mm_srli_epi16(Bytes, 4), LowNibbles);
    __m128i Low   = _mm_and_si128(Bytes, LowNibbles);
    // The high nibble is the left pixel of each byte.
    Ssse3StoreIndexed(Destination + X, _mm_unpacklo_epi8(High, Low), Palette);
    Ssse3StoreIndexed(Destination + X + 16, _mm_unpackhi_epi8(High, Low), Palette);
  }
  Sse2Row4(Source, Destination + X, Width - X, Palette);
}

#if ORVANE_AVX2_PATH

#define ORVANE_AVX2 __attribute__((target("avx2")))

// Pixels to convert before Destination reaches a 32-byte boundary, so that no
// 32-byte access splits a cache line (none for a buffer not 4-byte aligned).
inline UINT32 PixelsToAlign32(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width) {
  UINTN Address = (UINTN)Destination;
  UINT32 Head = (Address & 3) != 0 ? 0 : (UINT32)((0 - Address) & 31) / 4;
  return Head < Width ? Head : Width;
}

ORVANE_AVX2 inline VOID StoreKeepingReserved256(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, __m256i Pixels) {
  __m256i *Target = reinterpret_cast<__m256i *>(Destination);
  __m256i  Kept   = _mm256_and_si256(_mm256_loadu_si256(Target), _mm256_set1_epi32((INT32)kReservedMask));
  _mm256_storeu_si256(Target, _mm256_or_si256(Kept, Pixels));
}

ORVANE_AVX2 VOID Avx2Row24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                           const BMP_PALETTE *Palette) {
  // Bytes 0-15 to the low lane and 12-27 to the high one, then the per-lane spread.
  const __m256i Control = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  UINT32 X = PixelsToAlign32(Destination, Width);
  Ssse3Row24(Source, Destination, X, Palette);
  for (; 3 * X + 28 <= 3 * Width; X += 8) {  // 28 bytes read for the 24 that 8 pixels take
    const UINT8 *In = Source + 3 * X;
    __m256i Bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(In))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(In + 12)), 1);
    StoreKeepingReserved256(Destination + X, _mm256_shuffle_epi8(Bytes, Control));
  }
  Ssse3Row24(Source + 3 * X, Destination + X, Width - X, Palette);
}

ORVANE_AVX2 VOID Avx2Row32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                           const BMP_PALETTE *Palette) {
  const __m256i Low24 = _mm256_set1_epi32(0x00FFFFFF);
  UINT32 X = PixelsToAlign32(Destination, Width);
  Sse2Row32(Source, Destination, X, Palette);
  for (; X + 8 <= Width; X += 8) {
    __m256i Pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Source + 4 * X));
    StoreKeepingReserved256(Destination + X, _mm256_and_si256(Pixels, Low24));
  }
  Sse2Row32(Source + 4 * X, Destination + X, Width - X, Palette);
}

#endif  // ORVANE_AVX2_PATH

const BMP_ROW_CONVERTERS kSse2  = {Sse2Row1, Sse2Row4, Sse2Row8, Sse2Row24, Sse2Row32};
const BMP_ROW_CONVERTERS kSsse3 = {Sse2Row1, Ssse3Row4, Sse2Row8, Ssse3Row24, Sse2Row32};
#if ORVANE_AVX2_PATH
// Gathering the 8-bit colours measured slower here than building vectors from
// scalar loads, so AVX2 keeps the SSE2 8-bit rows.
const BMP_ROW_CONVERTERS kAvx2  = {Sse2Row1, Ssse3Row4, Sse2Row8, Avx2Row24, Avx2Row32};
#endif

VOID Cpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  __asm__ volatile("cpuid" : "=a"(*Eax), "=b"(*Ebx), "=c"(*Ecx), "=d"(*Edx) : "a"(Leaf), "c"(0));
}

// The widest vector path this processor runs; each one implies those before
// it. SSE2 is part of x86-64; SSSE3 needs its CPUID bit; AVX2 also needs the
// firmware to have enabled the YMM state (OSXSAVE, then XCR0 bits 1 and 2).
// CPUID leaves are asked for sparingly: under a hypervisor each one traps.
BMP_CONVERSION_PATH WidestVectorPath(VOID) {
  const UINT32 Ssse3 = 1u << 9, Osxsave = 1u << 27, Avx = 1u << 28, Avx2 = 1u << 5;
  UINT32 Eax, Ebx, Ecx, Edx;
  Cpuid(1, &Eax, &Ebx, &Ecx, &Edx);
  if ((Ecx & Ssse3) == 0) {
    return BmpConversionSse2;
  }
  if (!ORVANE_AVX2_PATH || (Ecx & (Osxsave | Avx)) != (Osxsave | Avx)) {
    return BmpConversionSsse3;
  }
  UINT32 Xcr0Low, Xcr0High;
  __asm__ volatile("xgetbv" : "=a"(Xcr0Low), "=d"(Xcr0High) : "c"(0));
  if ((Xcr0Low & 6) != 6) {
    return BmpConversionSsse3;
  }
  // XSAVE support (implied by OSXSAVE) is described in leaf 0xD, so leaf 7 exists.
  Cpuid(7, &Eax, &Ebx, &Ecx, &Edx);
  return (Ebx & Avx2) != 0 ? BmpConversionAvx2 : BmpConversionSsse3;
}

#endif  // ORVANE_VECTOR_PATHS

// The widest path this processor runs.
BMP_CONVERSION_PATH BestPath(VOID) {
#if ORVANE_VECTOR_PATHS
  return WidestVectorPath();
#else
  return BmpConversionPortable;
#endif
}

const BMP_ROW_CONVERTERS *ConvertersFor(BMP_CONVERSION_PATH Path) {
  switch (Path) {
#if ORVANE_VECTOR_PATHS
    case BmpConversionSse2:  return &kSse2;
    case BmpConversionSsse3: return &kSsse3;
#if ORVANE_AVX2_PATH
    case BmpConversionAvx2:  return &kAvx2;
#endif
#endif
    default:                 return &kPortable;
  }
}

BMP_ROW_CONVERTER RowConverterFor(const BMP_ROW_CONVERTERS *Converters, UINT16 BitCount) {
  switch (BitCount) {
    case 1:  return Converters->Row1;
    case 4:  return Converters->Row4;
    case 8:  return Converters->Row8;
    case 24: return Converters->Row24;
    case 32: return Converters->Row32;
    default: return nullptr;
  }
}

VOID PreparePalette(BMP_PALETTE *Palette, const UINT8 *ColorMap, UINT32 Entries) {
  Palette->ColorMap = ColorMap;
  for (UINT32 Index = 0; Index < Entries; Index++) {
    UINT32 Entry;
    __builtin_memcpy(&Entry, ColorMap + 4 * Index, sizeof(Entry));
    Palette->Colors[Index] = Entry & 0x00FFFFFFu;  // the entry's own fourth byte is not a colour
  }
  if (Entries == 2) {
    for (UINT32 Nibble = 0; Nibble < 16; Nibble++) {
      for (UINT32 Pixel = 0; Pixel < 4; Pixel++) {
        Palette->NibblePixels[Nibble][Pixel] = Palette->Colors[(Nibble >> (3 - Pixel)) & 1];
      }
    }
  } else if (Entries == 16) {
    for (UINT32 Index = 0; Index < 16; Index++) {
      for (UINT32 Channel = 0; Channel < 3; Channel++) {
        Palette->Planes[Channel][Index] = ColorMap[4 * Index + Channel];
      }
    }
  }
}

UINT32 PaletteEntriesFor(UINT16 BitCount) {
  switch (BitCount) {
    case 1:  return 2;
    case 4:  return 16;
    case 8:  return 256;
    default: return 0;
  }
}

// The header and size checks, in order; fills Report as far as it gets.
// Reads no byte of BmpData before it knows there are 54 of them.
BMP_CHECK ValidateBmp(const UINT8 *BmpData, UINTN BmpDataSize, BMP_TRANSLATION_REPORT *Report) {
  Report->BmpDataSize = BmpDataSize;
  if (BmpDataSize < kHeaderSize) {
    return BmpCheckTooShort;
  }
  BMP_IMAGE_HEADER &Header = Report->Header;
  __builtin_memcpy(&Header, BmpData, sizeof(Header));
  Report->HeaderRead = TRUE;

  if (Header.bfType[0] != 'B' || Header.bfType[1] != 'M') {
    return BmpCheckSignature;
  }
  if (Header.biCompression != 0) {
    return BmpCheckCompression;
  }
  if (Header.biHeight == 0) {
    return BmpCheckZeroHeight;
  }
  if (Header.biWidth == 0) {
    return BmpCheckZeroWidth;
  }
  if (Header.biSize != 40) {
    return BmpCheckHeaderSize;
  }

  UINT32 RowBits;
  if (EFI_ERROR(CheckedMultiply32(Header.biWidth, Header.biBitCount, &RowBits))) {
    return BmpCheckRowBitsOverflow;
  }
  if (RowBits > 0xFFFFFFFFu - 31) {
    return BmpCheckRowRoundingOverflow;
  }
  Report->RowStride = ((RowBits + 31) >> 3) & ~3u;

  if (EFI_ERROR(CheckedMultiply32(Header.biHeight, Report->RowStride, &Report->PixelDataSize))) {
    return BmpCheckPixelDataOverflow;
  }

  if ((UINTN)Header.bfSize != BmpDataSize) {
    return BmpCheckFileSize;
  }
  if (Header.bfSize < Header.bfOffBits) {
    return BmpCheckOffsetPastEnd;
  }
  if (Header.bfSize - Header.bfOffBits != Report->PixelDataSize) {
    return BmpCheckPixelDataSize;
  }
  if (Header.bfOffBits < kHeaderSize) {
    return BmpCheckOffsetInHeader;
  }

  // The colour map sits at byte 54 whatever bfOffBits says, and its length
  // follows from the depth alone: biClrUsed is not trusted.
  Report->PaletteEntries = PaletteEntriesFor(Header.biBitCount);
  if (Report->PaletteEntries != 0 && Header.bfOffBits - kHeaderSize < 4 * Report->PaletteEntries) {
    return BmpCheckColorMapRoom;
  }

  UINT32 PixelCount;
  if (EFI_ERROR(CheckedMultiply32(Header.biWidth, Header.biHeight, &PixelCount))) {
    return BmpCheckPixelCountOverflow;
  }
  if (EFI_ERROR(CheckedMultiply32(PixelCount, 4, &Report->BltSize))) {
    return BmpCheckOutputSizeOverflow;
  }
  return BmpCheckPassed;
}

EFI_STATUS Finish(BMP_TRANSLATION_REPORT *Report, BMP_CHECK Check, EFI_STATUS Status) {
  Report->Check = Check;
  return Status;
}

}  // namespace

extern "C" EFI_STATUS CheckedMultiply32(UINT32 A, UINT32 B, UINT32 *Result) {
  if (Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Product = (UINT64)A * B;
  if (Product > 0xFFFFFFFFu) {
    *Result = 0xFFFFFFFFu;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Result = (UINT32)Product;
  return EFI_SUCCESS;
}

BOOLEAN BmpConversionPathSupported(BMP_CONVERSION_PATH Path) {
  if (Path == BmpConversionAuto || Path == BmpConversionPortable) {
    return TRUE;
  }
#if ORVANE_VECTOR_PATHS
  return Path >= BmpConversionSse2 && Path < BmpConversionPathCount && Path <= WidestVectorPath();
#else
  return FALSE;
#endif
}

const CHAR8 *BmpConversionPathName(BMP_CONVERSION_PATH Path) {
  switch (Path) {
    case BmpConversionAuto:     return "auto";
    case BmpConversionPortable: return "portable";
    case BmpConversionSse2:     return "sse2";
    case BmpConversionSsse3:    return "ssse3";
    case BmpConversionAvx2:     return "avx2";
    default:                    return "unknown";
  }
}

EFI_STATUS TranslateBmpToGopBltEx(const VOID *BmpData, UINTN BmpDataSize,
                                  EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                                  UINTN *Height, UINTN *Width, BMP_CONVERSION_PATH Path,
                                  BMP_TRANSLATION_REPORT *Report) {
  BMP_TRANSLATION_REPORT LocalReport;
  if (Report == nullptr) {
    Report = &LocalReport;
  }
  *Report = BMP_TRANSLATION_REPORT();

  if (BmpData == nullptr || BltBuffer == nullptr || BltBufferSize == nullptr || Height == nullptr ||
      Width == nullptr || !BmpConversionPathSupported(Path)) {
    return Finish(Report, BmpCheckNullArgument, EFI_INVALID_PARAMETER);
  }

  const UINT8 *Bytes = static_cast<const UINT8 *>(BmpData);
  BMP_CHECK Check = ValidateBmp(Bytes, BmpDataSize, Report);
  if (Check != BmpCheckPassed) {
    return Finish(Report, Check, EFI_UNSUPPORTED);
  }
  const BMP_IMAGE_HEADER &Header = Report->Header;
  const UINT32 Size = Report->BltSize;

  BOOLEAN OwnsBuffer = FALSE;
  if (*BltBuffer != nullptr) {
    if (*BltBufferSize < Size) {
      *BltBufferSize = Size;
      return Finish(Report, BmpCheckBufferTooSmall, EFI_BUFFER_TOO_SMALL);
    }
  } else {
    *BltBufferSize = Size;
    VOID *Allocated = nullptr;
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Allocated)) || Allocated == nullptr) {
      return Finish(Report, BmpCheckOutOfResources, EFI_OUT_OF_RESOURCES);
    }
    *BltBuffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Allocated);
    OwnsBuffer = TRUE;
  }

  *Width  = Header.biWidth;
  *Height = Header.biHeight;

  if (Path == BmpConversionAuto) {
    Path = BestPath();  // once per call
  }
  BMP_ROW_CONVERTER ConvertRow = RowConverterFor(ConvertersFor(Path), Header.biBitCount);
  if (ConvertRow == nullptr) {
    if (OwnsBuffer) {
      gBS->FreePool(*BltBuffer);
      *BltBuffer = nullptr;
    }
    return Finish(Report, BmpCheckUnsupportedDepth, EFI_UNSUPPORTED);
  }

  // Stored rows run bottom-up and each takes RowStride bytes; the buffer is top row first.
  BMP_PALETTE Palette;
  PreparePalette(&Palette, Bytes + kHeaderSize, Report->PaletteEntries);
  const UINT8 *Source = Bytes + Header.bfOffBits;
  for (UINT32 Row = 0; Row < Header.biHeight; Row++, Source += Report->RowStride) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination =
        *BltBuffer + (UINTN)(Header.biHeight - 1 - Row) * Header.biWidth;
    // The buffer fills upwards, which the processor's prefetchers do not
    // foresee: ask for the start of the next row (the one above) now; along
    // a long row they catch up by themselves.
    if (Row + 1 < Header.biHeight) {
      const UINT8 *Next = reinterpret_cast<const UINT8 *>(Destination - Header.biWidth);
      const UINTN NextBytes = (UINTN)Header.biWidth * 4 < 1024 ? (UINTN)Header.biWidth * 4 : 1024;
      for (UINTN Offset = 0; Offset < NextBytes; Offset += 64) {
        __builtin_prefetch(Next + Offset, 1);
      }
    }
    ConvertRow(Source, Destination, Header.biWidth, &Palette);
  }
  return Finish(Report, BmpCheckPassed, EFI_SUCCESS);
}

extern "C" EFI_STATUS TranslateBmpToGopBlt(const VOID *BmpData, UINTN BmpDataSize,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                                           UINTN *BltBufferSize, UINTN *Height, UINTN *Width) {
  return TranslateBmpToGopBltEx(BmpData, BmpDataSize, BltBuffer, BltBufferSize, Height, Width,
                                BmpConversionAuto, nullptr);
}
