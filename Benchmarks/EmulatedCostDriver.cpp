// The cost of one conversion path under emulation, for Scripts/neon-cost.sh:
// built for AArch64 (the suites' build of Tests/AArch64) and run under
// qemu-user. Usage: EmulatedCostDriver PATH BITS WIDTH HEIGHT CALLS
// converts a WIDTHxHEIGHT picture of BITS bits CALLS times with the path
// named PATH (portable, neon, ...) into a buffer touched beforehand, and
// prints the fastest call's time in nanoseconds per pixel. With CALLS 0 it
// only builds the picture and the buffer: the script's instruction count
// subtracts that run from a run of one call.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchmarkImages.h"
#include "BitmapTranslationInternal.h"
#include "HostFirmware.h"

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PATH BITS WIDTH HEIGHT CALLS\n", argv[0]);
    return 2;
  }
  BMP_CONVERSION_PATH Path = BmpConversionPathCount;
  for (INT32 Candidate = BmpConversionPortable; Candidate < BmpConversionPathCount; Candidate++) {
    if (std::strcmp(argv[1], BmpConversionPathName((BMP_CONVERSION_PATH)Candidate)) == 0) {
      Path = (BMP_CONVERSION_PATH)Candidate;
    }
  }
  const UINT32 Width = (UINT32)std::atoi(argv[3]), Height = (UINT32)std::atoi(argv[4]);
  const INT32  Calls = std::atoi(argv[5]);
  std::vector<UINT8> File = BenchmarkBmp(Width, Height, (UINT16)std::atoi(argv[2]));
  std::vector<UINT8> Output((UINTN)Width * Height * 4, 0x5A);
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  double Fastest = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (INT32 Call = 0; Call < Calls && !EFI_ERROR(Status); Call++) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Output.data());
    UINTN Size = Output.size(), OutHeight, OutWidth;
    timespec Start, End;
    clock_gettime(CLOCK_MONOTONIC, &Start);
    Status = TranslateBmpToGopBltEx(File.data(), File.size(), &Blt, &Size, &OutHeight, &OutWidth, Path, nullptr);
    clock_gettime(CLOCK_MONOTONIC, &End);
    const double Nanoseconds = (End.tv_sec - Start.tv_sec) * 1e9 + (End.tv_nsec - Start.tv_nsec);
    Fastest = Call == 0 || Nanoseconds < Fastest ? Nanoseconds : Fastest;
  }
  HostFirmwareUninstall(&Firmware);
  if (EFI_ERROR(Status)) {
    std::fprintf(stderr, "%s at %s bits: %s\n", argv[1], argv[2], "the translation failed");
    return 1;
  }
  if (Calls > 0) {
    std::printf("%.2f\n", Fastest / ((double)Width * Height));
  }
  return 0;
}
