/*
 * Runs the BMP translation once by a chosen route and gathers status, sizes, report and pixels
 * into one value. The overloads of Translated build on each other: bytes are first copied into an
 * exact block, then TranslateByRoute picks the entry, and on success the pixels are copied out.
 */
#include "Translated.h"

#include "HostFirmware.h"

std::string TranslationRouteName(const TRANSLATION_ROUTE &Route) {
  return Route.Public ? "Public" : BmpConversionPathName(Route.Path);
}

void PrintTo(const TRANSLATION_ROUTE &Route, std::ostream *Stream) { *Stream << TranslationRouteName(Route); }

EFI_STATUS TranslateByRoute(const TRANSLATION_ROUTE &Route, const VOID *BmpData, UINTN BmpDataSize,
                            EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize, UINTN *Height,
                            UINTN *Width, BMP_TRANSLATION_REPORT *Report) {
  // The public entry takes neither a path nor a report, so Route.Path is ignored and Report stays
  // as the caller left it.
  if (Route.Public) {
    return TranslateBmpToGopBlt(BmpData, BmpDataSize, BltBuffer, BltBufferSize, Height, Width);
  }
  return TranslateBmpToGopBltEx(BmpData, BmpDataSize, BltBuffer, BltBufferSize, Height, Width, Route.Path, Report);
}

TRANSLATED Translated(const EXACT_BLOCK &File, const TRANSLATION_ROUTE &Route, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                      UINTN BufferSize) {
  TRANSLATED Result;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = Buffer;
  Result.BltBufferSize = BufferSize;
  Result.Status = TranslateByRoute(Route, File.Bytes.get(), File.Size, &Blt, &Result.BltBufferSize, &Result.Height,
                                   &Result.Width, &Result.Report);
  if (Result.Status == EFI_SUCCESS) {
    Result.Blt.assign(Blt, Blt + Result.Width * Result.Height);
    if (Buffer == nullptr) {
      gBS->FreePool(Blt);
    }
  }
  return Result;
}

TRANSLATED Translated(const std::vector<UINT8> &Bytes, const TRANSLATION_ROUTE &Route) {
  return Translated(ExactBlockFrom(Bytes), Route);
}

TRANSLATED TranslatedOnHost(const std::vector<UINT8> &Bytes, const TRANSLATION_ROUTE &Route) {
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  // The firmware must stay installed through this call, which frees the routine's buffer through
  // gBS. The result holds copied pixels, so it outlives the uninstall.
  TRANSLATED Result = Translated(Bytes, Route);
  HostFirmwareUninstall(&Firmware);
  return Result;
}
