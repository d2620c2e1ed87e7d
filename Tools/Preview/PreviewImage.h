// Writing a BLT buffer out as a picture file, for looking at on the host.
#ifndef ORVANE_PREVIEW_IMAGE_H_
#define ORVANE_PREVIEW_IMAGE_H_

#include <string>

#include "Uefi.h"

typedef enum {
  PreviewFormatUnknown,
  PreviewFormatPpm,  // binary P6
  PreviewFormatPng,
} PREVIEW_FORMAT;

// The format named by Path's extension (.ppm or .png, any case).
PREVIEW_FORMAT PreviewFormatFor(const std::string &Path);

// Writes Width x Height pixels, top row first, as Format; the colours are the
// pixels' Red, Green and Blue, Reserved is dropped. On failure returns FALSE
// and says why in *Error.
BOOLEAN WritePreviewImage(const std::string &Path, PREVIEW_FORMAT Format, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt,
                          UINTN Width, UINTN Height, std::string *Error);

#endif  // ORVANE_PREVIEW_IMAGE_H_
