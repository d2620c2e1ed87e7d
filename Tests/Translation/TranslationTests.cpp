#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BitmapTranslation.h"
#include "HostFirmware.h"

TEST(CheckedMultiply32, Boundary) {
  UINT32 Result = 0;
  EXPECT_EQ(CheckedMultiply32(65535, 65537, &Result), EFI_SUCCESS);  // 0xFFFFFFFF exactly
  EXPECT_EQ(Result, 0xFFFFFFFFu);
  Result = 0;
  EXPECT_EQ(CheckedMultiply32(0x10000, 0x10000, &Result), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Result, 0xFFFFFFFFu);
  EXPECT_EQ(CheckedMultiply32(1, 1, nullptr), EFI_INVALID_PARAMETER);
}

TEST(Translation, OnePixel24) {
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  const UINT8 File[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                          1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0x11, 0x22, 0x33, 0x00};
  std::vector<UINT8> Data(File, File + sizeof(File));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN Size = 0, Height = 0, Width = 0;
  ASSERT_EQ(TranslateBmpToGopBlt(Data.data(), Data.size(), &Blt, &Size, &Height, &Width), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Blt[0].Blue, 0x11);
  EXPECT_EQ(Blt[0].Green, 0x22);
  EXPECT_EQ(Blt[0].Red, 0x33);
  EXPECT_EQ(Blt[0].Reserved, HOST_POOL_FILL);
  gBS->FreePool(Blt);
  EXPECT_TRUE(Firmware.Pool.Live.empty());
  HostFirmwareUninstall(&Firmware);
}
