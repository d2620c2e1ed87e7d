// The picture formats by name, and how a file's first bytes tell its format.
// Each format is one row of the format table (FormatTable.h, Signature.cpp):
// its name, its signature, its reader. The dispatcher, the BMP reader (a
// bitmap's own "BM", a JPEG or PNG inside one), the ICO reader and the tools'
// lists of formats all ask the table.
#ifndef ORVANE_SIGNATURE_H_
#define ORVANE_SIGNATURE_H_

#include <string>

#include "Uefi.h"

// A format's identity; what the table says about it does not depend on the
// order of these names or of its rows.
typedef enum {
  PictureFormatUnknown,
  PictureFormatPng,
  PictureFormatJpeg,
  PictureFormatGif,
  PictureFormatWebp,
  PictureFormatTiff,
  PictureFormatHeif,  // HEIC and AVIF: an ISO base media file with an image brand
  PictureFormatJxl,   // JPEG XL, bare codestream or container
  PictureFormatSvg,
  PictureFormatIco,   // ICO and CUR
  PictureFormatBmp,
  PictureFormatPnm,   // "P1" to "P6"
  PictureFormatTga,   // no signature: a header this reader takes
  PictureFormatPdf,   // known, not read: only untrusted loaders take these
  PictureFormatPostScript,
  PictureFormatPhotoshop,
  PictureFormatFits,
  PictureFormatMatlab,
  PictureFormatJpeg2000,
  PictureFormatOpenExr,
  PictureFormatXcf,   // GIMP's own
  PictureFormatGzip,  // gzip-compressed: an SVG drawing (.svgz) is read, told by what it holds
} PICTURE_FORMAT;

// The format Data[0..Size) starts as: the row whose signature it has (no
// two rows' signatures take the same bytes), else a row without a signature
// whose header test takes it (TGA), else Unknown.
PICTURE_FORMAT SignatureOf(const UINT8 *Data, UINTN Size);

// TRUE when Data[0..Size) has Format's signature, whatever else it might be.
BOOLEAN SignatureIs(PICTURE_FORMAT Format, const UINT8 *Data, UINTN Size);

// The format's name as a user knows it ("PNG", "HEIF", "a PDF document"...).
const char *SignatureName(PICTURE_FORMAT Format);

// TRUE for the formats this tool reads; the others are named and refused.
BOOLEAN SignatureIsRead(PICTURE_FORMAT Format);

// The formats read, as a user knows them, in the table's order:
// "PNG, JPEG, ..., PNM" then LastJoin (" or ", ", ") and the last one.
std::string SignatureReadList(const char *LastJoin);

#endif  // ORVANE_SIGNATURE_H_
