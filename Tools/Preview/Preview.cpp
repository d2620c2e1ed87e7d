// orvane-preview FILE.bmp [OUT.ppm|OUT.png] | --help: tells on the host whether the
// firmware will show a picture, and why not. The first line of output is
// "Success WIDTHxHEIGHT" or "<status name>: <reason>"; the exit status is the
// translation's status, low 32 bits.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "Decode.h"
#include "HostPool.h"
#include "PreviewImage.h"
#include "PreviewReason.h"
#include "ReadWholeFile.h"

namespace {

const int kToolFailure = 1;  // usage, unreadable file, unwritable output

const char kUsage[] = "usage: orvane-preview FILE.bmp [OUT.ppm|OUT.png]\n";
const char kHelp[] =
    "Runs the firmware's TranslateBmpToGopBlt on FILE.bmp and says whether Orvane.efi will show it.\n"
    "The first line is \"Success WIDTHxHEIGHT\" or the status as the firmware prints it and why.\n"
    "OUT.ppm or OUT.png: also write the converted picture.\n"
    "Exit status: 0 shown; the status's low 32 bits when refused (Unsupported: 3);\n"
    "1 when FILE.bmp cannot be read or OUT cannot be written.\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "%s", kUsage);
    return kToolFailure;
  }
  const char *Output = argc == 3 ? argv[2] : nullptr;
  const PREVIEW_FORMAT Format = Output != nullptr ? PreviewFormatFor(Output) : PreviewFormatUnknown;
  if (Output != nullptr && Format == PreviewFormatUnknown) {
    std::fprintf(stderr, "orvane-preview: cannot write %s: the output must end in .ppm or .png\n", Output);
    return kToolFailure;
  }

  std::vector<UINT8> Data;
  if (const int Errno = ReadWholeFile(argv[1], &Data); Errno != 0) {
    std::fprintf(stderr, "orvane-preview: cannot read %s: %s\n", argv[1], std::strerror(Errno));
    return kToolFailure;
  }
  // The routine gets a block of exactly the file's length, never a null pointer, even for an empty file.
  std::unique_ptr<UINT8[]> Bytes(new UINT8[Data.empty() ? 1 : Data.size()]);
  std::copy(Data.begin(), Data.end(), Bytes.get());
  const UINTN Size = Data.size();
  std::vector<UINT8>().swap(Data);  // one copy of the file is enough

  // Left unfilled: a refused depth is found only after a buffer of up to 4 GiB is allocated.
  EFI_BOOT_SERVICES Pool;
  HostPoolInstall(&Pool);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;  // the routine allocates
  UINTN BltSize = 0, Height = 0, Width = 0;
  BMP_TRANSLATION_REPORT Report;
  const EFI_STATUS Status =
      TranslateBmpToGopBltEx(Bytes.get(), Size, &Blt, &BltSize, &Height, &Width, BmpConversionAuto, &Report);
  // For a refused file, the advice about orvane-prepare: its header alone
  // is read, as orvane-prepare reads it, and nothing decoded.
  PREVIEW_PREPARE Prepare = {argv[1], ""};
  if (Status == EFI_UNSUPPORTED) {
    DECODED_IMAGE Header;
    Prepare.Refusal = DecodePicture(Bytes.get(), Size, {0, 0, TRUE, nullptr}, &Header);
  }
  std::printf("%s\n", PreviewFirstLine(Status, Report, Width, Height, Prepare).c_str());

  int Exit = (int)(UINT32)Status;
  if (!EFI_ERROR(Status)) {
    std::string Error;
    if (Output != nullptr && !WritePreviewImage(Output, Format, Blt, Width, Height, &Error)) {
      std::fprintf(stderr, "orvane-preview: cannot write %s: %s\n", Output, Error.c_str());
      Exit = kToolFailure;
    }
    gBS->FreePool(Blt);
  }
  HostPoolUninstall();
  return Exit;
}
