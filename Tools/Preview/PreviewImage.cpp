#include "PreviewImage.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

// One row as 8-bit R, G, B.
VOID RgbRow(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Row, UINTN Width, std::vector<UINT8> *Rgb) {
  Rgb->resize(Width * 3);
  for (UINTN X = 0; X < Width; X++) {
    (*Rgb)[3 * X]     = Row[X].Red;
    (*Rgb)[3 * X + 1] = Row[X].Green;
    (*Rgb)[3 * X + 2] = Row[X].Blue;
  }
}

BOOLEAN WritePpm(FILE *File, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN Width, UINTN Height) {
  if (std::fprintf(File, "P6\n%llu %llu\n255\n", Width, Height) < 0) {
    return FALSE;
  }
  std::vector<UINT8> Rgb;
  for (UINTN Y = 0; Y < Height; Y++) {
    RgbRow(Blt + Y * Width, Width, &Rgb);
    if (std::fwrite(Rgb.data(), 1, Rgb.size(), File) != Rgb.size()) {
      return FALSE;
    }
  }
  return TRUE;
}

// libpng reports errors by longjmp back to the setjmp below; the row buffer is
// sized before it, so nothing it owns changes in between.
BOOLEAN WritePng(FILE *File, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN Width, UINTN Height,
                 std::string *Error) {
  if (Width > PNG_UINT_31_MAX || Height > PNG_UINT_31_MAX) {
    *Error = "the picture is too large for PNG";
    return FALSE;
  }
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop   Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  if (Info == nullptr) {
    png_destroy_write_struct(&Png, nullptr);
    *Error = "libpng could not start";
    return FALSE;
  }
  std::vector<UINT8> Rgb(Width * 3);
  BOOLEAN Written = FALSE;
  if (setjmp(png_jmpbuf(Png)) == 0) {
    png_init_io(Png, File);
    png_set_IHDR(Png, Info, (png_uint_32)Width, (png_uint_32)Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    for (UINTN Y = 0; Y < Height; Y++) {
      RgbRow(Blt + Y * Width, Width, &Rgb);
      png_write_row(Png, Rgb.data());
    }
    png_write_end(Png, nullptr);
    Written = TRUE;
  } else {
    *Error = "libpng failed to write it";
  }
  png_destroy_write_struct(&Png, &Info);
  return Written;
}

}  // namespace

PREVIEW_FORMAT PreviewFormatFor(const std::string &Path) {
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

BOOLEAN WritePreviewImage(const std::string &Path, PREVIEW_FORMAT Format, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt,
                          UINTN Width, UINTN Height, std::string *Error) {
  FILE *File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) {
    *Error = std::strerror(errno);
    return FALSE;
  }
  // Only a plain file is removed after a failure: never a device such as /dev/full.
  struct stat Metadata;
  const BOOLEAN PlainFile = fstat(fileno(File), &Metadata) == 0 && S_ISREG(Metadata.st_mode);
  BOOLEAN Written = FALSE;
  if (Format == PreviewFormatPpm) {
    Written = WritePpm(File, Blt, Width, Height);
  } else if (Format == PreviewFormatPng) {
    Written = WritePng(File, Blt, Width, Height, Error);
  } else {
    *Error = "unknown picture format";
  }
  if (std::fclose(File) != 0 && Written) {
    Written = FALSE;
  }
  if (!Written) {
    if (Error->empty()) {
      *Error = std::strerror(errno);
    }
    if (PlainFile) {
      std::remove(Path.c_str());  // no half-written picture left behind
    }
  }
  return Written;
}
