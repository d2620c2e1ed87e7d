// Every picture format orvane-prepare reads, behind one call. The format is
// told from the file's content, never from its name.
#ifndef ORVANE_DECODE_H_
#define ORVANE_DECODE_H_

#include <string>
#include <vector>

#include "Uefi.h"

// A decoded picture: Red, Green, Blue, Alpha (straight, 255 opaque) per pixel,
// 8 bits each, top row first, rows without gaps.
typedef struct {
  UINT32             Width;
  UINT32             Height;
  std::vector<UINT8> Rgba;
} DECODED_PICTURE;

// The largest picture any decoder allocates for, in pixels (1 GiB as RGBA).
// A header that claims more is refused before the pixel buffer exists. The
// fuzz build sets a smaller one, so that inputs stay fast to run.
#ifndef DECODE_MAX_PIXELS
#define DECODE_MAX_PIXELS (1ull << 28)
#endif

// Decodes the file Data[0..Size) into Picture. Returns an empty string, or one
// line saying why it could not (unknown format, damaged file, over a limit,
// no memory).
std::string DecodePicture(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture);

// Checks a size read from a header against DECODE_MAX_PIXELS (and against a
// zero side). Returns an empty string or the line naming the limit.
std::string DecodeCheckSize(UINT64 Width, UINT64 Height);

// Sizes Picture to Width x Height (both checked with DecodeCheckSize) with
// every pixel transparent black. Returns an empty string, or the line saying
// there is no memory for it.
std::string DecodeAllocate(UINT32 Width, UINT32 Height, DECODED_PICTURE *Picture);

#endif  // ORVANE_DECODE_H_
