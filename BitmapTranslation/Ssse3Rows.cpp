// The SSSE3 row converters: byte shuffles for 24 bits, and colour-plane
// lookups for 4 bits. The other depths keep the SSE2 rows.
#include "RowConverters.h"

#if ORVANE_X86_PATHS

#include <tmmintrin.h>  // SSSE3, for functions built with its target attribute

#include "VectorStore.h"

namespace {

// pshufb control moving pixels from bytes 3i to 4i and zeroing Reserved.
ORVANE_SSSE3 inline __m128i Spread24Control(VOID) {
  return _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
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

}  // namespace

ORVANE_SSSE3 VOID Ssse3Row24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                             const BMP_PALETTE *Palette, INTN NextRowOffset) {
  const __m128i Control = Spread24Control();
  UINT32 X = 0;
  for (; X + 16 <= Width; X += 16) {  // 48 bytes read, all of them pixels
    const __m128i *In = reinterpret_cast<const __m128i *>(Source + 3 * X);
    __m128i A = _mm_loadu_si128(In), B = _mm_loadu_si128(In + 1), C = _mm_loadu_si128(In + 2);
    PrefetchNextRow(Destination + X, 64, NextRowOffset);
    StoreKeepingReserved(Destination + X, _mm_shuffle_epi8(A, Control));
    StoreKeepingReserved(Destination + X + 4, _mm_shuffle_epi8(_mm_alignr_epi8(B, A, 12), Control));
    StoreKeepingReserved(Destination + X + 8, _mm_shuffle_epi8(_mm_alignr_epi8(C, B, 8), Control));
    StoreKeepingReserved(Destination + X + 12, _mm_shuffle_epi8(_mm_srli_si128(C, 4), Control));
  }
  for (; 3 * X + 16 <= 3 * Width; X += 4) {
    __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Source + 3 * X));
    PrefetchNextRow(Destination + X, 16, NextRowOffset);
    StoreKeepingReserved(Destination + X, _mm_shuffle_epi8(Bytes, Control));
  }
  PortableRow24(Source + 3 * X, Destination + X, Width - X, Palette, NextRowOffset);
}

ORVANE_SSSE3 VOID Ssse3Row4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                            const BMP_PALETTE *Palette, INTN NextRowOffset) {
  const __m128i LowNibbles = _mm_set1_epi8(0x0F);
  UINT32 X = 0;
  for (; X + 32 <= Width; X += 32, Source += 16) {
    __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Source));
    __m128i High  = _mm_and_si128(_mm_srli_epi16(Bytes, 4), LowNibbles);
    __m128i Low   = _mm_and_si128(Bytes, LowNibbles);
    PrefetchNextRow(Destination + X, 64, NextRowOffset);
    PrefetchNextRow(Destination + X + 16, 64, NextRowOffset);
    // The high nibble is the left pixel of each byte.
    Ssse3StoreIndexed(Destination + X, _mm_unpacklo_epi8(High, Low), Palette);
    Ssse3StoreIndexed(Destination + X + 16, _mm_unpackhi_epi8(High, Low), Palette);
  }
  Sse2Row4(Source, Destination + X, Width - X, Palette, NextRowOffset);
}

constexpr BMP_ROW_CONVERTERS gBmpSsse3Rows =
    BmpRowConverters({{1, Sse2Row1}, {4, Ssse3Row4}, {8, Sse2Row8}, {24, Ssse3Row24}, {32, Sse2Row32}});

#endif  // ORVANE_X86_PATHS
