// Writing a BLT buffer out as a picture file, for looking at on the host:
// the picture alone, or the whole screen as the firmware leaves it.
#ifndef ORVANE_PREVIEW_IMAGE_H_
#define ORVANE_PREVIEW_IMAGE_H_

#include <string>

#include "SafeOutput.h"
#include "Uefi.h"

typedef enum {
  PreviewFormatUnknown,
  PreviewFormatPpm,  // binary P6
  PreviewFormatPng,
} PREVIEW_FORMAT;

// The format named by Path's extension (.ppm or .png, any case); PNG for "-".
PREVIEW_FORMAT PreviewFormatFor(const std::string &Path);

// Width x Height black pixels with a BltWidth x BltHeight picture on them,
// its top-left corner at column X, row 0 (Blt null: no picture). The picture
// lies within the canvas.
typedef struct {
  UINTN                                Width, Height;
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt;  // top row first
  UINTN                                BltWidth, BltHeight;
  UINTN                                X;
} PREVIEW_CANVAS;

// Writes the canvas to Output as Format, row by row, so a screen's size costs
// no memory; the colours are the pixels' Red, Green and Blue, Reserved is
// dropped. The output is committed, or discarded with the one line in *Error.
BOOLEAN WritePreviewImage(SAFE_OUTPUT *Output, PREVIEW_FORMAT Format, const PREVIEW_CANVAS &Canvas,
                          std::string *Error);

#endif  // ORVANE_PREVIEW_IMAGE_H_
