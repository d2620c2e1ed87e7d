/*
 * Turns a bitmap's headers into a layout, then takes one of three paths by encoding. An embedded
 * JPEG or PNG is only located, run-length rows are set up for decoding on demand, and uncompressed
 * rows are measured and described. No path converts pixels here: Picture->Rows receives what later
 * reads need. An empty string means no error was found, even where a partial file left the outputs
 * empty.
 */
#include "BmpReader.h"

#include <memory>

#include "BmpHeaders.h"
#include "BmpRle.h"
#include "BmpRows.h"

std::string ReadBmp(const UINT8 *Data, UINTN Size, UINT64 FileSize, DECODED_PICTURE *Picture,
                    DECODE_EMBEDDED *Embedded) {
  *Embedded = DECODE_EMBEDDED();
  BMP_LAYOUT Layout;
  std::string Error = BmpReadHeaders(Data, Size, &Layout);
  if (!Error.empty()) {
    return Error;
  }
  const BOOLEAN Whole = Size == FileSize;
  if (Layout.Encoding == BmpEncodingJpeg || Layout.Encoding == BmpEncodingPng) {
    if (!Whole) {
      return "";
    }
    // biSizeImage when it fits, else all that follows bfOffBits.
    const UINTN Offset = Layout.PixelOffset;
    const UINTN Length = Layout.ImageSize != 0 && Layout.ImageSize <= Layout.PixelBytes ? Layout.ImageSize
                                                                                        : Layout.PixelBytes;
    const UINT8 *Payload = Data + Offset;
    // The payload's signature decides the format, not biCompression: a JPEG stored under value 5
    // is still reported as a JPEG.
    const PICTURE_FORMAT Format = SignatureIs(PictureFormatJpeg, Payload, Length) ? PictureFormatJpeg
                                  : SignatureIs(PictureFormatPng, Payload, Length) ? PictureFormatPng
                                                                                   : PictureFormatUnknown;
    if (Format == PictureFormatUnknown) {
      return "its pixels should be a JPEG or PNG file, but they start with neither";
    }
    *Embedded = {TRUE, Offset, Length, Format};
    return "";
  }
  // Embedded pictures have already returned, so this limit never applies to the dimensions their
  // bitmap header claims.
  Error = DecodeCheckSize(Layout.Width, Layout.Height);
  if (!Error.empty()) {
    return Error;
  }
  switch (Layout.Encoding) {
    case BmpEncodingRle8:
    case BmpEncodingRle4:
    case BmpEncodingRle24: {
      if (Picture == nullptr || !Whole) {
        return "";
      }
      // Decoded a row at a time as the rows are read.
      Error = BmpRleRows(Data, Layout, &Picture->Rows);
      if (!Error.empty()) {
        return Error;
      }
      Picture->Width  = Layout.Width;
      Picture->Height = Layout.Height;
      return "";
    }
    default: {
      // The rows run to the file's end, past what Data holds of it.
      Layout.PixelBytes = FileSize - Layout.PixelOffset;
      UINT32 RowStride;
      // Measured even when Picture is null, so a headers-only call still reports missing rows.
      // With PixelOffset 54 and FileSize 1000, the rows have 946 bytes, however few Data holds.
      Error = BmpMeasureRows(Layout, &RowStride);
      if (Error.empty() && Picture != nullptr) {
        Picture->Width  = Layout.Width;
        Picture->Height = Layout.Height;
        BmpRowsOf(Data, Layout, RowStride, &Picture->Rows);
      }
      return Error;
    }
  }
}

std::string DecodeBmp(const UINT8 *Data, UINTN Size, UINT64 FileSize, DECODED_PICTURE *Picture,
                      DECODE_EMBEDDED *Embedded) {
  const std::string Error = ReadBmp(Data, Size, FileSize, Picture, Embedded);
  return Error.empty() ? "" : DecodeDamaged("BMP", Error);
}
