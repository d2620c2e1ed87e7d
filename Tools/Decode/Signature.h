// The one home of the picture formats' signatures: the dispatcher, the BMP
// reader (a JPEG or PNG inside a bitmap) and orvane-preview's advice all tell
// a format here, from the file's first bytes.
#ifndef ORVANE_SIGNATURE_H_
#define ORVANE_SIGNATURE_H_

#include "Uefi.h"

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

// The format Data[0..Size) starts as. TGA, which has no signature, is tried last.
PICTURE_FORMAT SignatureOf(const UINT8 *Data, UINTN Size);

// The format's name as a user knows it ("PNG", "HEIF", ...).
const char *SignatureName(PICTURE_FORMAT Format);

// TRUE for the formats this tool reads; the others are named and refused.
BOOLEAN SignatureIsRead(PICTURE_FORMAT Format);

// For a format not read, the line that refuses it in plain words and says
// what to do ("PDF documents are not read: export the page as PNG").
const char *SignatureRefusal(PICTURE_FORMAT Format);

#endif  // ORVANE_SIGNATURE_H_
