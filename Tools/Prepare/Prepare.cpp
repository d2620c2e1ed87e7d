// PrepareDecode: the steps in their order, each in its own file.
#include "Prepare.h"

#include <algorithm>
#include <vector>

#include <malloc.h>

#include "PrepareSteps.h"
#include "ReadWholeFile.h"

// Rows a write of the 8-bit file takes at once.
#define PREPARE_STRIP_ROWS 64u

static std::string TooLargeText(UINT32 Width, UINT32 Height) {
  return "a " + SizeText(Width, Height) +
         " picture is too large for Orvane (its file and its BLT buffer must each stay under 4 GiB)";
}

// Encode, last: for 8 bits (Picture given) the picture reduced to its colour
// map and its rows written; then the header.
static std::string PrepareFinish(PREPARE_BITMAP *Bitmap, PREPARE_PICTURE *Picture, BOOLEAN NoDither,
                                 const std::string &Prefix) {
  PREPARE_COLOUR_INDEX Index;
  std::string Error;
  if (Picture != nullptr) {
    if (Error = PrepareReduceColours(Picture, NoDither, &Index); !Error.empty()) {
      return Prefix + Error;
    }
    std::vector<UINT8> Strip;
    const size_t Stride = (size_t)Picture->Width * 3;
    for (UINT32 Top = 0; Top < Picture->Height && Error.empty(); Top += PREPARE_STRIP_ROWS) {
      Error = PrepareEncodeRows(Bitmap, Top, std::min(PREPARE_STRIP_ROWS, Picture->Height - Top),
                                &Picture->Rgb[Top * Stride], Stride, &Index, &Strip);
    }
  }
  return Error.empty() ? PrepareEncodeHeader(Bitmap, Index) : Error;
}

VOID PrepareAddNotice(PREPARE_BITMAP *Bitmap, const std::string &Path, const std::string &Line) {
  if (!Line.empty()) {
    Bitmap->Notice += (Bitmap->Notice.empty() ? "" : "\n") + InputName(Path) + ": " + Line;
  }
}

std::string PrepareDecode(const char *Path, const PREPARE_OPTIONS &Options, PREPARE_BITMAP *Bitmap) {
  std::vector<UINT8> File;  // what of the file the image reads, kept while it does
  DECODED_IMAGE Decoded;
  int ReadErrno = 0;
  const std::string Prefix = InputName(Path) + ": ";  // the line names the file
  BOOLEAN PlainFile = FALSE;
  std::string Error = PrepareOpen(Path, Options, *Bitmap, &File, &Decoded, &ReadErrno, &PlainFile);
  if (ReadErrno != 0) {
    return ReadFailureLine(Path, ReadErrno);
  }
  if (!Error.empty()) {
    return Prefix + Error;
  }
  // A picture decoded whole (ICO, JPEG XL, RLE TGA) is done with its file.
  if (Decoded.DataNoLongerNeeded) {
    std::vector<UINT8>().swap(File);
  }
  const PREPARE_SOURCE Source = {.Format            = Decoded.Format,
                                .Width             = Decoded.Width,
                                .Height            = Decoded.Height,
                                .ShrunkOnLoad      = (UINT32)Decoded.Image->Xsize < Decoded.Width,
                                .DataPictureWidth  = Decoded.DataPictureWidth,
                                .DataPictureHeight = Decoded.DataPictureHeight};
  PREPARE_IMAGE Image;
  Image.Set(Decoded.Image);
  if (Decoded.Format == PictureFormatSvg) {
    PrepareAddNotice(Bitmap, Path, DecodeSvgUndrawnLinks(File.data(), File.size(), PlainFile ? Path : nullptr));
  }
  // The sink reads the picture top to bottom, once: said so, libvips's
  // resampler keeps the rows it has made for the next tile instead of making
  // them again for each (seven times the work on a picture decoded whole).
  vips_image_set_int(Image.Get(), VIPS_META_SEQUENTIAL, 1);
  // The size written follows from the picture's own size, upright; a drawing
  // is rendered to fill the fit, larger or smaller.
  UINT32 Width = Decoded.Width, Height = Decoded.Height;
  if (vips_image_get_orientation_swap(Image.Get())) {
    std::swap(Width, Height);
  }
  UINT32 NewWidth, NewHeight;
  if (Decoded.Scalable && Options.FitWidth != 0) {
    PrepareScaleToFit(Width, Height, Options.FitWidth, Options.FitHeight, &NewWidth, &NewHeight);
  } else {
    PrepareFitSize(Width, Height, Options.FitWidth, Options.FitHeight, &NewWidth, &NewHeight);
  }
  // Every stored row takes 4 bytes or more, so a height past INT32_MAX, which
  // other readers would take for a top-down picture, is refused here too.
  BMP_FILE_LAYOUT Layout;
  if (!BmpFileLayout(NewWidth, NewHeight, Options.BitCount, &Layout)) {
    return Prefix + TooLargeText(NewWidth, NewHeight);
  }
  if (!PrepareOrient(&Image) || !PrepareColour(&Image, Options.StoredColours) ||
      !PrepareFit(&Image, NewWidth, NewHeight) || !PrepareCompose(&Image, Options.Background)) {
    return Prefix + DecodeLibraryError(Decoded.Format);
  }
  PREPARE_PICTURE Picture = {.Width = NewWidth, .Height = NewHeight, .Rgb = {}};
  PREPARE_PICTURE *KeptWhole = Options.BitCount == 8 ? &Picture : nullptr;  // for the colour map
  if (!(Error = PrepareBegin(Bitmap, NewWidth, NewHeight, Options.BitCount, Layout, Source)).empty()) {
    return Prefix + Error;
  }
  if (!(Error = PreparePixels(Image.Get(), Prefix, Decoded.Format, Options.Workers, Bitmap, KeptWhole)).empty()) {
    return Error;
  }
  Image.Set(nullptr);
  std::vector<UINT8>().swap(File);
  // libvips's threads free their buffers into their own heaps: given back
  // now, they do not add to the peak of the steps that follow.
  malloc_trim(0);
  return PrepareFinish(Bitmap, KeptWhole, Options.NoDither, Prefix);
}
