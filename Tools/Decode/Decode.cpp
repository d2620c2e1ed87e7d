// The dispatcher: the format is told by the file's first bytes (Signature.h)
// and the file handed to its decoder; what our own readers decode becomes a
// vips image like the rest.
#include <new>

#include "BmpReader.h"
#include "DecodeFormats.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

// A vips image over Picture's pixels, which it takes; an opaque picture is
// given as Red, Green, Blue alone, so that the steps after it have no alpha
// to compose.
static std::string DecodeImageOf(DECODED_PICTURE *Picture, PICTURE_FORMAT Format, DECODED_IMAGE *Result) {
  auto *Pixels = new std::vector<UINT8>(std::move(Picture->Rgba));
  BOOLEAN Opaque = TRUE;
  for (size_t Alpha = 3; Alpha < Pixels->size() && Opaque; Alpha += 4) {
    Opaque = (*Pixels)[Alpha] == 255;
  }
  std::string Error = DecodeImageOfPixels(Pixels, Picture->Width, Picture->Height, 4, VIPS_FORMAT_UCHAR,
                                          VIPS_INTERPRETATION_sRGB, Format, Result);
  VipsImage *Colours = nullptr;
  if (Error.empty() && Opaque && vips_extract_band(Result->Image, &Colours, 0, "n", 3, NULL) == 0) {
    g_object_unref(Result->Image);
    Result->Image = Colours;
  }
  return Error;
}

// Our own readers: the whole picture, or for a header only its checks.
static std::string DecodeOwn(const UINT8 *Data, UINTN Size, PICTURE_FORMAT Format, const DECODE_REQUEST &Request,
                             DECODED_IMAGE *Result) {
  DECODED_PICTURE Picture = {};
  DECODED_PICTURE *Target = Request.HeaderOnly ? nullptr : &Picture;
  std::string Error;
  UINTN PngOffset = 0, PngSize = 0;
  BMP_EMBEDDED_PAYLOAD Embedded = {};
  switch (Format) {
    case PictureFormatPnm: Error = DecodePnm(Data, Size, Target); break;
    case PictureFormatTga: Error = DecodeTga(Data, Size, Target); break;
    case PictureFormatIco: Error = DecodeIco(Data, Size, Target, &PngOffset, &PngSize); break;
    default:
      Error = ReadBmp(Data, Size, Target, &Embedded);
      Error = Error.empty() ? "" : DecodeDamaged("BMP", Error);
      break;
  }
  if (!Error.empty()) {
    return Error;
  }
  // A JPEG or PNG inside a bitmap, a PNG inside an icon: in memory, as the file is.
  if (Embedded.Present) {
    return DecodeWithVips(Data + Embedded.Offset, Embedded.Size, Embedded.Format, Request, Result);
  }
  if (PngSize != 0) {
    return DecodeWithVips(Data + PngOffset, PngSize, PictureFormatPng, Request, Result);
  }
  if (Request.HeaderOnly) {
    *Result = {Format, 0, 0, FALSE, nullptr};
    return "";
  }
  return DecodeImageOf(&Picture, Format, Result);
}

BOOLEAN DecodeReadsWhole(PICTURE_FORMAT Format) {
  switch (Format) {
    case PictureFormatBmp:
    case PictureFormatPnm:
    case PictureFormatTga:
    case PictureFormatIco:
    case PictureFormatJxl:
      return TRUE;
    default:
      return FALSE;
  }
}

static std::string Dispatch(const UINT8 *Data, UINTN Size, const DECODE_REQUEST &Request, DECODED_IMAGE *Result) {
  const PICTURE_FORMAT Format = SignatureOf(Data, Size);
  if (DecodeReadsWhole(Format)) {
    if (Request.Path != nullptr) {
      return std::string("it is ") + SignatureName(Format) + ", which must be read from memory";
    }
    return Format == PictureFormatJxl ? DecodeJxl(Data, Size, Request, Result)
                                      : DecodeOwn(Data, Size, Format, Request, Result);
  }
  if (Format == PictureFormatUnknown) {
    return "not a picture this tool reads (none of PNG, JPEG, GIF, WebP, TIFF, HEIC, AVIF, JPEG XL, SVG, ICO, "
           "BMP, PNM or TGA)";
  }
  if (!SignatureIsRead(Format)) {
    return std::string("it is ") + SignatureName(Format) +
           ", which this tool does not read (only loaders not made for files from anywhere take it)";
  }
  return DecodeWithVips(Data, Size, Format, Request, Result);
}

std::string DecodePicture(const UINT8 *Data, UINTN Size, const DECODE_REQUEST &Request, DECODED_IMAGE *Result) {
  *Result = {};
  std::string Error;
  // The picture's own buffer is DecodeAllocate's to refuse; this is for the
  // smaller containers past it.
  try {
    Error = Dispatch(Data, Size, Request, Result);
  } catch (const std::bad_alloc &) {
    Error = "no memory left to decode it";
  }
  if (!Error.empty() && Result->Image != nullptr) {
    g_object_unref(Result->Image);
  }
  if (!Error.empty()) {
    *Result = {};
  }
  return Error;
}
