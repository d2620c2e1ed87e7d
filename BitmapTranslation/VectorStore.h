// The 16-byte store the SSE2, SSSE3 and AVX2 converters end with, and the
// prefetch of the buffer's rows to come that every x86 vector row makes.
// Included only by the vector converters' own files.
#ifndef ORVANE_VECTOR_STORE_H_
#define ORVANE_VECTOR_STORE_H_

#include <emmintrin.h>  // SSE2: the x86-64 baseline

#include "RowConverters.h"

// The Reserved byte of a pixel read as UINT32.
#define BMP_RESERVED_MASK 0xFF000000u

// Stores four pixels; each Reserved byte is re-written with the value just
// read from the buffer, so it keeps what the buffer held.
inline VOID StoreKeepingReserved(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, __m128i Pixels) {
  __m128i *Target = reinterpret_cast<__m128i *>(Destination);
  __m128i  Kept   = _mm_and_si128(_mm_loadu_si128(Target), _mm_set1_epi32((INT32)BMP_RESERVED_MASK));
  _mm_storeu_si128(Target, _mm_or_si128(Kept, Pixels));
}

// Prefetches the pixel at Destination in a row converted later, once per
// 64-byte line of the buffer: the rows call it before each store of
// StoreBytes (16, 32 or 64), and only the store that begins in the line's
// first StoreBytes bytes asks. NextRowOffset is the row walk's
// (BMP_ROW_CONVERTER_FUNCTION).
inline VOID PrefetchNextRow(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINTN StoreBytes, INTN NextRowOffset) {
  if (((UINTN)Destination & 63) < StoreBytes) {
    __builtin_prefetch(Destination + NextRowOffset, 1);
  }
}

#endif  // ORVANE_VECTOR_STORE_H_
