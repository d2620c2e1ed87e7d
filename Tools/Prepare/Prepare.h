// orvane-prepare's steps: any picture DecodePicture reads in, a bitmap that
// TranslateBmpToGopBlt accepts out.
#ifndef ORVANE_PREPARE_H_
#define ORVANE_PREPARE_H_

#include <string>
#include <vector>

#include "Uefi.h"

// A picture as the tool means to write it: Red, Green, Blue per pixel, top row first.
typedef struct {
  UINT32             Width;
  UINT32             Height;
  std::vector<UINT8> Rgb;
} PREPARE_PICTURE;

typedef struct {
  UINT8   Background[3];  // Red, Green, Blue behind transparent pixels
  UINT32  FitWidth;       // 0: keep the size
  UINT32  FitHeight;
  UINT16  BitCount;       // 24, or 8 for a colour-mapped file
  BOOLEAN NoDither;       // 8 bits, more than 256 colours: nearest colours, no error diffusion
  BOOLEAN StoredColours;  // the stored values as they are: no ICC profile, gamma or CMYK profile applied
} PREPARE_OPTIONS;

// Size of a Width x Height picture scaled down, aspect kept, to fit in
// FitWidth x FitHeight; never scaled up, never below 1 x 1.
VOID PrepareFitSize(UINT32 Width, UINT32 Height, UINT32 FitWidth, UINT32 FitHeight,
                    UINT32 *NewWidth, UINT32 *NewHeight);

// The picture of the file at Path as it will be written: decoded (shrunk on
// load when the options fit it), turned upright, converted to sRGB, fitted,
// composed over the background and, for 8 bits, reduced to 256 colours at
// most. Returns an empty string, or the line saying why it could not:
// "cannot read PATH: ..." or "PATH: reason".
std::string PrepareDecode(const char *Path, const PREPARE_OPTIONS &Options, PREPARE_PICTURE *Picture);

// The bitmap file for Picture at BitCount 24 or 8. Returns an empty string or
// the reason it could not (more than 256 colours for 8 bits).
std::string PrepareEncode(const PREPARE_PICTURE &Picture, UINT16 BitCount, std::vector<UINT8> *File);

// Runs TranslateBmpToGopBlt on File and compares its pixels with Picture.
// Returns an empty string or what differs.
std::string PrepareVerify(const std::vector<UINT8> &File, const PREPARE_PICTURE &Picture);

#endif  // ORVANE_PREPARE_H_
