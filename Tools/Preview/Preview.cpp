// orvane-preview FILE.bmp [OUT.ppm|OUT.png]: tells on the host whether the
// firmware will show a picture, and why not. The first line of output is
// "Success WIDTHxHEIGHT" or "<status name>: <reason>"; the exit status is the
// translation's status, low 32 bits.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "HostFirmware.h"
#include "PreviewImage.h"
#include "PreviewReason.h"

namespace {

const int kToolFailure = 1;  // usage, unreadable file, unwritable output

// The whole file, read to its end (so pipes work too), in a block of exactly
// its length that is never a null pointer, even for an empty file. FALSE with
// errno set when it cannot be read.
BOOLEAN ReadWholeFile(const char *Path, std::unique_ptr<UINT8[]> *Bytes, UINTN *Size) {
  FILE *File = std::fopen(Path, "rb");
  if (File == nullptr) {
    return FALSE;
  }
  std::vector<UINT8> Data;
  UINT8 Chunk[65536];
  size_t Got;
  while ((Got = std::fread(Chunk, 1, sizeof(Chunk), File)) != 0) {
    Data.insert(Data.end(), Chunk, Chunk + Got);
  }
  const BOOLEAN Read = std::ferror(File) == 0;
  const int SavedErrno = errno;
  std::fclose(File);
  if (!Read) {
    errno = SavedErrno != 0 ? SavedErrno : EIO;
    return FALSE;
  }
  Bytes->reset(new UINT8[Data.empty() ? 1 : Data.size()]);
  std::copy(Data.begin(), Data.end(), Bytes->get());
  *Size = Data.size();
  return TRUE;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: orvane-preview FILE.bmp [OUT.ppm|OUT.png]\n");
    return kToolFailure;
  }
  const char *Output = argc == 3 ? argv[2] : nullptr;
  const PREVIEW_FORMAT Format = Output != nullptr ? PreviewFormatFor(Output) : PreviewFormatUnknown;
  if (Output != nullptr && Format == PreviewFormatUnknown) {
    std::fprintf(stderr, "orvane-preview: cannot write %s: the output must end in .ppm or .png\n", Output);
    return kToolFailure;
  }

  std::unique_ptr<UINT8[]> Bytes;
  UINTN Size = 0;
  errno = 0;
  if (!ReadWholeFile(argv[1], &Bytes, &Size)) {
    std::fprintf(stderr, "orvane-preview: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return kToolFailure;
  }

  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  Firmware.Pool.SkipFill = TRUE;  // a refused depth is found only after a buffer of up to 4 GiB is allocated
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;  // the routine allocates
  UINTN BltSize = 0, Height = 0, Width = 0;
  BMP_TRANSLATION_REPORT Report;
  const EFI_STATUS Status =
      TranslateBmpToGopBltEx(Bytes.get(), Size, &Blt, &BltSize, &Height, &Width, BmpConversionAuto, &Report);
  std::printf("%s\n", PreviewFirstLine(Status, Report, Width, Height).c_str());

  int Exit = (int)(UINT32)Status;
  if (!EFI_ERROR(Status)) {
    std::string Error;
    if (Output != nullptr && !WritePreviewImage(Output, Format, Blt, Width, Height, &Error)) {
      std::fprintf(stderr, "orvane-preview: cannot write %s: %s\n", Output, Error.c_str());
      Exit = kToolFailure;
    }
    gBS->FreePool(Blt);
  }
  HostFirmwareUninstall(&Firmware);
  return Exit;
}
