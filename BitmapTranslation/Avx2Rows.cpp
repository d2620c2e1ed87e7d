// The AVX2 row converters: 32-byte stores for 24 and 32 bits, starting at a
// 32-byte boundary of the buffer. The other depths keep narrower rows.
#include "RowConverters.h"

#if ORVANE_AVX2_PATH

#include <immintrin.h>

#include "VectorStore.h"

#define ORVANE_AVX2 __attribute__((target("avx2")))

namespace {

// Pixels to convert before Destination reaches a 32-byte boundary, so that no
// 32-byte access splits a cache line (none for a buffer not 4-byte aligned).
inline UINT32 PixelsToAlign32(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width) {
  UINTN Address = (UINTN)Destination;
  UINT32 Head = (Address & 3) != 0 ? 0 : (UINT32)((0 - Address) & 31) / 4;
  return Head < Width ? Head : Width;
}

ORVANE_AVX2 inline VOID StoreKeepingReserved256(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, __m256i Pixels) {
  __m256i *Target = reinterpret_cast<__m256i *>(Destination);
  __m256i  Kept   = _mm256_and_si256(_mm256_loadu_si256(Target), _mm256_set1_epi32((INT32)BMP_RESERVED_MASK));
  _mm256_storeu_si256(Target, _mm256_or_si256(Kept, Pixels));
}

ORVANE_AVX2 VOID Avx2Row24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                           const BMP_PALETTE *Palette, INTN NextRowOffset) {
  // Bytes 0-15 to the low lane and 12-27 to the high one, then the per-lane spread.
  const __m256i Control = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  UINT32 X = PixelsToAlign32(Destination, Width);
  Ssse3Row24(Source, Destination, X, Palette, NextRowOffset);
  for (; 3 * X + 28 <= 3 * Width; X += 8) {  // 28 bytes read for the 24 that 8 pixels take
    const UINT8 *In = Source + 3 * X;
    __m256i Bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(In))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(In + 12)), 1);
    PrefetchNextRow(Destination + X, 32, NextRowOffset);
    StoreKeepingReserved256(Destination + X, _mm256_shuffle_epi8(Bytes, Control));
  }
  Ssse3Row24(Source + 3 * X, Destination + X, Width - X, Palette, NextRowOffset);
}

ORVANE_AVX2 VOID Avx2Row32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                           const BMP_PALETTE *Palette, INTN NextRowOffset) {
  const __m256i Low24 = _mm256_set1_epi32(0x00FFFFFF);
  UINT32 X = PixelsToAlign32(Destination, Width);
  Sse2Row32(Source, Destination, X, Palette, NextRowOffset);
  for (; X + 8 <= Width; X += 8) {
    __m256i Pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Source + 4 * X));
    PrefetchNextRow(Destination + X, 32, NextRowOffset);
    StoreKeepingReserved256(Destination + X, _mm256_and_si256(Pixels, Low24));
  }
  Sse2Row32(Source + 4 * X, Destination + X, Width - X, Palette, NextRowOffset);
}

}  // namespace

// Gathering the 8-bit colours is slower than building vectors from scalar
// loads (Benchmarks/README.md), so AVX2 keeps the SSE2 8-bit rows.
constexpr BMP_ROW_CONVERTERS gBmpAvx2Rows =
    BmpRowConverters({{1, Sse2Row1}, {4, Ssse3Row4}, {8, Sse2Row8}, {24, Avx2Row24}, {32, Avx2Row32}});

#endif  // ORVANE_AVX2_PATH
