// orvane-prepare's steps: any picture DecodePicture reads in, a bitmap that
// TranslateBmpToGopBlt accepts out.
#ifndef ORVANE_PREPARE_H_
#define ORVANE_PREPARE_H_

#include <functional>
#include <string>

#include "BitmapTranslationInternal.h"
#include "SafeOutput.h"
#include "Signature.h"
#include "Uefi.h"

// The bitmap file as it is written, rows put at their own offsets as they
// come (the file's rows are bottom-up), into the file the caller opened
// (Output->Fd: the temporary file, or for a stream a file in memory the
// caller reads back), so that the picture is never whole in memory.
typedef struct {
  SAFE_OUTPUT    *Output;  // open for writing at any offset
  UINT32          Width;
  UINT32          Height;
  UINT16          BitCount;
  BMP_FILE_LAYOUT Layout;
  // Told as the work goes (either may be empty): the format about to be
  // decoded, then, before any pixel is read, the picture's size and its
  // source's, which may refuse it (a line, or an empty string).
  std::function<VOID(PICTURE_FORMAT Format)> Decoding;
  std::function<std::string(const BMP_FILE_LAYOUT &Layout, UINT16 BitCount, const struct PREPARE_SOURCE &Source)>
      Sized;
  std::string Notice;  // what the picture leaves out, a line each (an SVG's linked pictures not drawn,
                       // a data: picture past the budget), or empty
} PREPARE_BITMAP;

// libvips's workers for the pixels, at most. By default it runs one for each
// processor, but the loaders decode in one thread (a stream is read in
// order) and the steps after them are light: past a few workers the others
// wait, each holding its own buffers for every step (measured:
// Benchmarks/README.md).
#define PREPARE_WORKERS 4

// The picture read, as its header gives it.
struct PREPARE_SOURCE {
  PICTURE_FORMAT Format;
  UINT32         Width;
  UINT32         Height;
  BOOLEAN        ShrunkOnLoad;  // the loader decodes it smaller than its size (DCT scaling, a thumbnail, drawn at the fit)
  UINT32         DataPictureWidth;   // an SVG's largest data: picture, decoded whole by the
  UINT32         DataPictureHeight;  // renderer (0x0: none)
};

typedef struct {
  UINT8   Background[3];  // Red, Green, Blue behind transparent pixels
  UINT32  FitWidth;       // 0: keep the size
  UINT32  FitHeight;
  UINT16  BitCount;       // 24, or 8 for a colour-mapped file
  BOOLEAN NoDither;       // 8 bits, more than 256 colours: nearest colours, no error diffusion
  BOOLEAN StoredColours;  // the stored values as they are: no ICC profile, gamma or CMYK profile applied
  UINT32  Workers;        // libvips's workers for the pixels; 0: PREPARE_WORKERS (fewer when pictures run side by side)
} PREPARE_OPTIONS;

// Size of a Width x Height picture scaled down, aspect kept, to fit in
// FitWidth x FitHeight; never scaled up, never below 1 x 1.
VOID PrepareFitSize(UINT32 Width, UINT32 Height, UINT32 FitWidth, UINT32 FitHeight,
                    UINT32 *NewWidth, UINT32 *NewHeight);

// The file at Path as the bitmap Orvane shows, written to Bitmap->Output:
// decoded (shrunk on load when the options fit it), turned upright, converted
// to sRGB, fitted, composed over the background, for 8 bits reduced to 256
// colours at most, and encoded, a 24-bit (or 8-bit with a full 256-entry
// colour map) uncompressed file with a 40-byte header. Returns an empty
// string, or the line saying why it could not: "cannot read NAME: ...",
// "NAME: reason" (NAME: Path, or "standard input" for "-") or "cannot write
// OUTPUT: ..."; the caller then discards the output.
std::string PrepareDecode(const char *Path, const PREPARE_OPTIONS &Options, PREPARE_BITMAP *Bitmap);

// Adds "NAME: Line" (NAME as PrepareDecode's lines name Path) to
// Bitmap->Notice as a line of its own; an empty Line adds nothing.
VOID PrepareAddNotice(PREPARE_BITMAP *Bitmap, const std::string &Path, const std::string &Line);

// Runs TranslateBmpToGopBlt on the Size bytes of File, which should be a
// Width x Height bitmap, and compares its pixels with the file's own, read
// by the format's offsets. Returns an empty string or what differs.
std::string PrepareVerify(const UINT8 *File, size_t Size, UINT32 Width, UINT32 Height);

#endif  // ORVANE_PREPARE_H_
