#include "Prepare.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BitmapTranslationInternal.h"
#include "Decode.h"
#include "EfiStatusName.h"
#include "ReadWholeFile.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

// The header is copied as it lies in memory, and the format is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host");

static std::string SizeText(UINT32 Width, UINT32 Height) {
  return std::to_string(Width) + "x" + std::to_string(Height);
}

static std::string TooLargeText(UINT32 Width, UINT32 Height) {
  return "a " + SizeText(Width, Height) +
         " picture is too large for Orvane (its file and its BLT buffer must each stay under 4 GiB)";
}

// Side * Fit / Long, rounded to nearest, without a wider type.
static UINT32 ScaleSide(UINT32 Side, UINT32 Fit, UINT32 Long) {
  UINT64 Product = (UINT64)Side * Fit;
  UINT64 Scaled  = Product / Long;
  if (2 * (Product % Long) >= Long) {
    Scaled++;
  }
  return Scaled == 0 ? 1 : (UINT32)Scaled;
}

// Width x Height scaled, aspect kept, so that it fills FitWidth x FitHeight
// along one side and fits along the other.
static VOID PrepareScaleToFit(UINT32 Width, UINT32 Height, UINT32 FitWidth, UINT32 FitHeight, UINT32 *NewWidth,
                              UINT32 *NewHeight) {
  if ((UINT64)Width * FitHeight >= (UINT64)Height * FitWidth) {
    *NewWidth  = FitWidth;
    *NewHeight = ScaleSide(Height, FitWidth, Width);
  } else {
    *NewWidth  = ScaleSide(Width, FitHeight, Height);
    *NewHeight = FitHeight;
  }
}

VOID PrepareFitSize(UINT32 Width, UINT32 Height, UINT32 FitWidth, UINT32 FitHeight,
                    UINT32 *NewWidth, UINT32 *NewHeight) {
  *NewWidth  = Width;
  *NewHeight = Height;
  if (FitWidth == 0 || FitHeight == 0 || (Width <= FitWidth && Height <= FitHeight)) {
    return;
  }
  PrepareScaleToFit(Width, Height, FitWidth, FitHeight, NewWidth, NewHeight);
}

// A vips image held by one reference, dropped when replaced or at the end.
class PREPARE_IMAGE {
 public:
  PREPARE_IMAGE() = default;
  PREPARE_IMAGE(const PREPARE_IMAGE &) = delete;
  PREPARE_IMAGE &operator=(const PREPARE_IMAGE &) = delete;
  ~PREPARE_IMAGE() { Set(nullptr); }
  VipsImage *Get() const { return Image; }
  VOID Set(VipsImage *Next) {
    if (Image != nullptr) {
      g_object_unref(Image);
    }
    Image = Next;
  }

 private:
  VipsImage *Image = nullptr;
};

// Takes the result of a vips operation that returned Status into Image (by
// address: it is read only after the operation has run).
static BOOLEAN PrepareTake(int Status, VipsImage **Result, PREPARE_IMAGE *Image) {
  if (Status != 0) {
    return FALSE;
  }
  Image->Set(*Result);
  return TRUE;
}

// Orient: turned upright by the Exif orientation the loader found.
static BOOLEAN PrepareOrient(PREPARE_IMAGE *Image) {
  VipsImage *Out = nullptr;
  return vips_image_get_orientation(Image->Get()) == 1 ||
         PrepareTake(vips_autorot(Image->Get(), &Out, NULL), &Out, Image);
}

// CMYK without colour management: R = (255 - C)(255 - K) / 255 rounded, and so on.
static BOOLEAN PrepareCmykAsStored(PREPARE_IMAGE *Image) {
  VipsImage *In = Image->Get(), *Cmy = nullptr, *K = nullptr, *InkFreeCmy = nullptr, *InkFreeK = nullptr,
            *Product = nullptr, *Scaled = nullptr, *Rounded = nullptr, *Rgb = nullptr;
  const BOOLEAN Done = vips_extract_band(In, &Cmy, 0, "n", 3, NULL) == 0 && vips_extract_band(In, &K, 3, NULL) == 0 &&
                       vips_invert(Cmy, &InkFreeCmy, NULL) == 0 && vips_invert(K, &InkFreeK, NULL) == 0 &&
                       vips_multiply(InkFreeCmy, InkFreeK, &Product, NULL) == 0 &&
                       vips_linear1(Product, &Scaled, 1.0 / 255, 0, NULL) == 0 &&
                       vips_round(Scaled, &Rounded, VIPS_OPERATION_ROUND_RINT, NULL) == 0 &&
                       vips_cast(Rounded, &Rgb, VIPS_FORMAT_UCHAR, NULL) == 0;
  for (VipsImage *Step : {Cmy, K, InkFreeCmy, InkFreeK, Product, Scaled, Rounded}) {
    if (Step != nullptr) {
      g_object_unref(Step);
    }
  }
  if (Done) {
    Rgb->Type = VIPS_INTERPRETATION_sRGB;
    Image->Set(Rgb);
  }
  return Done;
}

// Colour: converted to sRGB, the screen's colours, 8 bits a channel. A
// picture's ICC profile (or the one made from PNG's gAMA and cHRM) is
// applied, CMYK without one through libvips's CMYK profile; an untagged
// picture is taken as sRGB. A profile lcms2 cannot use is left out, as
// viewers do. StoredColours keeps the stored values.
static BOOLEAN PrepareColour(PREPARE_IMAGE *Image, BOOLEAN StoredColours) {
  const BOOLEAN Cmyk   = vips_image_get_interpretation(Image->Get()) == VIPS_INTERPRETATION_CMYK;
  const BOOLEAN Tagged = vips_image_get_typeof(Image->Get(), VIPS_META_ICC_NAME) != 0;
  VipsImage *Out = nullptr;
  if (!StoredColours && (Tagged || Cmyk)) {
    if (vips_icc_transform(Image->Get(), &Out, "srgb", "embedded", TRUE, "input_profile", Cmyk ? "cmyk" : "srgb",
                           "intent", VIPS_INTENT_RELATIVE, "depth", 8, NULL) == 0) {
      Image->Set(Out);
    } else {
      vips_error_clear();
    }
  }
  if (vips_image_get_interpretation(Image->Get()) == VIPS_INTERPRETATION_CMYK && !PrepareCmykAsStored(Image)) {
    return FALSE;
  }
  // Already 8-bit sRGB (the most pictures): nothing to convert.
  if (vips_image_get_interpretation(Image->Get()) == VIPS_INTERPRETATION_sRGB &&
      Image->Get()->BandFmt == VIPS_FORMAT_UCHAR && Image->Get()->Bands >= 3) {
    return TRUE;
  }
  if (!PrepareTake(vips_colourspace(Image->Get(), &Out, VIPS_INTERPRETATION_sRGB, NULL), &Out, Image)) {
    return FALSE;
  }
  return Image->Get()->BandFmt == VIPS_FORMAT_UCHAR ||
         PrepareTake(vips_cast_uchar(Image->Get(), &Out, NULL), &Out, Image);
}

// Fit: resampled to Width x Height with Lanczos3, as vipsthumbnail does;
// colours weighted by their alpha, so that transparent pixels lend none.
static BOOLEAN PrepareFit(PREPARE_IMAGE *Image, UINT32 Width, UINT32 Height) {
  VipsImage *In = Image->Get(), *Out = nullptr;
  if ((UINT32)In->Xsize == Width && (UINT32)In->Ysize == Height) {
    return TRUE;
  }
  const BOOLEAN Alpha = vips_image_hasalpha(In);
  const double HorizontalScale = (double)Width / In->Xsize, VerticalScale = (double)Height / In->Ysize;
  if (Alpha && !PrepareTake(vips_premultiply(In, &Out, NULL), &Out, Image)) {
    return FALSE;
  }
  if (!PrepareTake(vips_resize(Image->Get(), &Out, HorizontalScale, "vscale", VerticalScale,
                               "kernel", VIPS_KERNEL_LANCZOS3, NULL),
                   &Out, Image)) {
    return FALSE;
  }
  if (Alpha && !(PrepareTake(vips_unpremultiply(Image->Get(), &Out, NULL), &Out, Image) &&
                 PrepareTake(vips_round(Image->Get(), &Out, VIPS_OPERATION_ROUND_RINT, NULL), &Out, Image) &&
                 PrepareTake(vips_cast_uchar(Image->Get(), &Out, NULL), &Out, Image))) {
    return FALSE;
  }
  // The resampler rounds each side on its own: a pixel more or less is
  // cropped or repeated at the edge.
  In = Image->Get();
  if ((UINT32)In->Xsize != Width || (UINT32)In->Ysize != Height) {
    return PrepareTake(vips_gravity(In, &Out, VIPS_COMPASS_DIRECTION_NORTH_WEST, (int)Width, (int)Height, "extend",
                                    VIPS_EXTEND_COPY, NULL),
                       &Out, Image);
  }
  return TRUE;
}

// Compose: alpha over the background colour, (C * A + B * (255 - A)) / 255
// rounded to nearest, then Red, Green, Blue alone.
static BOOLEAN PrepareCompose(PREPARE_IMAGE *Image, const UINT8 Background[3]) {
  if (!vips_image_hasalpha(Image->Get())) {
    return TRUE;
  }
  const double One[3] = {1, 1, 1}, Share[3] = {1.0 / 255, 1.0 / 255, 1.0 / 255};
  const double Behind[3] = {(double)Background[0], (double)Background[1], (double)Background[2]};
  const double Apart[3]  = {-Behind[0], -Behind[1], -Behind[2]};
  VipsImage *Colour = nullptr, *Alpha = nullptr, *Difference = nullptr, *Weighted = nullptr, *Mixed = nullptr,
            *Rounded = nullptr, *Out = nullptr;
  // (C - B) * A / 255 + B: the same sum, each term exact in floating point.
  const BOOLEAN Done =
      vips_extract_band(Image->Get(), &Colour, 0, "n", 3, NULL) == 0 &&
      vips_extract_band(Image->Get(), &Alpha, 3, NULL) == 0 &&
      vips_linear(Colour, &Difference, One, Apart, 3, NULL) == 0 &&
      vips_multiply(Difference, Alpha, &Weighted, NULL) == 0 &&
      vips_linear(Weighted, &Mixed, Share, Behind, 3, NULL) == 0 &&
      vips_round(Mixed, &Rounded, VIPS_OPERATION_ROUND_RINT, NULL) == 0 &&
      vips_cast(Rounded, &Out, VIPS_FORMAT_UCHAR, NULL) == 0;
  for (VipsImage *Step : {Colour, Alpha, Difference, Weighted, Mixed, Rounded}) {
    if (Step != nullptr) {
      g_object_unref(Step);
    }
  }
  if (Done) {
    Image->Set(Out);
  }
  return Done;
}

// Reduce: at most 256 colours for an 8-bit file. A picture that has no more
// keeps its colours exactly (PrepareEncode maps them); others are quantised by
// libimagequant through libvips's palette PNG writer, dithered unless asked
// not to, and read back.
static std::string PrepareReduceColours(PREPARE_PICTURE *Picture, BOOLEAN NoDither);

typedef struct {
  PREPARE_PICTURE *Picture;
  size_t           Total;
} PREPARE_SINK;

// Rows come in order, top to bottom, a strip at a time, into the room taken
// for them.
static int PrepareTakeRows(VipsRegion *Region, VipsRect *Area, void *Sink) {
  PREPARE_SINK *Into = (PREPARE_SINK *)Sink;
  std::vector<UINT8> &Rgb = Into->Picture->Rgb;
  const size_t RowBytes = (size_t)Area->width * 3;
  if (Rgb.size() + RowBytes * Area->height > Into->Total) {
    vips_error("orvane", "more rows than the picture has");
    return -1;
  }
  try {
    for (int Row = 0; Row < Area->height; Row++) {
      const UINT8 *Line = (const UINT8 *)VIPS_REGION_ADDR(Region, Area->left, Area->top + Row);
      Rgb.insert(Rgb.end(), Line, Line + RowBytes);
    }
  } catch (const std::bad_alloc &) {
    vips_error("orvane", "no memory for the picture");
    return -1;
  }
  return 0;
}

// Decode: the header, the limit, a loader that shrinks on load. The input is
// opened once. A plain file's first bytes tell the format; libvips streams
// its formats from the file and our own readers read uncompressed rows from
// it, so that the file itself need not be in memory; the rest (and standard
// input, a pipe) is read whole into File, which the image then reads. Returns
// an empty string, or the decoder's line; a read that fails sets ReadErrno.
static std::string PrepareOpen(const char *Path, const PREPARE_OPTIONS &Options, std::vector<UINT8> *File,
                               DECODED_IMAGE *Decoded, int *ReadErrno) {
  *ReadErrno = 0;
  const BOOLEAN StandardInput = strcmp(Path, "-") == 0;
  const int Fd = StandardInput ? STDIN_FILENO : open(Path, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    *ReadErrno = errno;
    return "";
  }
  DECODE_REQUEST Request = {Options.FitWidth, Options.FitHeight, FALSE, nullptr};
  std::string Error;
  BOOLEAN Whole = TRUE;
  struct stat Metadata;
  if (!StandardInput && fstat(Fd, &Metadata) == 0 && S_ISREG(Metadata.st_mode)) {
    const DECODE_FILE Source = {Fd, (UINT64)Metadata.st_size};
    if ((*ReadErrno = ReadMore(Fd, DECODE_HEAD_BYTES, File)) == 0) {
      Request.File = &Source;
      Error = DecodePicture(File->data(), File->size(), Request, Decoded);
      Request.File = nullptr;
      Whole = Decoded->WholeFileNeeded;
    }
  }
  if (*ReadErrno == 0 && Whole && (*ReadErrno = ReadMore(Fd, SIZE_MAX, File)) == 0) {
    Error = DecodePicture(File->data(), File->size(), Request, Decoded);
  }
  if (!StandardInput) {
    close(Fd);
  }
  return Error;
}

std::string PrepareDecode(const char *Path, const PREPARE_OPTIONS &Options, PREPARE_PICTURE *Picture) {
  std::vector<UINT8> File;  // what of the file the image reads, kept while it does
  DECODED_IMAGE Decoded;
  int ReadErrno = 0;
  const std::string Prefix = InputName(Path) + ": ";  // the line names the file
  std::string Error = PrepareOpen(Path, Options, &File, &Decoded, &ReadErrno);
  if (ReadErrno != 0) {
    return ReadFailureLine(Path, ReadErrno);
  }
  if (!Error.empty()) {
    return Prefix + Error;
  }
  // A picture decoded whole (run-length encoded rows, ICO, JPEG XL) is done with its file.
  if (Decoded.DataDone) {
    std::vector<UINT8>().swap(File);
  }
  PREPARE_IMAGE Image;
  Image.Set(Decoded.Image);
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
  // The pixels: decoded, converted and resampled as they stream through.
  Picture->Width  = NewWidth;
  Picture->Height = NewHeight;
  Picture->Rgb.clear();
  // The whole picture's room is taken at once but touched only as rows come,
  // so a file whose rows are not there costs no more than what it holds.
  PREPARE_SINK Sink = {Picture, (size_t)NewWidth * NewHeight * 3};
  try {
    Picture->Rgb.reserve(Sink.Total);
  } catch (const std::bad_alloc &) {
    return Prefix + "no memory for a " + SizeText(NewWidth, NewHeight) + " picture";
  }
  if (vips_sink_disc(Image.Get(), PrepareTakeRows, &Sink) != 0 || Picture->Rgb.size() != Sink.Total) {
    std::vector<UINT8>().swap(Picture->Rgb);
    return Prefix + DecodeLibraryError(Decoded.Format);
  }
  Image.Set(nullptr);
  std::vector<UINT8>().swap(File);
  // libvips's threads free their buffers into their own heaps: given back
  // now, they do not add to the peak of the steps that follow.
  malloc_trim(0);
  Error = Options.BitCount == 8 ? PrepareReduceColours(Picture, Options.NoDither) : "";
  return Error.empty() ? Error : Prefix + Error;
}

// Colour-map index of every colour, entries sorted by colour; fails past 256 colours.
static BOOLEAN BuildColorMap(const PREPARE_PICTURE &Picture, std::unordered_map<UINT32, UINT8> *Index) {
  std::vector<UINT32> Colors;
  std::unordered_map<UINT32, UINT8> Seen;
  for (size_t Offset = 0; Offset < Picture.Rgb.size(); Offset += 3) {
    UINT32 Color = (Picture.Rgb[Offset] << 16) | (Picture.Rgb[Offset + 1] << 8) | Picture.Rgb[Offset + 2];
    if (Seen.emplace(Color, 0).second) {
      if (Seen.size() > BmpColorMapEntries(8)) {
        return FALSE;
      }
      Colors.push_back(Color);
    }
  }
  std::sort(Colors.begin(), Colors.end());
  for (size_t Entry = 0; Entry < Colors.size(); Entry++) {
    (*Index)[Colors[Entry]] = (UINT8)Entry;
  }
  return TRUE;
}

static std::string PrepareReduceColours(PREPARE_PICTURE *Picture, BOOLEAN NoDither) {
  std::unordered_map<UINT32, UINT8> Unused;
  if (BuildColorMap(*Picture, &Unused)) {
    return "";
  }
  const size_t Bytes = Picture->Rgb.size();
  VipsImage *Exact = vips_image_new_from_memory(Picture->Rgb.data(), Bytes, (int)Picture->Width,
                                                (int)Picture->Height, 3, VIPS_FORMAT_UCHAR);
  void *Png = nullptr, *Reduced = nullptr;
  size_t PngSize = 0, ReducedSize = 0;
  VipsImage *Back = nullptr;
  if (Exact != nullptr && vips_pngsave_buffer(Exact, &Png, &PngSize, "palette", TRUE, "bitdepth", 8, "dither",
                                              NoDither ? 0.0 : 1.0, "compression", 1, NULL) == 0 &&
      vips_pngload_buffer(Png, PngSize, &Back, NULL) == 0) {
    Reduced = vips_image_write_to_memory(Back, &ReducedSize);
  }
  std::string Error;
  if (Reduced == nullptr || ReducedSize != Bytes || Back->Bands != 3) {
    vips_error_clear();
    Error = "cannot reduce it to 256 colours (libvips's palette writer failed)";
  } else {
    memcpy(Picture->Rgb.data(), Reduced, Bytes);
  }
  for (VipsImage *Image : {Exact, Back}) {
    if (Image != nullptr) {
      g_object_unref(Image);
    }
  }
  g_free(Png);
  g_free(Reduced);
  return Error;
}

std::string PrepareEncode(const PREPARE_PICTURE &Picture, UINT16 BitCount, std::vector<UINT8> *File) {
  std::unordered_map<UINT32, UINT8> ColorIndex;
  if (BitCount == 8 && !BuildColorMap(Picture, &ColorIndex)) {
    return "the picture has more than 256 colours, too many for --depth 8";
  }
  BMP_FILE_LAYOUT Layout;
  if (!BmpFileLayout(Picture.Width, Picture.Height, BitCount, &Layout)) {
    return TooLargeText(Picture.Width, Picture.Height);
  }
  File->assign(Layout.FileSize, 0);

  BMP_IMAGE_HEADER Header = {};
  Header.bfType[0]   = 'B';
  Header.bfType[1]   = 'M';
  Header.bfSize      = Layout.FileSize;
  Header.bfOffBits   = Layout.PixelDataOffset;
  Header.biSize      = 40;
  Header.biWidth     = Picture.Width;
  Header.biHeight    = Picture.Height;
  Header.biPlanes    = 1;
  Header.biBitCount  = BitCount;
  Header.biSizeImage = Layout.PixelDataSize;
  Header.biClrUsed   = Layout.ColorMapEntries;
  memcpy(File->data(), &Header, sizeof(Header));

  UINT8 *Out = File->data();
  for (const auto &[Color, Entry] : ColorIndex) {
    BMP_COLOR_MAP_ENTRY *Map = (BMP_COLOR_MAP_ENTRY *)(Out + sizeof(Header)) + Entry;
    Map->Blue  = Color & 0xFF;
    Map->Green = (Color >> 8) & 0xFF;
    Map->Red   = Color >> 16;
  }
  // Bottom-up: the file's first row is the picture's last.
  for (UINT32 Row = 0; Row < Picture.Height; Row++) {
    const UINT8 *Source = &Picture.Rgb[(size_t)(Picture.Height - 1 - Row) * Picture.Width * 3];
    UINT8 *Target = Out + Layout.PixelDataOffset + (size_t)Row * Layout.RowStride;
    for (UINT32 X = 0; X < Picture.Width; X++, Source += 3) {
      if (BitCount == 8) {
        *Target++ = ColorIndex[(Source[0] << 16) | (Source[1] << 8) | Source[2]];
      } else {
        *Target++ = Source[2];
        *Target++ = Source[1];
        *Target++ = Source[0];
      }
    }
  }
  return "";
}

std::string PrepareVerify(const std::vector<UINT8> &File, const PREPARE_PICTURE &Picture) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Blt((size_t)Picture.Width * Picture.Height);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = Blt.data();
  UINTN BufferSize = Blt.size() * sizeof(Blt[0]);
  UINTN Height = 0, Width = 0;
  EFI_STATUS Status = TranslateBmpToGopBlt(File.data(), File.size(), &Buffer, &BufferSize, &Height, &Width);
  if (EFI_ERROR(Status)) {
    const CHAR8 *Name = EfiStatusName(Status);
    return std::string("TranslateBmpToGopBlt refuses the file written (") + (Name != nullptr ? Name : "?") + ")";
  }
  if (Width != Picture.Width || Height != Picture.Height) {
    return "TranslateBmpToGopBlt reads the file written as " + SizeText(Width, Height);
  }
  for (size_t Index = 0; Index < Blt.size(); Index++) {
    const UINT8 *Meant = &Picture.Rgb[Index * 3];
    if (Blt[Index].Red != Meant[0] || Blt[Index].Green != Meant[1] || Blt[Index].Blue != Meant[2]) {
      return "TranslateBmpToGopBlt reads pixel " + std::to_string(Index % Picture.Width) + "," +
             std::to_string(Index / Picture.Width) + " of the file written differently";
    }
  }
  return "";
}
