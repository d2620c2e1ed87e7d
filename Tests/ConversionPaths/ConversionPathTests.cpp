// The vector paths against the portable one where vectors have their own
// edges: widths around each vector length (the tails), the last row ending
// the file, Reserved bytes, the colour map's fourth bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "HostFirmware.h"

namespace {

UINT32 NextRandom(UINT32 *State) {
  *State = *State * 1664525u + 1013904223u;
  return *State >> 8;
}

VOID Put32(UINT8 *At, UINT32 Value) { std::memcpy(At, &Value, 4); }

// A bottom-up bitmap of random bytes (pixels, padding and colour map alike)
// in a heap block of exactly the file's size, so a sanitizer sees any read
// past the last row.
std::unique_ptr<UINT8[]> RandomBmp(UINT32 Width, UINT32 Height, UINT16 BitCount, UINT32 Seed, UINTN *Size) {
  UINT32 Stride   = ((Width * BitCount + 31) / 32) * 4;
  UINT32 Entries  = BitCount <= 8 ? 1u << BitCount : 0;
  UINT32 OffBits  = 54 + 4 * Entries;
  *Size = OffBits + (UINTN)Stride * Height;
  std::unique_ptr<UINT8[]> File(new UINT8[*Size]);
  for (UINTN I = 0; I < *Size; I++) {
    File[I] = (UINT8)NextRandom(&Seed);
  }
  std::memset(File.get(), 0, 54);
  File[0] = 'B';
  File[1] = 'M';
  Put32(&File[2], (UINT32)*Size);
  Put32(&File[10], OffBits);
  Put32(&File[14], 40);
  Put32(&File[18], Width);
  Put32(&File[22], Height);
  File[26] = 1;
  File[28] = (UINT8)BitCount;
  return File;
}

TEST(ConversionPaths, EveryPathMatchesPortableAtVectorEdges) {
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  std::vector<UINT32> Widths;
  for (UINT32 Width = 1; Width <= 72; Width++) {  // past two AVX2 blocks of every depth
    Widths.push_back(Width);
  }
  Widths.insert(Widths.end(), {95, 96, 97, 1366});
  for (UINT16 BitCount : {1, 4, 8, 24, 32}) {
    for (UINT32 Width : Widths) {
      SCOPED_TRACE(testing::Message() << BitCount << " bits, width " << Width);
      const UINT32 Height = 3;
      UINTN FileSize;
      std::unique_ptr<UINT8[]> File = RandomBmp(Width, Height, BitCount, Width * 31 + BitCount, &FileSize);
      const UINTN BltSize = (UINTN)Width * Height * 4;

      // Random Reserved bytes: each path must leave every one of them as it was.
      std::vector<UINT8> Before(BltSize);
      UINT32 Seed = Width;
      for (UINT8 &Byte : Before) {
        Byte = (UINT8)NextRandom(&Seed);
      }
      std::vector<UINT8> Reference;
      for (INT32 Path = BmpConversionPortable; Path < BmpConversionPathCount; Path++) {
        if (!BmpConversionPathSupported((BMP_CONVERSION_PATH)Path)) {
          continue;
        }
        SCOPED_TRACE(BmpConversionPathName((BMP_CONVERSION_PATH)Path));
        std::unique_ptr<UINT8[]> Buffer(new UINT8[BltSize]);  // exact size: no write past the end
        std::memcpy(Buffer.get(), Before.data(), BltSize);
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Buffer.get());
        UINTN Size = BltSize, OutHeight = 0, OutWidth = 0;
        ASSERT_EQ(TranslateBmpToGopBltEx(File.get(), FileSize, &Blt, &Size, &OutHeight, &OutWidth,
                                         (BMP_CONVERSION_PATH)Path, nullptr),
                  EFI_SUCCESS);
        for (UINTN Pixel = 0; Pixel < (UINTN)Width * Height; Pixel++) {
          ASSERT_EQ(Buffer[4 * Pixel + 3], Before[4 * Pixel + 3]) << "Reserved of pixel " << Pixel;
        }
        if (Path == BmpConversionPortable) {
          Reference.assign(Buffer.get(), Buffer.get() + BltSize);
        } else {
          ASSERT_EQ(0, std::memcmp(Buffer.get(), Reference.data(), BltSize));
        }
      }
    }
  }
  HostFirmwareUninstall(&Firmware);
}

// The routine-allocated buffer through Auto: same bytes as portable, the
// pool's fill left in every Reserved byte.
TEST(ConversionPaths, AutoAllocatingMatchesPortable) {
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  for (UINT16 BitCount : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE(testing::Message() << BitCount << " bits");
    UINTN FileSize;
    std::unique_ptr<UINT8[]> File = RandomBmp(1366, 5, BitCount, BitCount, &FileSize);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Results[2] = {nullptr, nullptr};
    UINTN Size = 0, Height = 0, Width = 0;
    const BMP_CONVERSION_PATH Paths[2] = {BmpConversionPortable, BmpConversionAuto};
    for (int I = 0; I < 2; I++) {
      ASSERT_EQ(TranslateBmpToGopBltEx(File.get(), FileSize, &Results[I], &Size, &Height, &Width, Paths[I],
                                       nullptr),
                EFI_SUCCESS);
    }
    EXPECT_EQ(0, std::memcmp(Results[0], Results[1], Size));
    for (UINTN Pixel = 0; Pixel < Width * Height; Pixel++) {
      ASSERT_EQ(Results[1][Pixel].Reserved, HOST_POOL_FILL);
    }
    gBS->FreePool(Results[0]);
    gBS->FreePool(Results[1]);
  }
  EXPECT_TRUE(Firmware.Pool.Live.empty());
  HostFirmwareUninstall(&Firmware);
}

}  // namespace
