// libFuzzer target: Orvane started without a shell, its load options the
// fuzzer's bytes, on the stand-in firmware: the start-up code's text check,
// splitting and own-path rule, BootMain's grammar, the paths on the image's
// volume, the waits and --then's command line and start. Beside ASan and
// UBSan it checks that every run gives back what it took: no pool block, open
// file, timer or loaded image left, no bad free, no bad image call.
//
// Input: one control byte, then the load options.
//   bit 0: the image is loaded from \EFI\BOOT\BOOTX64.EFI (else no path name node)
//   bit 1: a key is waiting
//   bit 2: the firmware refuses every image it is asked to load (Access Denied)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "HostFirmware.h"
#include "LibC.h"

namespace {

// 1x1 at 24 bits: the 54-byte headers and one stored row of 4 bytes.
const std::vector<UINT8> kPicture = {
    'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
    0, 0, 0, 0, 4,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0};

VOID Check(BOOLEAN Holds, const char *What) {
  if (!Holds) {
    std::fprintf(stderr, "left behind: %s\n", What);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) {
    return 0;
  }
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  HostGraphicsOutputInstall(&Firmware, 400, 8, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{1, 2, 3, 4});
  HostBootInstall(&Firmware, (Data[0] & 1) ? u"\\EFI\\BOOT\\BOOTX64.EFI" : u"",
                  std::vector<UINT8>(Data + 1, Data + Size));
  // The options at exactly their size, so a read past them leaves the block.
  std::vector<UINT8> &Options   = Firmware.Boot.Options;
  UINT8              *Exact     = Size > 1 ? static_cast<UINT8 *>(std::malloc(Size - 1)) : nullptr;
  for (size_t Index = 0; Exact != nullptr && Index < Options.size(); Index++) {
    Exact[Index] = Options[Index];
  }
  Firmware.Boot.Image.LoadOptions = Exact;
  for (const char16_t *Path : {u"\\EFI\\BOOT\\orvane.bmp", u"\\orvane.bmp", u"\\EFI\\a.bmp", u"\\EFI\\BOOT\\next.efi",
                               u"\\next.efi"}) {
    HostVolumeAddFile(&Firmware, Path, kPicture);
  }
  HostVolumeAddFile(&Firmware, u"\\EFI", {})->Directory = TRUE;
  if (Data[0] & 2) {
    Firmware.Boot.Keys.push_back({0, u'x'});
  }
  Firmware.Images.LoadStatus = (Data[0] & 4) ? EFI_ACCESS_DENIED : EFI_SUCCESS;
  Firmware.Images.Body       = [](const std::vector<std::u16string> &) { return (EFI_STATUS)EFI_SUCCESS; };

  OrvaneStart();

  Check(Firmware.Pool.Live.empty(), "a pool block");
  Check(Firmware.Pool.BadFrees == 0, "a bad free");
  Check(Firmware.Boot.Open.empty(), "an open file");
  Check(Firmware.Boot.Timers.empty(), "a timer");
  Check(Firmware.Images.Live.empty(), "a loaded image");
  Check(Firmware.Images.BadCalls == 0, "a bad image call");
  HostFirmwareUninstall(&Firmware);
  std::free(Exact);
  return 0;
}
