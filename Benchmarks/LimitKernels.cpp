/*
 * Writes stored rows into the buffer as 32-bit pixels, keeping the top byte the buffer already
 * held. LimitKernel walks the rows and picks a row function by depth; each converts groups of
 * pixels with vector instructions and finishes the rest through SetPixel. LimitKernelRuns has to
 * be asked first, since LimitKernel checks neither the depth nor the processor.
 */
#include "LimitKernels.h"

#include <immintrin.h>

#define LIMIT_AVX2 __attribute__((target("avx2")))

namespace {

const UINT32 kReserved = 0xFF000000u;

// Pixels must come with zero top bytes: they are ORed in unmasked, so a stray bit would change the
// Reserved byte.
LIMIT_AVX2 inline VOID StoreKeepingReserved(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, __m256i Pixels) {
  __m256i *Target = reinterpret_cast<__m256i *>(Destination);
  __m256i  Kept   = _mm256_and_si256(_mm256_loadu_si256(Target), _mm256_set1_epi32((INT32)kReserved));
  _mm256_storeu_si256(Target, _mm256_or_si256(Kept, Pixels));
}

inline VOID SetPixel(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, UINT32 Color) {
  UINT32 Value;
  __builtin_memcpy(&Value, Pixel, 4);
  Value = (Value & kReserved) | (Color & ~kReserved);
  __builtin_memcpy(Pixel, &Value, 4);
}

inline UINT32 Read24(const UINT8 *Source) { return Source[0] | (UINT32)Source[1] << 8 | (UINT32)Source[2] << 16; }

LIMIT_AVX2 VOID Row24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width) {
  const __m256i Control = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  UINT32 X = 0;
  // The second load ends at byte 28 although 8 pixels take 24. A width of 9 (27 bytes) therefore
  // goes wholly to the scalar loop, while a width of 10 gets one vector step and 2 scalar pixels.
  for (; 3 * X + 28 <= 3 * Width; X += 8) {
    const UINT8 *In = Source + 3 * X;
    // The shuffle works within each 16-byte lane, so pixels 4 to 7, from byte 12, must start the
    // high lane.
    __m256i Bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(In))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(In + 12)), 1);
    StoreKeepingReserved(Destination + X, _mm256_shuffle_epi8(Bytes, Control));
  }
  for (; X < Width; X++) {
    SetPixel(&Destination[X], Read24(Source + 3 * X));
  }
}

LIMIT_AVX2 VOID Row32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width) {
  const __m256i Low24 = _mm256_set1_epi32((INT32)~kReserved);
  UINT32 X = 0;
  for (; X + 8 <= Width; X += 8) {
    __m256i Pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Source + 4 * X));
    StoreKeepingReserved(Destination + X, _mm256_and_si256(Pixels, Low24));
  }
  for (; X < Width; X++) {
    SetPixel(&Destination[X], Read24(Source + 4 * X));
  }
}

// A lookup per pixel, the buffer read and written 16 bytes at a time.
VOID Row8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width, const UINT32 *Colors) {
  UINT32 X = 0;
  for (; X + 4 <= Width; X += 4) {
    __m128i *Target = reinterpret_cast<__m128i *>(Destination + X);
    // Unlike SetPixel, this step does not mask the colours, so map entries need a zero top byte.
    __m128i  Pixels = _mm_setr_epi32((INT32)Colors[Source[X]], (INT32)Colors[Source[X + 1]],
                                     (INT32)Colors[Source[X + 2]], (INT32)Colors[Source[X + 3]]);
    __m128i  Kept   = _mm_and_si128(_mm_loadu_si128(Target), _mm_set1_epi32((INT32)kReserved));
    _mm_storeu_si128(Target, _mm_or_si128(Kept, Pixels));
  }
  for (; X < Width; X++) {
    SetPixel(&Destination[X], Colors[Source[X]]);
  }
}

}  // namespace

BOOLEAN LimitKernelRuns(UINT16 BitCount) {
  if (BitCount == 8) {
    return TRUE;
  }
  return (BitCount == 24 || BitCount == 32) && __builtin_cpu_supports("avx2");
}

VOID LimitKernel(const LIMIT_PICTURE *Picture, BOOLEAN Reversed) {
  const UINT8 *Source = Picture->Pixels;
  for (UINT32 Row = 0; Row < Picture->Height; Row++, Source += Picture->RowStride) {
    // Reversed sends stored row 0 of a 4-row picture to buffer row 3. Widening before the
    // multiplication keeps the offset from wrapping at 32 bits.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination =
        Picture->Buffer + (UINTN)(Reversed ? Picture->Height - 1 - Row : Row) * Picture->Width;
    switch (Picture->BitCount) {
      case 8:  Row8(Source, Destination, Picture->Width, Picture->Colors); break;
      case 24: Row24(Source, Destination, Picture->Width); break;
      default: Row32(Source, Destination, Picture->Width); break;
    }
  }
}
