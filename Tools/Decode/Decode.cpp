// The dispatcher: the format's row is told by the file's first bytes
// (FormatTable.h) and the file handed to the row's reader; what our own
// readers decode becomes a vips image like the rest.
#include <new>

#include "FormatTable.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <gio/gio.h>
#include <vips/vips.h>

// What a gzip-compressed file (the table's one wrapper) holds, by the
// signature of its first bytes inflated (gio's zlib, as librsvg itself
// inflates an .svgz).
static PICTURE_FORMAT DecodeInflatedFormat(const UINT8 *Data, UINTN Size) {
  GZlibDecompressor *Inflater = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  std::vector<UINT8> InflatedStart(4096);
  gsize Read = 0, Written = 0;
  const GConverterResult Result =
      g_converter_convert(G_CONVERTER(Inflater), Data, Size, InflatedStart.data(), InflatedStart.size(),
                          G_CONVERTER_NO_FLAGS, &Read, &Written, nullptr);
  g_object_unref(Inflater);
  return Result == G_CONVERTER_ERROR ? PictureFormatUnknown : SignatureOf(InflatedStart.data(), Written);
}

// A vips image over Picture's decoded pixels, which it takes; an opaque
// picture is given as Red, Green, Blue alone, so that the steps after it have
// no alpha to compose.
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

// The file's size: Size, or more when Data is its head alone (Request.File).
static UINT64 DecodeFileSize(UINTN Size, const DECODE_REQUEST &Request) {
  return Request.File != nullptr && Request.File->Size > Size ? Request.File->Size : Size;
}

// Given the file's head alone, a format or layout that is read from memory
// asks for the whole file.
static std::string DecodeWholeFileNeeded(PICTURE_FORMAT Format, DECODED_IMAGE *Result) {
  *Result = {.Format = Format, .WholeFileNeeded = TRUE};
  return "";
}

// Our own readers: uncompressed rows as a lazy image, other layouts decoded
// whole, or for a header only its checks. Given the file's head alone
// (Request.File), only rows are read: anything else, and a header that the
// head does not hold, asks for the whole file.
static std::string DecodeOwn(const UINT8 *Data, UINTN Size, const FORMAT_ROW &Row, const DECODE_REQUEST &Request,
                             DECODED_IMAGE *Result) {
  const UINT64 FileSize = DecodeFileSize(Size, Request);
  const BOOLEAN FirstBytesOnly = Size < FileSize;
  DECODED_PICTURE Picture = {};
  DECODED_PICTURE *Target = Request.HeaderOnly ? nullptr : &Picture;
  DECODE_EMBEDDED Embedded = {};
  const std::string Error = Row.Own(Data, Size, FileSize, Target, &Embedded);
  if (FirstBytesOnly && (!Error.empty() || (!Request.HeaderOnly && !Picture.Rows.Convert))) {
    return DecodeWholeFileNeeded(Row.Format, Result);
  }
  if (!Error.empty()) {
    return Error;
  }
  // A JPEG or PNG inside a bitmap, a PNG inside an icon: in memory, as the file is.
  if (Embedded.Present) {
    DECODE_REQUEST InMemory = Request;
    InMemory.File = nullptr;
    return DecodeWithVips(Data + Embedded.Offset, Embedded.Size, Embedded.Format, InMemory, Result);
  }
  if (Request.HeaderOnly) {
    *Result = {.Format = Row.Format};
    return "";
  }
  if (Picture.Rows.Convert) {
    return DecodeImageOfRows(Data, Size, FirstBytesOnly ? Request.File->Fd : -1, &Picture, Row.Format, Result);
  }
  return DecodeImageOf(&Picture, Row.Format, Result);
}

static std::string Dispatch(const UINT8 *Data, UINTN Size, const DECODE_REQUEST &Request, DECODED_IMAGE *Result) {
  if (DecodeFileSize(Size, Request) == 0) {
    return "the file is empty";
  }
  const FORMAT_ROW *Row = FormatRowFor(Data, Size);
  if (Row == nullptr) {
    return "not a picture this tool reads (none of " + SignatureReadList(" or ") + ")";
  }
  // A wrapper holding a format read goes to that format's reader as it is.
  if (Row->Inflated != PictureFormatUnknown && DecodeInflatedFormat(Data, Size) == Row->Inflated) {
    Row = FormatRowOf(Row->Inflated);
  }
  if (Row->WholeFile && Size < DecodeFileSize(Size, Request)) {
    return DecodeWholeFileNeeded(Row->Format, Result);
  }
  switch (Row->Reader) {
    case FormatReaderOwn:  return DecodeOwn(Data, Size, *Row, Request, Result);
    case FormatReaderVips: return DecodeWithVips(Data, Size, Row->Format, Request, Result);
    case FormatReaderJxl:  return DecodeJxl(Data, Size, Request, Result);
    case FormatReaderNone: break;
  }
  return Row->Refusal;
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
