// One call of the routine as a test makes it, and what the call left: every
// suite and the fuzz target run the routine through these.
#ifndef ORVANE_TESTS_TRANSLATED_H_
#define ORVANE_TESTS_TRANSLATED_H_

#include <ostream>
#include <string>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "ExactBlock.h"

// Which entry runs: TranslateBmpToGopBlt itself (Path stays Auto), or the Ex
// form on Path, which also reports its checks.
typedef struct TRANSLATION_ROUTE {
  BOOLEAN             Public = FALSE;
  BMP_CONVERSION_PATH Path   = BmpConversionAuto;
} TRANSLATION_ROUTE;

// "Public", or the path's name: test names and failure messages.
std::string TranslationRouteName(const TRANSLATION_ROUTE &Route);
void PrintTo(const TRANSLATION_ROUTE &Route, std::ostream *Stream);

// The routine by Route with the arguments as given, any of them null. Report
// is filled only by the Ex form (and may be null).
EFI_STATUS TranslateByRoute(const TRANSLATION_ROUTE &Route, const VOID *BmpData, UINTN BmpDataSize,
                            EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize, UINTN *Height,
                            UINTN *Width, BMP_TRANSLATION_REPORT *Report);

// What one call returned, its pixels copied out.
typedef struct TRANSLATED {
  EFI_STATUS             Status = EFI_SUCCESS;
  BMP_TRANSLATION_REPORT Report = {};  // the Ex form's account; zero through the public entry
  UINTN                  Width = 0, Height = 0, BltBufferSize = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Blt;  // Width x Height pixels, top row first, when it succeeded
} TRANSLATED;

// The routine on File into its own buffer from the installed firmware's pool
// (gBS), which is freed once its pixels are copied; or into the caller's
// Buffer of BufferSize bytes, when given, which stays the caller's.
TRANSLATED Translated(const EXACT_BLOCK &File, const TRANSLATION_ROUTE &Route = {},
                      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = nullptr, UINTN BufferSize = 0);

// The same on a block of exactly the bytes' length.
TRANSLATED Translated(const std::vector<UINT8> &Bytes, const TRANSLATION_ROUTE &Route = {});

// The same with the stand-in firmware installed around the call.
TRANSLATED TranslatedOnHost(const std::vector<UINT8> &Bytes, const TRANSLATION_ROUTE &Route = {});

#endif  // ORVANE_TESTS_TRANSLATED_H_
