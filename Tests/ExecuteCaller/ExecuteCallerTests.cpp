// ExecuteCaller.efi run in-process on the stand-in firmware: the command line
// it hands to the shell protocol's Execute, or the image it loads and the
// arguments it starts it with; what it prints and its status.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HostFirmware.h"
#include "LibC.h"

namespace {

const EFI_GUID kShellGuid = EFI_SHELL_PROTOCOL_GUID;
const char16_t kUsage[]    = u"Usage: ExecuteCaller.efi [-sse-off] COMMAND [ARGUMENTS...]\r\n"
                             u"       ExecuteCaller.efi [-sse-off] -start IMAGE [ARGUMENTS...]\r\n";

typedef struct {
  const char                           *Name;
  std::vector<std::u16string>           Arguments;  // after ExecuteCaller.efi
  std::function<VOID(HOST_FIRMWARE *)> Setup;
  std::vector<std::u16string>           Executed;   // the command lines Execute got
  std::vector<std::vector<std::u16string>> Started;  // -start: the arguments each started image got
  std::u16string                        Console;
  EFI_STATUS                            Status;     // the caller's own exit status
} CALLER_CASE;

VOID PrintTo(const CALLER_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

std::function<VOID(HOST_FIRMWARE *)> Returns(EFI_STATUS Status) {
  return [=](HOST_FIRMWARE *Firmware) {
    Firmware->Images.Body = [=](const std::vector<std::u16string> &) { return Status; };
  };
}

std::function<VOID(HOST_FIRMWARE *)> Ends(EFI_STATUS ExecuteStatus, EFI_STATUS StatusCode) {
  return [=](HOST_FIRMWARE *Firmware) {
    Firmware->Shell.ExecuteStatus     = ExecuteStatus;
    Firmware->Shell.ExecuteStatusCode = StatusCode;
  };
}

const std::vector<CALLER_CASE> &Cases() {
  static const std::vector<CALLER_CASE> Table = {
      {"ErrorInFull", {u"Orvane.efi", u"fs0:\\bad\\a.bmp"}, Ends(EFI_SUCCESS, EFI_UNSUPPORTED),
       {u"Orvane.efi fs0:\\bad\\a.bmp"}, {}, u"StatusCode 0x8000000000000003\r\n", EFI_SUCCESS},
      {"Success", {u"Orvane.efi", u"a.bmp"}, Ends(EFI_SUCCESS, EFI_SUCCESS), {u"Orvane.efi a.bmp"}, {},
       u"StatusCode 0x0000000000000000\r\n", EFI_SUCCESS},
      {"WarningStaysAWarning", {u"Orvane.efi", u"a.bmp"}, Ends(EFI_SUCCESS, 3), {u"Orvane.efi a.bmp"}, {},
       u"StatusCode 0x0000000000000003\r\n", EFI_SUCCESS},
      {"CommandAlone", {u"Orvane.efi"}, Ends(EFI_SUCCESS, EFI_INVALID_PARAMETER), {u"Orvane.efi"}, {},
       u"StatusCode 0x8000000000000002\r\n", EFI_SUCCESS},
      // Quotes keep an argument with a blank, and an empty one, as one argument.
      {"QuotesBlanksAndEmpty", {u"Orvane.efi", u"my picture.bmp", u"", u"x"}, Ends(EFI_SUCCESS, EFI_SUCCESS),
       {u"Orvane.efi \"my picture.bmp\" \"\" x"}, {}, u"StatusCode 0x0000000000000000\r\n", EFI_SUCCESS},
      {"NonAsciiThroughUtf8", {u"Orvane.efi", u"\u00e4\U0001F600.bmp"}, Ends(EFI_SUCCESS, EFI_SUCCESS),
       {u"Orvane.efi \u00e4\U0001F600.bmp"}, {}, u"StatusCode 0x0000000000000000\r\n", EFI_SUCCESS},
      {"ExecuteFails", {u"nothere.efi"}, Ends(EFI_NOT_FOUND, EFI_SUCCESS), {u"nothere.efi"}, {},
       u"Execute error! [Not Found]\r\n", EFI_NOT_FOUND},
      {"NoCommand", {}, Ends(EFI_SUCCESS, EFI_SUCCESS), {}, {},
       kUsage, EFI_INVALID_PARAMETER},
      {"NoShellProtocol", {u"Orvane.efi"},
       [](HOST_FIRMWARE *Firmware) { HostFirmwareFailLocate(Firmware, kShellGuid, EFI_NOT_FOUND); }, {}, {},
       u"Loading Shell_Protocol error! [Not Found]\r\n", EFI_NOT_FOUND},
      // "Orvane.efi x.bmp": 16 characters, so 34 bytes of UCS-2, a size no
      // other block of the run has.
      {"NoMemoryForCommandLine", {u"Orvane.efi", u"x.bmp"},
       [](HOST_FIRMWARE *Firmware) { HostPoolFailAllocationOfSize(Firmware, 34); }, {}, {},
       u"Memory allocate error\r\n", EFI_OUT_OF_RESOURCES},
      // -start: the image's own status reaches the caller in full.
      {"StartErrorInFull", {u"-start", u"fs0:\\Orvane.efi", u"a.bmp"}, Returns(EFI_UNSUPPORTED), {},
       {{u"fs0:\\Orvane.efi", u"a.bmp"}}, u"StatusCode 0x8000000000000003\r\n", EFI_SUCCESS},
      {"StartNegativeWidened", {u"-start", u"fs0:\\Orvane.efi"}, Returns(0xFFFFFFFF80000000ull), {},
       {{u"fs0:\\Orvane.efi"}}, u"StatusCode 0xFFFFFFFF80000000\r\n", EFI_SUCCESS},
      // Arguments are handed on one by one: no quotes needed.
      {"StartKeepsArguments", {u"-start", u"x.efi", u"my picture.bmp", u"", u"\u00e4"}, Returns(EFI_SUCCESS), {},
       {{u"x.efi", u"my picture.bmp", u"", u"\u00e4"}}, u"StatusCode 0x0000000000000000\r\n", EFI_SUCCESS},
      {"LoadRefused", {u"-start", u"fs0:\\Unsigned.efi"},
       [](HOST_FIRMWARE *Firmware) { Firmware->Images.LoadStatus = EFI_ACCESS_DENIED; }, {}, {},
       u"LoadImage error! [Access Denied]\r\n", EFI_ACCESS_DENIED},
      {"StartWithoutImage", {u"-start"}, Returns(EFI_SUCCESS), {}, {},
       kUsage,
       EFI_INVALID_PARAMETER},
      {"SseOffWithoutCommand", {u"-sse-off", u"-start"}, Returns(EFI_SUCCESS), {}, {}, kUsage,
       EFI_INVALID_PARAMETER},
      // Clearing CR4.OSFXSR needs ring 0: the firmware image's, run by the firmware suite.
      {"SseOffOnFirmwareOnly", {u"-sse-off", u"-start", u"fs0:\\Orvane.efi"}, Returns(EFI_SUCCESS), {}, {},
       u"-sse-off runs in the x86 firmware images only\r\n", EFI_UNSUPPORTED},
      // "abcdef.efi" in UCS-2 takes 22 bytes, a size no other block of the run has.
      {"StartNoMemoryForArguments", {u"-start", u"abcdef.efi"},
       [](HOST_FIRMWARE *Firmware) { HostPoolFailAllocationOfSize(Firmware, 22); }, {}, {},
       u"Memory allocate error\r\n", EFI_OUT_OF_RESOURCES},
  };
  return Table;
}

class ExecuteCaller : public testing::TestWithParam<CALLER_CASE> {};

TEST_P(ExecuteCaller, Run) {
  const CALLER_CASE &Case = GetParam();
  HOST_FIRMWARE      Firmware;
  HostFirmwareInstall(&Firmware);
  HostShellInstall(&Firmware, u"FS0:\\");
  Case.Setup(&Firmware);
  std::vector<std::u16string> Arguments = {u"ExecuteCaller.efi"};
  Arguments.insert(Arguments.end(), Case.Arguments.begin(), Case.Arguments.end());
  HostShellSetArguments(&Firmware, Arguments);

  const UINTN Protocols = Firmware.Protocols.size();

  EXPECT_EQ(OrvaneStart(), Case.Status);

  EXPECT_EQ(Firmware.Shell.Executed, Case.Executed);
  EXPECT_EQ(Firmware.Images.Started, Case.Started);
  EXPECT_EQ(Firmware.Images.BadCalls, 0u);
  EXPECT_TRUE(Firmware.Images.Live.empty()) << "an image left loaded";
  EXPECT_EQ(Firmware.Protocols.size(), Protocols) << "a protocol left on the started image's handle";
  EXPECT_EQ(Firmware.Shell.ExecuteUnexpectedArguments, 0u);
  EXPECT_EQ(Firmware.ConOut.Text, Case.Console);
  EXPECT_TRUE(Firmware.Pool.Live.empty()) << Firmware.Pool.Live.size() << " blocks left";
  EXPECT_EQ(Firmware.Pool.BadFrees, 0u);
  HostFirmwareUninstall(&Firmware);
}

INSTANTIATE_TEST_SUITE_P(Runs, ExecuteCaller, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<CALLER_CASE> &Info) { return Info.param.Name; });

}  // namespace
