/*
 * Turns a canvas, a black screen with a picture placed on it, into a PPM or PNG file, one row at a
 * time. Both writers take their rows from CanvasRow, so the two formats show the same pixels.
 * WritePreviewImage opens the output, runs one writer, then commits, or discards it on the first
 * error. Errors travel as strings, and an empty one means success.
 */
#include "PreviewImage.h"

#include <png.h>

#include <cstdio>
#include <strings.h>
#include <vector>

namespace {

// Row Y of the canvas as 8-bit R, G, B.
VOID CanvasRow(const PREVIEW_CANVAS &Canvas, UINTN Y, std::vector<UINT8> *Rgb) {
  // Black is the default, so rows below the picture and columns beside it need no further work.
  // With Width 4, X 1 and BltWidth 2, bytes 3 to 8 are overwritten and the rest stay 0. X +
  // BltWidth must not exceed Width, which is not checked here.
  Rgb->assign(Canvas.Width * 3, 0);
  if (Canvas.Blt == nullptr || Y >= Canvas.BltHeight) {
    return;
  }
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Row = Canvas.Blt + Y * Canvas.BltWidth;
  UINT8 *Target = Rgb->data() + Canvas.X * 3;
  for (UINTN X = 0; X < Canvas.BltWidth; X++) {
    *Target++ = Row[X].Red;
    *Target++ = Row[X].Green;
    *Target++ = Row[X].Blue;
  }
}

std::string WritePpm(SAFE_OUTPUT *Output, const PREVIEW_CANVAS &Canvas) {
  char Header[64];
  // Two 20-digit sizes make 49 characters at most, so the header fits.
  const int Length = std::snprintf(Header, sizeof(Header), "P6\n%llu %llu\n255\n", Canvas.Width, Canvas.Height);
  std::string Error = SafeOutputWrite(Output, (const UINT8 *)Header, (size_t)Length);
  std::vector<UINT8> Rgb;
  for (UINTN Y = 0; Y < Canvas.Height && Error.empty(); Y++) {
    CanvasRow(Canvas, Y, &Rgb);
    Error = SafeOutputWrite(Output, Rgb.data(), Rgb.size());
  }
  return Error;
}

// libpng hands its bytes to PngWrite and reports errors through PngError,
// both leaving by longjmp back to the setjmp below; the row buffer is sized
// before it, so nothing it owns changes in between.
typedef struct {
  SAFE_OUTPUT *Output;
  std::string  Error;
} PNG_SINK;

void PngWrite(png_structp Png, png_bytep Data, size_t Size) {
  PNG_SINK *Sink = (PNG_SINK *)png_get_io_ptr(Png);
  // Kept in the sink so that WritePng can report the real reason after the jump.
  Sink->Error = SafeOutputWrite(Sink->Output, Data, Size);
  if (!Sink->Error.empty()) {
    png_longjmp(Png, 1);
  }
}

// Must exist: given null, libpng would use its own flush, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

void PngError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }

void PngWarning(png_structp, png_const_charp) {}

std::string WritePng(SAFE_OUTPUT *Output, const PREVIEW_CANVAS &Canvas) {
  if (Canvas.Width > PNG_UINT_31_MAX || Canvas.Height > PNG_UINT_31_MAX) {
    return "cannot write " + Output->Name + ": the picture is too large for PNG";
  }
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop   Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  // Also true when Png itself is null.
  if (Info == nullptr) {
    png_destroy_write_struct(&Png, nullptr);
    return "cannot write " + Output->Name + ": libpng could not start";
  }
  PNG_SINK Sink = {Output, ""};
  std::vector<UINT8> Rgb(Canvas.Width * 3);
  std::string Error;
  if (setjmp(png_jmpbuf(Png)) == 0) {
    png_set_write_fn(Png, &Sink, PngWrite, PngFlush);
    png_set_IHDR(Png, Info, (png_uint_32)Canvas.Width, (png_uint_32)Canvas.Height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    for (UINTN Y = 0; Y < Canvas.Height; Y++) {
      CanvasRow(Canvas, Y, &Rgb);
      png_write_row(Png, Rgb.data());
    }
    png_write_end(Png, nullptr);
  } else {
    Error = !Sink.Error.empty() ? Sink.Error : "cannot write " + Output->Name + ": libpng failed to write it";
  }
  png_destroy_write_struct(&Png, &Info);
  return Error;
}

}  // namespace

PREVIEW_FORMAT PreviewFormatFor(const std::string &Path) {
  if (Path == "-") {
    return PreviewFormatPng;
  }
  // The last dot in the whole path counts: "a.d/out" gives ".d/out", which is unknown.
  const size_t Dot = Path.rfind('.');
  if (Dot == std::string::npos) {
    return PreviewFormatUnknown;
  }
  const char *Extension = Path.c_str() + Dot;
  if (strcasecmp(Extension, ".ppm") == 0) {
    return PreviewFormatPpm;
  }
  if (strcasecmp(Extension, ".png") == 0) {
    return PreviewFormatPng;
  }
  return PreviewFormatUnknown;
}

BOOLEAN WritePreviewImage(SAFE_OUTPUT *Output, PREVIEW_FORMAT Format, const PREVIEW_CANVAS &Canvas,
                          std::string *Error) {
  *Error = SafeOutputOpen(Output);
  if (Error->empty()) {
    *Error = Format == PreviewFormatPpm ? WritePpm(Output, Canvas) : WritePng(Output, Canvas);
  }
  if (Error->empty()) {
    *Error = SafeOutputCommit(Output);
  }
  // Reached after a failed open, write or commit alike.
  if (!Error->empty()) {
    SafeOutputDiscard(Output);
  }
  return Error->empty();
}
