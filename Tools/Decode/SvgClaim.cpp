// What an SVG claims, read before libvips renders it. Its size: libvips
// takes it only up to 10,000,000 pixels a side, past that its loader keeps
// its default of 1x1 and draws the picture there, so a drawing claiming
// 1e9 x 1e9 came out as one pixel; when libvips gives 1x1, the size the
// document claims is read from librsvg itself and checked. Its data:
// pictures, which librsvg decodes whole and leaves undrawn when it cannot.
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "DecodeFormats.h"
#include "SvgWalk.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <librsvg/rsvg.h>
#include <vips/vips.h>

namespace {

// The whole SVG: Data[0..Size), or given a file, that file read into Whole.
// FALSE when it cannot be read: libvips reads it on and says what fails.
BOOLEAN SvgWhole(const UINT8 **Data, UINTN *Size, const DECODE_FILE *File, std::vector<UINT8> *Whole) {
  if (File == nullptr) {
    return TRUE;
  }
  Whole->resize(File->Size);
  for (size_t Done = 0; Done < Whole->size();) {
    const ssize_t Got = pread(File->Fd, Whole->data() + Done, Whole->size() - Done, (off_t)Done);
    if (Got <= 0) {
      return FALSE;
    }
    Done += (size_t)Got;
  }
  *Data = Whole->data();
  *Size = Whole->size();
  return TRUE;
}

// Keeps the largest data: picture of those the walk hands over.
BOOLEAN NoteDataPicture(const char *Href, void *Largest) {
  const char *Comma = std::strchr(Href, ',');
  if (!g_str_has_prefix(Href, "data:") || Comma == nullptr || Comma - Href < 12 ||
      std::strncmp(Comma - 7, ";base64", 7) != 0) {
    return TRUE;
  }
  gsize Length = 0;
  guchar *Bytes = g_base64_decode(Comma + 1, &Length);
  const PICTURE_FORMAT Format = SignatureOf(Bytes, Length);
  // The formats the confined renderer's loaders read (Confine/); the header alone.
  VipsImage *Header = Format == PictureFormatPng || Format == PictureFormatJpeg || Format == PictureFormatGif ||
                              Format == PictureFormatWebp
                          ? vips_image_new_from_buffer(Bytes, Length, "", NULL)
                          : nullptr;
  UINT32 *Size = (UINT32 *)Largest;
  if (Header != nullptr && (UINT64)Header->Xsize * Header->Ysize > (UINT64)Size[0] * Size[1]) {
    Size[0] = (UINT32)Header->Xsize, Size[1] = (UINT32)Header->Ysize;
  }
  if (Header != nullptr) {
    g_object_unref(Header);
  }
  vips_error_clear();
  g_free(Bytes);
  return TRUE;
}

}  // namespace

VOID DecodeSvgLargestDataPicture(const UINT8 *Data, UINTN Size, const DECODE_FILE *File, UINT32 *Width,
                                 UINT32 *Height) {
  UINT32 Largest[2] = {0, 0};
  std::vector<UINT8> Whole;
  if (SvgWhole(&Data, &Size, File, &Whole)) {
    DecodeSvgWalkImageLinks(Data, Size, NoteDataPicture, Largest);
  }
  *Width = Largest[0], *Height = Largest[1];
}

std::string DecodeCheckSvgClaim(const UINT8 *Data, UINTN Size, const DECODE_FILE *File) {
  std::vector<UINT8> Whole;
  if (!SvgWhole(&Data, &Size, File, &Whole)) {
    return "";
  }
  RsvgHandle *Handle = rsvg_handle_new_from_data(Data, Size, nullptr);
  if (Handle == nullptr) {
    return "";
  }
  gdouble Width = 0, Height = 0;
  const gboolean Sized = rsvg_handle_get_intrinsic_size_in_pixels(Handle, &Width, &Height);
  g_object_unref(Handle);
  if (!Sized || !std::isfinite(Width) || !std::isfinite(Height)) {
    return "";
  }
  // Past 2^32 a side the claim is over the limit all the same.
  const double Most = 4294967295.0;
  return DecodeCheckSize((UINT64)std::ceil(std::min(std::max(Width, 1.0), Most)),
                         (UINT64)std::ceil(std::min(std::max(Height, 1.0), Most)));
}
