/*
 * Builds a bitmap whose rows hold pseudo-random bytes seeded from width, height and depth alone,
 * so the same arguments give the same rows on every run.
 */
#include "BenchmarkImages.h"

#include "BitmapTranslationInternal.h"
#include "BmpBuilder.h"

std::vector<UINT8> BenchmarkBmp(UINT32 Width, UINT32 Height, UINT16 BitCount) {
  TEST_BMP Bmp;
  Bmp.Width    = Width;
  Bmp.Height   = Height;
  Bmp.BitCount = BitCount;
  if (BitCount <= 8) {
    Bmp.ColorMap = TestColorMap(1u << BitCount);
  }
  UINT32 RowStride = 0;
  BmpRowStride(Width, BitCount, &RowStride);  // the benchmark's pictures are far from the limits
  UINT32 Seed = Width ^ (Height << 12) ^ BitCount;
  Bmp.Rows.resize(Height, std::vector<UINT8>(RowStride));
  for (std::vector<UINT8> &Row : Bmp.Rows) {
    for (UINT8 &Byte : Row) {
      Seed = Seed * 1664525u + 1013904223u;
      // The top byte is taken because this generator's low bits repeat after short periods.
      Byte = (UINT8)(Seed >> 24);
    }
  }
  return BuildBmp(Bmp);
}
