// The SSE2 row converters (SSE2 is part of x86-64; IA32 takes them after its
// CPUID bit). Like every vector converter, each one converts as many pixels
// as its vectors can without reading past the row's own pixel bytes (the last
// row ends the file) or writing past the row, then hands the rest to the
// portable one.
#include "RowConverters.h"

#if ORVANE_X86_PATHS

#include "VectorStore.h"

namespace {

inline __m128i ColorsOf(const BMP_PALETTE *Palette, UINT32 I0, UINT32 I1, UINT32 I2, UINT32 I3) {
  return _mm_setr_epi32((INT32)Palette->Colors[I0], (INT32)Palette->Colors[I1], (INT32)Palette->Colors[I2],
                        (INT32)Palette->Colors[I3]);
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
               const BMP_PALETTE *Palette, INTN NextRowOffset) {
  UINT32 X = 0;
  for (; 3 * X + 16 <= 3 * Width; X += 4) {  // 16 bytes read for the 12 that 4 pixels take
    PrefetchNextRow(Destination + X, 16, NextRowOffset);
    StoreKeepingReserved(Destination + X, Sse2Spread24(Source + 3 * X));
  }
  PortableRow24(Source + 3 * X, Destination + X, Width - X, Palette, NextRowOffset);
}

}  // namespace

VOID Sse2Row1(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette, INTN NextRowOffset) {
  const __m128i *Quads = reinterpret_cast<const __m128i *>(Palette->NibblePixels);
  UINT32 X = 0;
  for (; X + 8 <= Width; X += 8, Source++) {
    PrefetchNextRow(Destination + X, 32, NextRowOffset);
    StoreKeepingReserved(Destination + X, _mm_load_si128(&Quads[*Source >> 4]));
    StoreKeepingReserved(Destination + X + 4, _mm_load_si128(&Quads[*Source & 0x0F]));
  }
  PortableRow1(Source, Destination + X, Width - X, Palette, NextRowOffset);
}

VOID Sse2Row4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette, INTN NextRowOffset) {
  UINT32 X = 0;
  for (; X + 4 <= Width; X += 4, Source += 2) {
    PrefetchNextRow(Destination + X, 16, NextRowOffset);
    StoreKeepingReserved(Destination + X, ColorsOf(Palette, Source[0] >> 4, Source[0] & 0x0F,
                                                   Source[1] >> 4, Source[1] & 0x0F));
  }
  PortableRow4(Source, Destination + X, Width - X, Palette, NextRowOffset);
}

VOID Sse2Row8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette, INTN NextRowOffset) {
  // Moving pointers keep every load a single addressed one.
  const UINT32 *Colors = Palette->Colors;
  const UINT8  *End    = Source + (Width & ~3u);
  for (; Source != End; Source += 4, Destination += 4) {
    __m128i Low  = _mm_unpacklo_epi32(_mm_cvtsi32_si128((INT32)Colors[Source[0]]),
                                      _mm_cvtsi32_si128((INT32)Colors[Source[1]]));
    __m128i High = _mm_unpacklo_epi32(_mm_cvtsi32_si128((INT32)Colors[Source[2]]),
                                      _mm_cvtsi32_si128((INT32)Colors[Source[3]]));
    PrefetchNextRow(Destination, 16, NextRowOffset);
    StoreKeepingReserved(Destination, _mm_unpacklo_epi64(Low, High));
  }
  PortableRow8(Source, Destination, Width & 3, Palette, NextRowOffset);
}

VOID Sse2Row32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
               const BMP_PALETTE *Palette, INTN NextRowOffset) {
  const __m128i Low24 = _mm_set1_epi32(0x00FFFFFF);  // the file's fourth byte is dropped
  UINT32 X = 0;
  for (; X + 4 <= Width; X += 4) {
    __m128i Pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Source + 4 * X));
    PrefetchNextRow(Destination + X, 16, NextRowOffset);
    StoreKeepingReserved(Destination + X, _mm_and_si128(Pixels, Low24));
  }
  PortableRow32(Source + 4 * X, Destination + X, Width - X, Palette, NextRowOffset);
}

constexpr BMP_ROW_CONVERTERS gBmpSse2Rows =
    BmpRowConverters({{1, Sse2Row1}, {4, Sse2Row4}, {8, Sse2Row8}, {24, Sse2Row24}, {32, Sse2Row32}});

#endif  // ORVANE_X86_PATHS
