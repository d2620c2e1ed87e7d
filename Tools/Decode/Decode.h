// Every picture format orvane-prepare reads, behind one call. The format is
// told from the file's content (Signature.h), never from its name.
#ifndef ORVANE_DECODE_H_
#define ORVANE_DECODE_H_

#include <string>
#include <vector>

#include "Signature.h"
#include "Uefi.h"

typedef struct _VipsImage VipsImage;

// A picture our own readers decode: Red, Green, Blue, Alpha (straight, 255
// opaque) per pixel, 8 bits each, top row first, rows without gaps.
typedef struct {
  UINT32             Width;
  UINT32             Height;
  std::vector<UINT8> Rgba;
} DECODED_PICTURE;

// The largest picture any decoder takes, in pixels (1 GiB as RGBA), checked
// on the header before any pixel is read. The fuzz build sets a smaller one,
// so that inputs stay fast to run.
#ifndef DECODE_MAX_PIXELS
#define DECODE_MAX_PIXELS (1ull << 28)
#endif

typedef struct {
  UINT32  FitWidth;    // the size the picture will be fitted into; 0: its own size.
  UINT32  FitHeight;   // Loaders that can shrink on load (JPEG) or render at a size (WebP, SVG) do.
  BOOLEAN HeaderOnly;  // read and check the header alone: nothing is decoded, no image is made
  const char *Path;    // set: a format libvips reads is streamed from the file there, and Data need
                       // hold only its first bytes (DECODE_SIGNATURE_BYTES); other formats are refused
} DECODE_REQUEST;

// Enough of a file's first bytes for SignatureOf.
#define DECODE_SIGNATURE_BYTES 4096

typedef struct {
  PICTURE_FORMAT Format;
  UINT32         Width;     // the picture's own size, as its header gives it, before any
  UINT32         Height;    // shrinking on load and before it is turned upright
  BOOLEAN        Scalable;  // a drawing (SVG): rendered at any size without loss
  VipsImage     *Image;     // the caller's reference (g_object_unref), or NULL for HeaderOnly
} DECODED_IMAGE;

// TRUE for the formats read from memory, the whole file (our own readers'
// and JPEG XL); libvips streams the others from a file (Request.Path).
BOOLEAN DecodeReadsWhole(PICTURE_FORMAT Format);

// Opens the file Data[0..Size), which must outlive Result->Image (or, with
// Request.Path, the file at Path, read as the image is): the image
// is lazy, and its pixels are decoded as they are read (vips's streaming), so
// a damaged file may still fail then (DecodeLibraryError). Returns an empty
// string, or one line saying why it could not (unknown format, a format not
// read, damaged file, over a limit, no memory).
std::string DecodePicture(const UINT8 *Data, UINTN Size, const DECODE_REQUEST &Request, DECODED_IMAGE *Result);

// The line for a failure of libvips on a picture of Format, from vips's own
// error text (which it clears).
std::string DecodeLibraryError(PICTURE_FORMAT Format);

// Checks a size read from a header against DECODE_MAX_PIXELS (and against a
// zero side). Returns an empty string or the line naming the limit.
std::string DecodeCheckSize(UINT64 Width, UINT64 Height);

// Sizes Picture to Width x Height (both checked with DecodeCheckSize) with
// every pixel transparent black. Returns an empty string, or the line saying
// there is no memory for it.
std::string DecodeAllocate(UINT32 Width, UINT32 Height, DECODED_PICTURE *Picture);

// The line for a file of Format that could not be decoded.
std::string DecodeDamaged(const char *Format, const std::string &Reason);

#endif  // ORVANE_DECODE_H_
