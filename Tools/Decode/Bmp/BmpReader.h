// The project's own reader of Windows and OS/2 bitmaps, for the host tools:
// every header, depth, bit-field layout and RLE variant the format has.
#ifndef ORVANE_BMP_READER_H_
#define ORVANE_BMP_READER_H_

#include "Decode.h"

// A bitmap whose pixels are a whole JPEG or PNG file (biCompression 4 or 5):
// where that file lies in the bitmap's bytes and which of the two it is (told
// by its own first bytes), for the decoders of those formats.
typedef struct {
  BOOLEAN        Present;
  UINTN          Offset;
  UINTN          Size;
  PICTURE_FORMAT Format;  // PictureFormatJpeg or PictureFormatPng
} BMP_EMBEDDED_PAYLOAD;

// Reads the bitmap Data[0..Size) into Picture, or, for an embedded JPEG or
// PNG, fills Embedded and leaves Picture alone. A null Picture reads and
// checks the headers alone. Returns an empty string or one line saying why the
// file cannot be read.
std::string ReadBmp(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture, BMP_EMBEDDED_PAYLOAD *Embedded);

#endif  // ORVANE_BMP_READER_H_
