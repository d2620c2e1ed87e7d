// One measured call for callgrind: Scripts/callgrind.sh runs
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=MeasuredCall
// so only MeasuredCall's instructions count, not building the picture or the
// buffers. Usage: CallgrindDriver SUBJECT BITS [WIDTH HEIGHT]
//   SUBJECT: routine (TranslateBmpToGopBlt), a conversion path by name
//            (portable, sse2, ...), memcpy (of the output's size) or stb_image
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchmarkImages.h"
#include "BitmapTranslationInternal.h"
#include "HostFirmware.h"
#include "StbImagePeer.h"

extern "C" __attribute__((noinline)) int MeasuredCall(const std::string &Subject, std::vector<UINT8> &File,
                                                      std::vector<UINT8> &Output, std::vector<UINT8> &CopySource) {
  if (Subject == "memcpy") {
    std::memcpy(Output.data(), CopySource.data(), Output.size());
    return 0;
  }
  if (Subject == "stb_image") {
    INT32 Width, Height;
    UINT8 *Pixels = StbDecodeBmp(File.data(), File.size(), &Width, &Height);
    StbFree(Pixels);
    return Pixels == nullptr;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Output.data());
  UINTN Size = Output.size(), Height, Width;
  if (Subject == "routine") {
    return TranslateBmpToGopBlt(File.data(), File.size(), &Blt, &Size, &Height, &Width) != EFI_SUCCESS;
  }
  for (INT32 Path = BmpConversionPortable; Path < BmpConversionPathCount; Path++) {
    if (Subject == BmpConversionPathName((BMP_CONVERSION_PATH)Path)) {
      return TranslateBmpToGopBltEx(File.data(), File.size(), &Blt, &Size, &Height, &Width,
                                    (BMP_CONVERSION_PATH)Path, nullptr) != EFI_SUCCESS;
    }
  }
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s routine|portable|sse2|ssse3|avx2|avx512|memcpy|stb_image BITS [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const UINT32 Width  = argc == 5 ? (UINT32)std::atoi(argv[3]) : 1920;
  const UINT32 Height = argc == 5 ? (UINT32)std::atoi(argv[4]) : 1080;
  std::vector<UINT8> File = BenchmarkBmp(Width, Height, (UINT16)std::atoi(argv[2]));
  std::vector<UINT8> Output((UINTN)Width * Height * 4, 0x5A), CopySource(Output.size(), 0xA5);
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  int Failed = MeasuredCall(argv[1], File, Output, CopySource);
  HostFirmwareUninstall(&Firmware);
  if (Failed) {
    std::fprintf(stderr, "%s failed\n", argv[1]);
  }
  return Failed;
}
