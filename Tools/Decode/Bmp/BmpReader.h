// The project's own reader of Windows and OS/2 bitmaps, for the host tools:
// every header, depth, bit-field layout and RLE variant the format has.
#ifndef ORVANE_BMP_READER_H_
#define ORVANE_BMP_READER_H_

#include "DecodeFormats.h"

// Reads the bitmap whose first bytes are Data[0..Size), of FileSize bytes
// in all (Size when Data is the whole file), reading nothing past Size:
// uncompressed rows, checked against FileSize, into Picture->Rows, to be read
// as they are needed; run-length encoded rows, decoded as they are read;
// for an embedded JPEG or PNG (biCompression 4 or 5), Embedded filled and
// Picture left alone. The
// last two need the whole file: given only its head, they leave Picture and
// Embedded empty. A null Picture reads and checks the headers alone. Returns
// an empty string or one line saying why the file cannot be read.
std::string ReadBmp(const UINT8 *Data, UINTN Size, UINT64 FileSize, DECODED_PICTURE *Picture,
                    DECODE_EMBEDDED *Embedded);

// ReadBmp as the dispatcher's reader of bitmaps: its line says the file is
// a BMP that cannot be decoded (DecodeDamaged).
DECODE_OWN_READER DecodeBmp;

#endif  // ORVANE_BMP_READER_H_
