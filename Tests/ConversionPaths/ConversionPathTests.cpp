// The vector paths against the portable one where vectors have their own
// edges: widths around each vector length (the tails), the last row ending
// the file, Reserved bytes, the colour map's fourth bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "BmpBuilder.h"
#include "ConversionPaths.h"
#include "ExactBlock.h"
#include "HostFirmware.h"

namespace {

std::vector<UINT8> RandomBytes(UINTN Count, UINT32 Seed) {
  std::vector<UINT8> Bytes(Count);
  for (UINT8 &Byte : Bytes) {
    Seed = Seed * 1664525u + 1013904223u;
    Byte = (UINT8)(Seed >> 24);
  }
  return Bytes;
}

// Random pixels, padding and colour map (fourth bytes included), in a block
// of exactly the file's size so that a sanitizer sees any read past the last row.
EXACT_BLOCK RandomBmp(UINT32 Width, UINT32 Height, UINT16 BitCount, UINT32 Seed) {
  TEST_BMP Bmp;
  Bmp.Width    = Width;
  Bmp.Height   = Height;
  Bmp.BitCount = BitCount;
  Bmp.PadRows  = false;
  if (BitCount <= 8) {
    Bmp.ColorMap = RandomBytes(4u << BitCount, Seed);
  }
  UINT32 Stride = 0;
  EXPECT_EQ(BmpRowStride(Width, BitCount, &Stride), BmpCheckPassed);
  for (UINT32 Row = 0; Row < Height; Row++) {
    Bmp.Rows.push_back(RandomBytes(Stride, Seed + 1 + Row));
  }
  return ExactBlockFrom(BuildBmp(Bmp));
}

TEST(ConversionPaths, EveryPathMatchesPortableAtVectorEdges) {
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  std::vector<UINT32> Widths;
  for (UINT32 Width = 1; Width <= 72; Width++) {  // past two of the widest blocks of every depth
    Widths.push_back(Width);
  }
  Widths.insert(Widths.end(), {95, 96, 97, 1366});
  for (UINT16 BitCount : {1, 4, 8, 24, 32}) {
    for (UINT32 Width : Widths) {
      SCOPED_TRACE(testing::Message() << BitCount << " bits, width " << Width);
      const UINT32 Height = 3;
      EXACT_BLOCK File = RandomBmp(Width, Height, BitCount, Width * 31 + BitCount);
      const UINTN BltSize = (UINTN)Width * Height * 4;

      // Random Reserved bytes: every path must leave each of them as it was.
      const std::vector<UINT8> Before = RandomBytes(BltSize, Width);
      std::vector<UINT8> Reference;
      for (BMP_CONVERSION_PATH Path : SupportedConversionPaths()) {
        SCOPED_TRACE(BmpConversionPathName(Path));
        EXACT_BLOCK Buffer = ExactBlockFrom(Before);  // exact size: no write past the end
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Buffer.Bytes.get());
        UINTN Size = BltSize, OutHeight = 0, OutWidth = 0;
        ASSERT_EQ(TranslateBmpToGopBltEx(File.Bytes.get(), File.Size, &Blt, &Size, &OutHeight, &OutWidth, Path,
                                         nullptr),
                  EFI_SUCCESS);
        for (UINTN Pixel = 0; Pixel < (UINTN)Width * Height; Pixel++) {
          ASSERT_EQ(Buffer.Bytes[4 * Pixel + 3], Before[4 * Pixel + 3]) << "Reserved of pixel " << Pixel;
        }
        if (Reference.empty()) {
          Reference.assign(Buffer.Bytes.get(), Buffer.Bytes.get() + BltSize);
          continue;
        }
        ASSERT_EQ(0, std::memcmp(Buffer.Bytes.get(), Reference.data(), BltSize));
      }
    }
  }
  HostFirmwareUninstall(&Firmware);
}

}  // namespace
