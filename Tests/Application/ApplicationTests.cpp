// The application run in-process, through the start-up code, the C library
// and Print, on the stand-in firmware: one table row per way a run can end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BmpBuilder.h"
#include "DrawColumn.h"
#include "HostFirmware.h"
#include "LibC.h"

namespace {

const UINT32                        kScreenWidth  = ORVANE_DRAW_COLUMN + 80;
const UINT32                        kScreenHeight = 4;
const EFI_GRAPHICS_OUTPUT_BLT_PIXEL kScreenFill   = {0x61, 0x62, 0x63, 0x64};

// 5 x 2 at 24 bits: 15 pixel bytes and one skipped per stored row, 86 bytes
// in all; its BLT buffer (40 bytes) has a size no other allocation of a run has.
const std::vector<std::vector<UINT8>> kBottomThenTop = {
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35},
};
// The same picture as the screen must show it, top row first, {Blue, Green, Red}.
const UINT8 kShown[2][5][3] = {
    {{21, 22, 23}, {24, 25, 26}, {27, 28, 29}, {30, 31, 32}, {33, 34, 35}},
    {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}},
};

std::vector<UINT8> Picture() { return BuildBmp({.Width = 5, .Height = 2, .Rows = kBottomThenTop}); }

// 81 pixels wide: at the draw column it passes the right edge of the screen.
std::vector<UINT8> WidePicture() {
  return BuildBmp({.Width = 81, .Height = 1, .Rows = {std::vector<UINT8>(243, 0x40)}});
}

const EFI_GUID kGraphicsOutputGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;

typedef struct {
  const char                           *Name;
  std::vector<std::u16string>           Arguments;
  std::function<VOID(HOST_FIRMWARE *)> Setup;    // after the standard screen, shell and files
  std::u16string                        Console;  // everything on ConOut, in order
  EFI_STATUS                            Status;   // the image's exit status, an error on every failure
  BOOLEAN                               Drawn;
} APPLICATION_CASE;

// Failure messages name the row, not its bytes.
VOID PrintTo(const APPLICATION_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

VOID NoChange(HOST_FIRMWARE *) {}

const std::vector<APPLICATION_CASE> &Cases() {
  static const std::vector<APPLICATION_CASE> Table = {
      {"NoFileName", {u"Orvane.efi"}, NoChange, u"Please input a file name\r\n", EFI_INVALID_PARAMETER, FALSE},
      {"FileMissing", {u"Orvane.efi", u"nothere.bmp"}, NoChange, u"Can't open file [nothere.bmp]\r\n", EFI_NOT_FOUND,
       FALSE},
      // The path is echoed as typed: UCS-2 to UTF-8 in start-up, back to UCS-2 on the console.
      {"FileMissingNonAscii", {u"Orvane.efi", u"fs0:\\bilder\\\u00e4\U0001F600.bmp"}, NoChange,
       u"Can't open file [fs0:\\bilder\\\u00e4\U0001F600.bmp]\r\n", EFI_NOT_FOUND, FALSE},
      {"Directory", {u"Orvane.efi", u"pics"}, NoChange, u"Can't open file [pics]\r\n", EFI_NOT_FOUND, FALSE},
      {"EmptyFile", {u"Orvane.efi", u"empty.bmp"}, NoChange, u"File size is [0]\r\nMemory allocate error\r\n",
       EFI_OUT_OF_RESOURCES, FALSE},
      {"PositionUnavailable", {u"Orvane.efi", u"a.bmp"},
       [](HOST_FIRMWARE *Firmware) { Firmware->Shell.FailPosition = TRUE; },
       u"File size is [-1]\r\nMemory allocate error\r\n", EFI_OUT_OF_RESOURCES, FALSE},
      {"Length2GiB", {u"Orvane.efi", u"a.bmp"},
       [](HOST_FIRMWARE *Firmware) { Firmware->Shell.Files[u"FS0:\\A.BMP"].Size = 0x80000000ULL; },
       u"File size is [-2147483648]\r\nMemory allocate error\r\n", EFI_OUT_OF_RESOURCES, FALSE},
      {"NoMemoryForFile", {u"Orvane.efi", u"a.bmp"},
       [](HOST_FIRMWARE *Firmware) { HostPoolFailAllocationOfSize(Firmware, 86); },
       u"File size is [86]\r\nMemory allocate error\r\n", EFI_OUT_OF_RESOURCES, FALSE},
      {"ShortRead", {u"Orvane.efi", u"a.bmp"},
       [](HOST_FIRMWARE *Firmware) { Firmware->Shell.Files[u"FS0:\\A.BMP"].Data.resize(60); },
       u"File size is [86]\r\nCan't read file [a.bmp]\r\n", EFI_DEVICE_ERROR, FALSE},
      {"NoGraphicsOutput", {u"Orvane.efi", u"a.bmp"},
       [](HOST_FIRMWARE *Firmware) { HostFirmwareFailLocate(Firmware, kGraphicsOutputGuid, EFI_NOT_FOUND); },
       u"File size is [86]\r\nLoading Graphics_Output_Protocol error!\r\n", EFI_NOT_FOUND, FALSE},
      {"GraphicsOutputLocateDenied", {u"Orvane.efi", u"a.bmp"},
       [](HOST_FIRMWARE *Firmware) { HostFirmwareFailLocate(Firmware, kGraphicsOutputGuid, EFI_ACCESS_DENIED); },
       u"File size is [86]\r\nLoading Graphics_Output_Protocol error!\r\n", EFI_ACCESS_DENIED, FALSE},
      {"NotABitmap", {u"Orvane.efi", u"text.bmp"}, NoChange,
       u"File size is [12]\r\nTranslateBmpToGopBlt error!\r\n", EFI_UNSUPPORTED, FALSE},
      {"NoMemoryForBlt", {u"Orvane.efi", u"a.bmp"},
       [](HOST_FIRMWARE *Firmware) { HostPoolFailAllocationOfSize(Firmware, 40); },
       u"File size is [86]\r\nTranslateBmpToGopBlt error!\r\n", EFI_OUT_OF_RESOURCES, FALSE},
      {"BltRefusesRectangle", {u"Orvane.efi", u"wide.bmp"}, NoChange,
       u"File size is [298]\r\nGraphicsOutput->Blt error! [Invalid Parameter]\r\n", EFI_INVALID_PARAMETER, FALSE},
      {"BltFails", {u"Orvane.efi", u"a.bmp"},
       [](HOST_FIRMWARE *Firmware) { Firmware->GraphicsOutput.FailStatus = EFI_DEVICE_ERROR; },
       u"File size is [86]\r\nGraphicsOutput->Blt error! [Device Error]\r\n", EFI_DEVICE_ERROR, FALSE},
      {"Draws", {u"Orvane.efi", u"a.bmp"}, NoChange, u"File size is [86]\r\n", 0, TRUE},
      {"DrawsIgnoringFurtherArguments", {u"Orvane.efi", u"A.BMP", u"-x", u"b.bmp"}, NoChange,
       u"File size is [86]\r\n", 0, TRUE},
      {"DrawsByMappedPathFromElsewhere", {u"Orvane.efi", u"fs0:/pics/b.bmp"},
       [](HOST_FIRMWARE *Firmware) { Firmware->Shell.CurrentDirectory = u"FS1:\\"; },
       u"File size is [86]\r\n", 0, TRUE},
  };
  return Table;
}

class Application : public testing::TestWithParam<APPLICATION_CASE> {};

TEST_P(Application, Run) {
  const APPLICATION_CASE &Case = GetParam();
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  HostGraphicsOutputInstall(&Firmware, kScreenWidth, kScreenHeight, kScreenFill);
  HostShellInstall(&Firmware, u"FS0:\\");
  HostShellAddFile(&Firmware, u"fs0:\\a.bmp", Picture());
  HostShellAddFile(&Firmware, u"fs0:\\pics\\b.bmp", Picture());
  HostShellAddFile(&Firmware, u"fs0:\\pics", {})->Directory = TRUE;
  HostShellAddFile(&Firmware, u"fs0:\\empty.bmp", {});
  HostShellAddFile(&Firmware, u"fs0:\\text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'i', 't', 'm', 'a', 'p'});
  HostShellAddFile(&Firmware, u"fs0:\\wide.bmp", WidePicture());
  Case.Setup(&Firmware);
  HostShellSetArguments(&Firmware, Case.Arguments);

  EXPECT_EQ(OrvaneStart(), Case.Status);

  EXPECT_EQ(Firmware.ConOut.Text, Case.Console);
  EXPECT_EQ(Firmware.StdErr.Text, u"");
  // Every buffer released on every path, the file closed.
  EXPECT_TRUE(Firmware.Pool.Live.empty()) << Firmware.Pool.Live.size() << " blocks left";
  EXPECT_EQ(Firmware.Pool.BadFrees, 0u);
  EXPECT_TRUE(Firmware.Shell.Open.empty());

  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Expected(kScreenWidth * kScreenHeight, kScreenFill);
  if (Case.Drawn) {
    for (UINT32 Y = 0; Y < 2; Y++) {
      for (UINT32 X = 0; X < 5; X++) {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel = Expected[Y * kScreenWidth + ORVANE_DRAW_COLUMN + X];
        Pixel.Blue  = kShown[Y][X][0];
        Pixel.Green = kShown[Y][X][1];
        Pixel.Red   = kShown[Y][X][2];
      }
    }
    ASSERT_EQ(Firmware.GraphicsOutput.Calls.size(), 1u);
    const HOST_BLT_CALL &Call = Firmware.GraphicsOutput.Calls[0];
    EXPECT_EQ(Call.Operation, EfiBltBufferToVideo);
    EXPECT_EQ(Call.SourceX + Call.SourceY + Call.DestinationY, 0u);
    EXPECT_EQ(Call.DestinationX, (UINTN)ORVANE_DRAW_COLUMN);
    EXPECT_EQ(Call.Width, 5u);
    EXPECT_EQ(Call.Height, 2u);
    EXPECT_EQ(Call.Delta, 20u);
  }
  for (UINTN Index = 0; Index < Expected.size(); Index++) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Got = Firmware.GraphicsOutput.Frame[Index];
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Want = Expected[Index];
    ASSERT_TRUE(Got.Blue == Want.Blue && Got.Green == Want.Green && Got.Red == Want.Red &&
                Got.Reserved == Want.Reserved)
        << "screen pixel " << Index % kScreenWidth << "," << Index / kScreenWidth;
  }
  HostFirmwareUninstall(&Firmware);
}

INSTANTIATE_TEST_SUITE_P(Runs, Application, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<APPLICATION_CASE> &Info) { return Info.param.Name; });

}  // namespace

// The run holds the file and the BLT buffer at once and little else: the
// pool's peak (the C library's heap included) is their sum plus a small
// constant (the arguments in UTF-8, the file's handle).
TEST(ApplicationMemory, PeakIsFilePlusBltBuffer) {
  const UINT32 Width = 80, Height = 60;
  const std::vector<std::vector<UINT8>> Rows(Height, std::vector<UINT8>(3 * Width, 0x42));
  const std::vector<UINT8> File = BuildBmp({.Width = Width, .Height = Height, .Rows = Rows});
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  HostGraphicsOutputInstall(&Firmware, ORVANE_DRAW_COLUMN + Width, Height, kScreenFill);
  HostShellInstall(&Firmware, u"FS0:\\");
  HostShellAddFile(&Firmware, u"fs0:\\big.bmp", File);
  HostShellSetArguments(&Firmware, {u"Orvane.efi", u"big.bmp"});
  EXPECT_EQ(OrvaneStart(), 0u);
  const UINTN Needed = File.size() + (UINTN)Width * Height * 4;
  EXPECT_GE(Firmware.Pool.PeakBytes, Needed);
  EXPECT_LE(Firmware.Pool.PeakBytes - Needed, 1024u) << "peak " << Firmware.Pool.PeakBytes;
  HostFirmwareUninstall(&Firmware);
}
