// The orientation a camera records in a JPEG's Exif block (TIFF tag 0x0112),
// and turning a decoded picture upright by it.
#ifndef ORVANE_ORIENTATION_H_
#define ORVANE_ORIENTATION_H_

#include "Decode.h"

// The orientation (1 to 8) in Exif[0..Size), an APP1 segment's payload that
// starts "Exif\0\0". 1, upright, when there is none or it is out of range.
UINT16 ExifOrientation(const UINT8 *Exif, UINTN Size);

// Turns Picture so that it shows upright: mirrors (2, 4), half turns (3),
// quarter turns (6, 8) and both (5, 7), as the TIFF orientation values say.
VOID ApplyOrientation(UINT16 Orientation, DECODED_PICTURE *Picture);

#endif  // ORVANE_ORIENTATION_H_
