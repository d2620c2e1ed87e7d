// The decoder of each format, for the dispatcher (DecodePicture). Each takes
// the whole file, checks the size its header claims with DecodeCheckSize
// before it allocates the picture, and returns an empty string or the one
// line saying why it could not decode the file. The dispatcher has seen the
// signature: DecodePnm's "P1" to "P6", DecodeTga's header (DecodeTgaHeaderFits).
#ifndef ORVANE_DECODE_FORMATS_H_
#define ORVANE_DECODE_FORMATS_H_

#include <string>

#include "Decode.h"

std::string DecodePng(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture);   // libspng
std::string DecodeJpeg(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture);  // libjpeg-turbo
std::string DecodeGif(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture);   // giflib
std::string DecodeWebp(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture);  // libwebp
std::string DecodePnm(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture);   // own: P1 to P6
std::string DecodeTga(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture);   // own
// TRUE when Data starts with a TGA header this reader takes (TGA has no
// signature: the dispatcher asks last).
BOOLEAN DecodeTgaHeaderFits(const UINT8 *Data, UINTN Size);

// The line for a file of Format that its library could not decode.
std::string DecodeDamaged(const char *Format, const std::string &Reason);

#endif  // ORVANE_DECODE_FORMATS_H_
