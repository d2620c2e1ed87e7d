// The AVX-512 row converters (F, BW and VBMI): byte permutes for 8 and 24
// bits, 64-byte stores starting at a 64-byte boundary of the buffer. Masked
// loads and stores take a row's head and tail too, so these rows read no byte
// past the row's own pixel bytes and write only Blue, Green and Red: Reserved
// is never written. 1 and 4 bits keep narrower rows.
#include "RowConverters.h"

#if ORVANE_AVX512_PATH

#include <immintrin.h>

#include "VectorStore.h"

#define ORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace {

// All-lanes masks on the permutes: GCC 12's unmasked forms warn of an
// undefined vector inside its own header.
const __mmask16 kAllDwords = 0xFFFF;
const __mmask64 kAllBytes  = ~0ull;

// Blue, Green and Red of 16 pixels, the bytes a pixel store writes.
const UINT64 kColorBytes = 0x7777777777777777ull;

// The low Count bits set (Count up to 64).
inline UINT64 LowBits(UINT32 Count) { return Count >= 64 ? ~0ull : (1ull << Count) - 1; }

// Pixels before Destination reaches a 64-byte boundary, so that no store
// splits a cache line (none for a buffer not 4-byte aligned).
inline UINT32 PixelsToAlign64(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width) {
  UINTN Address = (UINTN)Destination;
  UINT32 Head = (Address & 3) != 0 ? 0 : (UINT32)((0 - Address) & 63) / 4;
  return Head < Width ? Head : Width;
}

// Stores the first Count (up to 16) of the pixels, their colour bytes only,
// and prefetches the line of the row to come that the store begins in:
// every store, the head's and the tail's too, so that each line the row
// stores is asked for (the head lies in one line, the stores after it start one).
ORVANE_AVX512 inline VOID StorePixels(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, __m512i Pixels, UINT32 Count,
                                      INTN NextRowOffset) {
  PrefetchNextRow(Destination, 64, NextRowOffset);
  _mm512_mask_storeu_epi8(Destination, (__mmask64)(kColorBytes & LowBits(4 * Count)), Pixels);
}

// 16 3-byte pixels into 4-byte ones, from Bytes at 0-47.
ORVANE_AVX512 inline __m512i Spread24(__m512i Bytes) {
  // Byte 4p+c of the result is byte 3p+c of the source; Reserved is not stored.
  const __m512i Control = _mm512_set_epi32(
      0x002F2E2D, 0x002C2B2A, 0x00292827, 0x00262524, 0x00232221, 0x00201F1E, 0x001D1C1B, 0x001A1918,
      0x00171615, 0x00141312, 0x0011100F, 0x000E0D0C, 0x000B0A09, 0x00080706, 0x00050403, 0x00020100);
  return _mm512_maskz_permutexvar_epi8(kAllBytes, Control, Bytes);
}

// Count (up to 16) 3-byte pixels, reading only their bytes.
ORVANE_AVX512 inline VOID Convert24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Count,
                                    INTN NextRowOffset) {
  StorePixels(Destination, Spread24(_mm512_maskz_loadu_epi8((__mmask64)LowBits(3 * Count), Source)), Count,
              NextRowOffset);
}

// Count (up to 16) 4-byte pixels, reading only their bytes; their fourth
// bytes are not stored.
ORVANE_AVX512 inline VOID Convert32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Count,
                                    INTN NextRowOffset) {
  StorePixels(Destination, _mm512_maskz_loadu_epi8((__mmask64)LowBits(4 * Count), Source), Count, NextRowOffset);
}

// 64 bytes of one plane (four vectors) for 64 indices: bit 7 of each index
// picks the half, the other bits the byte within it.
ORVANE_AVX512 inline __m512i LookUp(const __m512i *Plane, __m512i Index, __mmask64 High) {
  return _mm512_mask_blend_epi8(High, _mm512_permutex2var_epi8(Plane[0], Index, Plane[1]),
                                _mm512_permutex2var_epi8(Plane[2], Index, Plane[3]));
}

// The first Count (up to 64) of the 8-bit pixels in Indices through the
// colour map's planes (BMP_PALETTE::Planes256: Blue, Green, Red, four vectors each).
ORVANE_AVX512 inline VOID Convert8(__m512i Indices, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Count,
                                   const __m512i *Planes, INTN NextRowOffset) {
  // Interleaving bytes works within 128-bit lanes: group g of 4 indices
  // moves to lane g % 4, place g / 4, so that the k-th vector of pixels
  // below holds pixels 16k to 16k+15 in order.
  const __m512i Transpose = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m512i Index = _mm512_maskz_permutexvar_epi32(kAllDwords, Transpose, Indices);
  __mmask64 High = _mm512_movepi8_mask(Index);
  __m512i Blue  = LookUp(Planes, Index, High);
  __m512i Green = LookUp(Planes + 4, Index, High);
  __m512i Red   = LookUp(Planes + 8, Index, High);
  __m512i BlueGreenLow = _mm512_unpacklo_epi8(Blue, Green), BlueGreenHigh = _mm512_unpackhi_epi8(Blue, Green);
  __m512i RedLow = _mm512_unpacklo_epi8(Red, Red), RedHigh = _mm512_unpackhi_epi8(Red, Red);
  const __m512i Pixels[4] = {_mm512_unpacklo_epi16(BlueGreenLow, RedLow), _mm512_unpackhi_epi16(BlueGreenLow, RedLow),
                             _mm512_unpacklo_epi16(BlueGreenHigh, RedHigh),
                             _mm512_unpackhi_epi16(BlueGreenHigh, RedHigh)};
  for (UINT32 K = 0; K < 4 && 16 * K < Count; K++) {
    StorePixels(Destination + 16 * K, Pixels[K], Count - 16 * K < 16 ? Count - 16 * K : 16, NextRowOffset);
  }
}

ORVANE_AVX512 VOID Avx512Row8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                              const BMP_PALETTE *Palette, INTN NextRowOffset) {
  // The planes are read where they were prepared: a copy for each row costs
  // a measurable share of a small picture's time (Benchmarks/README.md).
  const __m512i *Planes = reinterpret_cast<const __m512i *>(Palette->Planes256);
  // Masked loads, which read only the row's bytes, for the head and the
  // tail; a plain one (faster) for the pixels between.
  UINT32 X = PixelsToAlign64(Destination, Width);
  if (X != 0) {
    Convert8(_mm512_maskz_loadu_epi8((__mmask64)LowBits(X), Source), Destination, X, Planes, NextRowOffset);
  }
  for (; X + 64 <= Width; X += 64) {
    Convert8(_mm512_loadu_si512(Source + X), Destination + X, 64, Planes, NextRowOffset);
  }
  if (X != Width) {
    Convert8(_mm512_maskz_loadu_epi8((__mmask64)LowBits(Width - X), Source + X), Destination + X, Width - X, Planes,
             NextRowOffset);
  }
}

ORVANE_AVX512 VOID Avx512Row24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                               const BMP_PALETTE *, INTN NextRowOffset) {
  UINT32 X = PixelsToAlign64(Destination, Width);
  if (X != 0) {
    Convert24(Source, Destination, X, NextRowOffset);
  }
  // A plain 64-byte load (faster than a masked one) for the 48 bytes of 16
  // pixels while the row has 64, then masked ones.
  for (; 3 * X + 64 <= 3 * Width; X += 16) {
    StorePixels(Destination + X, Spread24(_mm512_loadu_si512(Source + 3 * X)), 16, NextRowOffset);
  }
  for (; X + 16 <= Width; X += 16) {
    Convert24(Source + 3 * X, Destination + X, 16, NextRowOffset);
  }
  if (X != Width) {
    Convert24(Source + 3 * X, Destination + X, Width - X, NextRowOffset);
  }
}

ORVANE_AVX512 VOID Avx512Row32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                               const BMP_PALETTE *, INTN NextRowOffset) {
  UINT32 X = PixelsToAlign64(Destination, Width);
  if (X != 0) {
    Convert32(Source, Destination, X, NextRowOffset);
  }
  for (; X + 16 <= Width; X += 16) {
    StorePixels(Destination + X, _mm512_loadu_si512(Source + 4 * X), 16, NextRowOffset);
  }
  if (X != Width) {
    Convert32(Source + 4 * X, Destination + X, Width - X, NextRowOffset);
  }
}

}  // namespace

constexpr BMP_ROW_CONVERTERS gBmpAvx512Rows =
    BmpRowConverters({{1, Sse2Row1}, {4, Ssse3Row4}, {8, Avx512Row8}, {24, Avx512Row24}, {32, Avx512Row32}});

#endif  // ORVANE_AVX512_PATH
