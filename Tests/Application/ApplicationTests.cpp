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

// ---------------------------------------------------------------------------
// Outside a shell: loaded from \EFI\BOOT\BOOTX64.EFI with these load options.
const UINT64 kTicksPerSecond = 10000000;  // the timer's 100 ns units

typedef struct {
  const char                          *Name;
  std::vector<UINT8>                   Options;
  std::function<VOID(HOST_FIRMWARE *)> Setup;   // after the standard screen and volume
  std::u16string                       Console;
  EFI_STATUS                           Status;
  BOOLEAN                              Drawn;
  std::vector<UINT64>                  Waits;   // each wait's timer (0: a key ended it)
  std::vector<std::u16string>          Loaded;  // images loaded, as asked for
  std::vector<std::vector<UINT8>>      StartedOptions;
} BOOT_CASE;

VOID PrintTo(const BOOT_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

// The next image's status, seen as Orvane's own.
const EFI_STATUS kNextStatus = EFI_WARN_STALE_DATA;

std::vector<UINT8> Text(const std::u16string &Line) { return HostTextOptions(Line); }

const std::u16string kUsage = u"Usage: [PICTURE] [--timeout SECONDS] [--then LOADER [ARGUMENTS...]]\r\n";

const std::vector<BOOT_CASE> &BootCases() {
  const UINT64 Ten = 10 * kTicksPerSecond;
  static const std::vector<BOOT_CASE> Table = {
      {"DefaultPicture", {}, NoChange, u"File size is [86]\r\n", 0, TRUE, {Ten}, {}, {}},
      {"BinaryOptionsGiveTheDefault", {0x4E, 0xAC, 0x08, 0x81, 0x11, 0x9F, 0x59, 0x4D, 0x85, 0x0E, 0xE2, 0x1A},
       NoChange, u"File size is [86]\r\n", 0, TRUE, {Ten}, {}, {}},
      {"OddSizeGivesTheDefault", {'a', 0, 0}, NoChange, u"File size is [86]\r\n", 0, TRUE, {Ten}, {}, {}},
      {"DefaultMissing", {}, [](HOST_FIRMWARE *Firmware) { Firmware->Boot.Files.clear(); },
       u"Can't open file [orvane.bmp]\r\n", EFI_NOT_FOUND, FALSE, {Ten}, {}, {}},
      {"NamedPicture", Text(u"..\\pics\\b.bmp"), NoChange, u"File size is [86]\r\n", 0, TRUE, {Ten}, {}, {}},
      {"OwnPathFirst", Text(u"\\EFI\\BOOT\\BOOTX64.EFI /efi/pics/b.bmp"), NoChange, u"File size is [86]\r\n", 0,
       TRUE, {Ten}, {}, {}},
      {"MissingFile", Text(u"nothere.bmp"), NoChange, u"Can't open file [nothere.bmp]\r\n", EFI_NOT_FOUND, FALSE,
       {Ten}, {}, {}},
      {"RefusedPicture", Text(u"text.bmp --timeout 1"), NoChange, u"File size is [12]\r\nTranslateBmpToGopBlt error!\r\n",
       EFI_UNSUPPORTED, FALSE, {kTicksPerSecond}, {}, {}},
      {"TimeoutZero", Text(u"orvane.bmp --timeout 0"), NoChange, u"File size is [86]\r\n", 0, TRUE, {}, {}, {}},
      {"TimeoutLargest", Text(u"--timeout 4294967295"), NoChange, u"File size is [86]\r\n", 0, TRUE,
       {4294967295ull * kTicksPerSecond}, {}, {}},
      {"KeyEndsTheWait", {}, [](HOST_FIRMWARE *Firmware) { Firmware->Boot.Keys.push_back({0, u' '}); },
       u"File size is [86]\r\n", 0, TRUE, {0}, {}, {}},
      {"UsageUnknownOption", Text(u"orvane.bmp --wait 3"), NoChange, kUsage, EFI_INVALID_PARAMETER, FALSE, {Ten}, {}, {}},
      {"UsageTwoPictures", Text(u"a.bmp b.bmp"), NoChange, kUsage, EFI_INVALID_PARAMETER, FALSE, {Ten}, {}, {}},
      {"UsageTimeoutNotANumber", Text(u"--timeout 5s"), NoChange, kUsage, EFI_INVALID_PARAMETER, FALSE, {Ten}, {}, {}},
      {"UsageTimeoutTooLarge", Text(u"--timeout 4294967296"), NoChange, kUsage, EFI_INVALID_PARAMETER, FALSE, {Ten},
       {}, {}},
      {"UsageTimeoutMissing", Text(u"--timeout"), NoChange, kUsage, EFI_INVALID_PARAMETER, FALSE, {Ten}, {}, {}},
      {"UsageThenMissing", Text(u"orvane.bmp --then"), NoChange, kUsage, EFI_INVALID_PARAMETER, FALSE, {Ten}, {}, {}},
      // The next loader draws over the picture: no wait unless asked.
      {"Then", Text(u"--then \\EFI\\next.efi b.bmp --timeout 5"), NoChange, u"File size is [86]\r\n", kNextStatus,
       TRUE, {}, {u"\\EFI\\next.efi"}, {Text(u"b.bmp --timeout 5")}},
      {"ThenAfterAWait", Text(u"orvane.bmp --timeout 2 --then next.efi"), NoChange, u"File size is [86]\r\n",
       kNextStatus, TRUE, {2 * kTicksPerSecond}, {u"\\EFI\\BOOT\\next.efi"}, {{}}},
      {"ThenKeepsWordsWhole", Text(u"--then next.efi \"two words\" \"\" a^\"b"), NoChange, u"File size is [86]\r\n",
       kNextStatus, TRUE, {}, {u"\\EFI\\BOOT\\next.efi"}, {Text(u"\"two words\" \"\" a^\"b")}},
      {"ThenAfterAFailure", Text(u"nothere.bmp --then next.efi"), NoChange, u"Can't open file [nothere.bmp]\r\n",
       kNextStatus, FALSE, {}, {u"\\EFI\\BOOT\\next.efi"}, {{}}},
      {"ThenRefused", Text(u"--then next.efi"),
       [](HOST_FIRMWARE *Firmware) { Firmware->Images.LoadStatus = EFI_ACCESS_DENIED; },
       u"File size is [86]\r\nCan't start [next.efi] [Access Denied]\r\n", EFI_ACCESS_DENIED, TRUE, {Ten}, {}, {}},
      {"ThenRefusedWaitsAsAsked", Text(u"--timeout 3 --then next.efi"),
       [](HOST_FIRMWARE *Firmware) { Firmware->Images.LoadStatus = EFI_SECURITY_VIOLATION; },
       u"File size is [86]\r\nCan't start [next.efi] [Security Violation]\r\n", EFI_SECURITY_VIOLATION, TRUE,
       {3 * kTicksPerSecond, 3 * kTicksPerSecond}, {}, {}},
      {"ThenMissing", Text(u"--then gone.efi"), NoChange,
       u"File size is [86]\r\nCan't start [gone.efi] [Not Found]\r\n", EFI_NOT_FOUND, TRUE, {Ten}, {}, {}},
  };
  return Table;
}

class BootApplication : public testing::TestWithParam<BOOT_CASE> {};

TEST_P(BootApplication, Run) {
  const BOOT_CASE &Case = GetParam();
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  HostGraphicsOutputInstall(&Firmware, kScreenWidth, kScreenHeight, kScreenFill);
  HostBootInstall(&Firmware, u"\\EFI\\BOOT\\BOOTX64.EFI", Case.Options);
  HostVolumeAddFile(&Firmware, u"\\EFI\\BOOT\\orvane.bmp", Picture());
  HostVolumeAddFile(&Firmware, u"\\EFI\\pics\\b.bmp", Picture());
  HostVolumeAddFile(&Firmware, u"\\EFI\\BOOT\\text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'i', 't', 'm', 'a', 'p'});
  HostVolumeAddFile(&Firmware, u"\\EFI\\next.efi", {'M', 'Z'});
  HostVolumeAddFile(&Firmware, u"\\EFI\\BOOT\\next.efi", {'M', 'Z'});
  Firmware.Images.Body = [](const std::vector<std::u16string> &) { return kNextStatus; };
  Case.Setup(&Firmware);

  EXPECT_EQ(OrvaneStart(), Case.Status);

  EXPECT_EQ(Firmware.ConOut.Text, Case.Console);
  EXPECT_EQ(Firmware.Boot.Waits, Case.Waits);
  EXPECT_EQ(Firmware.Images.Loaded, Case.Loaded);
  EXPECT_EQ(Firmware.Images.StartedOptions, Case.StartedOptions);
  EXPECT_EQ(Firmware.Images.BadCalls, 0u);
  EXPECT_TRUE(Firmware.Images.Live.empty());
  // Each wait turns the watchdog off, ends with its timer closed and takes the key that ended it.
  EXPECT_EQ(Firmware.Boot.Watchdogs, std::vector<UINTN>(Case.Waits.size(), 0));
  EXPECT_TRUE(Firmware.Boot.Timers.empty());
  EXPECT_TRUE(Firmware.Boot.Keys.empty());
  EXPECT_TRUE(Firmware.Pool.Live.empty()) << Firmware.Pool.Live.size() << " blocks left";
  EXPECT_EQ(Firmware.Pool.BadFrees, 0u);
  EXPECT_TRUE(Firmware.Boot.Open.empty());
  ASSERT_EQ(Firmware.GraphicsOutput.Calls.size(), Case.Drawn ? 1u : 0u);
  if (Case.Drawn) {
    for (UINT32 Y = 0; Y < 2; Y++) {
      for (UINT32 X = 0; X < 5; X++) {
        const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Got = Firmware.GraphicsOutput.Frame[Y * kScreenWidth + ORVANE_DRAW_COLUMN + X];
        EXPECT_TRUE(Got.Blue == kShown[Y][X][0] && Got.Green == kShown[Y][X][1] && Got.Red == kShown[Y][X][2]);
      }
    }
  }
  HostFirmwareUninstall(&Firmware);
}

INSTANTIATE_TEST_SUITE_P(Runs, BootApplication, testing::ValuesIn(BootCases()),
                         [](const testing::TestParamInfo<BOOT_CASE> &Info) { return Info.param.Name; });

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
