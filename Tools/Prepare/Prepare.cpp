#include "Prepare.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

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

// The most of a file read whole, or of a stream: what a picture at the pixel
// limit takes uncompressed, 16 bits a channel with alpha, and its headers.
#define PREPARE_INPUT_MAX (DECODE_MAX_PIXELS * 8 + DECODE_HEAD_BYTES)

// Rows a write of the 8-bit file takes at once.
#define PREPARE_STRIP_ROWS 64u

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

// Samples scaled from their format's largest value (65535 at 16 bits) to 255, rounded.
static BOOLEAN PrepareEightBits(PREPARE_IMAGE *Image) {
  VipsImage *Out = nullptr;
  const double Max = vips_image_get_format_max(Image->Get()->BandFmt);
  return PrepareTake(vips_linear1(Image->Get(), &Out, 255 / Max, 0, NULL), &Out, Image) &&
         PrepareTake(vips_round(Image->Get(), &Out, VIPS_OPERATION_ROUND_RINT, NULL), &Out, Image) &&
         PrepareTake(vips_cast_uchar(Image->Get(), &Out, NULL), &Out, Image);
}

// CMYK without colour management: R = (255 - C)(255 - K) / 255 rounded, and
// so on, on 8-bit samples (deeper ones scaled to 8 bits first).
static BOOLEAN PrepareCmykAsStored(PREPARE_IMAGE *Image) {
  if (Image->Get()->BandFmt != VIPS_FORMAT_UCHAR && !PrepareEightBits(Image)) {
    return FALSE;
  }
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

// The picture kept whole for --depth 8, whose colour map needs every pixel:
// Red, Green, Blue per pixel, top row first.
typedef struct {
  UINT32             Width;
  UINT32             Height;
  std::vector<UINT8> Rgb;
} PREPARE_PICTURE;

// Colour-map index of each colour, 0xRRGGBB.
typedef std::unordered_map<UINT32, UINT8> PREPARE_COLOUR_INDEX;

// Reduce: at most 256 colours for an 8-bit file, and the colour map's index
// of each. A picture that has no more keeps its colours exactly; others are
// quantised by libimagequant through libvips's palette PNG writer, dithered
// unless asked not to, and read back.
static std::string PrepareReduceColours(PREPARE_PICTURE *Picture, BOOLEAN NoDither, PREPARE_COLOUR_INDEX *Index);

// Encode, first: the file's layout follows from the picture's size, told
// before any pixel is read.
static std::string PrepareBegin(PREPARE_BITMAP *Bitmap, UINT32 Width, UINT32 Height, UINT16 BitCount,
                                const BMP_FILE_LAYOUT &Layout, const PREPARE_SOURCE &Source) {
  Bitmap->Width    = Width;
  Bitmap->Height   = Height;
  Bitmap->BitCount = BitCount;
  Bitmap->Layout   = Layout;
  return Bitmap->Sized ? Bitmap->Sized(Layout, BitCount, Source) : "";
}

// Size bytes at Offset of the file.
static std::string PreparePut(PREPARE_BITMAP *Bitmap, UINT64 Offset, const UINT8 *Bytes, size_t Size) {
  if (Offset > Bitmap->Layout.FileSize || Size > Bitmap->Layout.FileSize - Offset) {
    return "cannot write " + Bitmap->Output->Name + ": bytes past the end of the bitmap";
  }
  return SafeOutputWriteAt(Bitmap->Output, Offset, Bytes, Size);
}

// Count rows of the picture from row Top (Red, Green, Blue, their starts
// Stride bytes apart) as the file lays them out, put in one write: bottom-up,
// each padded to 4 bytes, Blue, Green, Red or, given Index, the colour map's
// index of the colour.
static std::string PrepareEncodeRows(PREPARE_BITMAP *Bitmap, UINT32 Top, UINT32 Count, const UINT8 *Rgb,
                                     size_t Stride, const PREPARE_COLOUR_INDEX *Index, std::vector<UINT8> *Strip) {
  const size_t RowStride = Bitmap->Layout.RowStride;
  Strip->assign(RowStride * Count, 0);
  for (UINT32 Row = 0; Row < Count; Row++) {
    const UINT8 *Source = Rgb + Row * Stride;
    UINT8 *Target = Strip->data() + (size_t)(Count - 1 - Row) * RowStride;
    if (Index != nullptr) {
      for (UINT32 X = 0; X < Bitmap->Width; X++, Source += 3) {
        *Target++ = Index->at((Source[0] << 16) | (Source[1] << 8) | Source[2]);
      }
      continue;
    }
    for (UINT32 X = 0; X < Bitmap->Width; X++, Source += 3, Target += 3) {
      Target[0] = Source[2];
      Target[1] = Source[1];
      Target[2] = Source[0];
    }
  }
  return PreparePut(Bitmap, Bitmap->Layout.PixelDataOffset + (UINT64)(Bitmap->Height - Top - Count) * RowStride,
                    Strip->data(), Strip->size());
}

// Encode, last: the header, and for 8 bits the colour map, once every row is written.
static std::string PrepareEncodeHeader(PREPARE_BITMAP *Bitmap, const PREPARE_COLOUR_INDEX &Index) {
  const BMP_FILE_LAYOUT &Layout = Bitmap->Layout;
  std::vector<UINT8> Head(Layout.PixelDataOffset, 0);
  BMP_IMAGE_HEADER Header = {};
  Header.bfType[0]   = 'B';
  Header.bfType[1]   = 'M';
  Header.bfSize      = Layout.FileSize;
  Header.bfOffBits   = Layout.PixelDataOffset;
  Header.biSize      = 40;
  Header.biWidth     = Bitmap->Width;
  Header.biHeight    = Bitmap->Height;
  Header.biPlanes    = 1;
  Header.biBitCount  = Bitmap->BitCount;
  Header.biSizeImage = Layout.PixelDataSize;
  Header.biClrUsed   = Layout.ColorMapEntries;
  memcpy(Head.data(), &Header, sizeof(Header));
  for (const auto &[Color, Entry] : Index) {
    BMP_COLOR_MAP_ENTRY *Map = (BMP_COLOR_MAP_ENTRY *)(Head.data() + sizeof(Header)) + Entry;
    Map->Blue  = Color & 0xFF;
    Map->Green = (Color >> 8) & 0xFF;
    Map->Red   = Color >> 16;
  }
  return PreparePut(Bitmap, 0, Head.data(), Head.size());
}

typedef struct {
  PREPARE_BITMAP    *Bitmap;
  PREPARE_PICTURE   *Picture;  // 8 bits: the rows are kept for the colour map; NULL: straight into the file
  UINT32             Done;     // rows so far
  std::vector<UINT8> Strip;    // the rows being written, as the file lays them out
  std::string        WriteError;
} PREPARE_SINK;

// Rows come in order, top to bottom, a strip at a time.
static int PrepareTakeRows(VipsRegion *Region, VipsRect *Area, void *Sink) {
  PREPARE_SINK *Into = (PREPARE_SINK *)Sink;
  const PREPARE_BITMAP *Bitmap = Into->Bitmap;
  if (Area->left != 0 || (UINT32)Area->width != Bitmap->Width || Area->top != (int)Into->Done ||
      (UINT32)Area->height > Bitmap->Height - Into->Done) {
    vips_error("orvane", "rows out of order");
    return -1;
  }
  const UINT8 *Rows = (const UINT8 *)VIPS_REGION_ADDR(Region, 0, Area->top);
  const size_t Stride = VIPS_REGION_LSKIP(Region), RowBytes = (size_t)Area->width * 3;
  try {
    if (Into->Picture != nullptr) {
      for (int Row = 0; Row < Area->height; Row++) {
        Into->Picture->Rgb.insert(Into->Picture->Rgb.end(), Rows + Row * Stride, Rows + Row * Stride + RowBytes);
      }
    } else if (Into->WriteError = PrepareEncodeRows(Into->Bitmap, (UINT32)Area->top, (UINT32)Area->height, Rows,
                                                    Stride, nullptr, &Into->Strip);
               !Into->WriteError.empty()) {
      vips_error("orvane", "%s", Into->WriteError.c_str());
      return -1;
    }
  } catch (const std::bad_alloc &) {
    vips_error("orvane", "no memory for the picture");
    return -1;
  }
  Into->Done += (UINT32)Area->height;
  return 0;
}

// The pixels: decoded, converted and resampled as they stream through, into
// the file, or into Picture (8 bits) for its colour map. Prefix names the
// input in the line of a decoding failure.
static std::string PreparePixels(VipsImage *Image, const std::string &Prefix, PICTURE_FORMAT Format, UINT32 Workers,
                                 PREPARE_BITMAP *Bitmap, PREPARE_PICTURE *Picture) {
  PREPARE_SINK Sink = {Bitmap, Picture, 0, {}, {}};
  try {
    // Taken at once but touched only as rows come, as the file's own room.
    if (Picture != nullptr) {
      Picture->Rgb.reserve((size_t)Picture->Width * Picture->Height * 3);
    }
  } catch (const std::bad_alloc &) {
    return Prefix + "no memory for a " + SizeText(Picture->Width, Picture->Height) + " picture";
  }
  vips_concurrency_set(std::min(vips_concurrency_get(), Workers != 0 ? (int)Workers : PREPARE_WORKERS));
  if (vips_sink_disc(Image, PrepareTakeRows, &Sink) == 0 && Sink.Done == Bitmap->Height) {
    return "";
  }
  if (!Sink.WriteError.empty()) {
    vips_error_clear();
    return Sink.WriteError;
  }
  return Prefix + DecodeLibraryError(Format);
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

// Decode: the header, the limit, a loader that shrinks on load. The input is
// opened once. A plain file's first bytes tell the format; libvips streams
// its formats from the file and our own readers read uncompressed rows from
// it, so that the file itself need not be in memory; the rest (and standard
// input, a pipe) is read whole into File, which the image then reads. Returns
// an empty string, or the decoder's line; a read that fails sets ReadErrno.
// PlainFile tells a file that can be opened again by its name (an SVG is, for
// its base) from a pipe.
static std::string PrepareOpen(const char *Path, const PREPARE_OPTIONS &Options, const PREPARE_BITMAP &Bitmap,
                               std::vector<UINT8> *File, DECODED_IMAGE *Decoded, int *ReadErrno,
                               BOOLEAN *PlainFile) {
  const auto Decode = [&](const DECODE_REQUEST &Request) {
    if (Bitmap.Decoding) {
      Bitmap.Decoding(SignatureOf(File->data(), File->size()));
    }
    return DecodePicture(File->data(), File->size(), Request, Decoded);
  };
  *ReadErrno = 0;
  const BOOLEAN StandardInput = strcmp(Path, "-") == 0;
  const int Fd = StandardInput ? STDIN_FILENO : open(Path, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    *ReadErrno = errno;
    return "";
  }
  struct stat Metadata;
  *PlainFile = !StandardInput && fstat(Fd, &Metadata) == 0 && S_ISREG(Metadata.st_mode);
  DECODE_REQUEST Request = {Options.FitWidth, Options.FitHeight, FALSE, nullptr, *PlainFile ? Path : nullptr};
  std::string Error;
  BOOLEAN Whole = TRUE;
  if (*PlainFile) {
    const DECODE_FILE Source = {Fd, (UINT64)Metadata.st_size};
    if ((*ReadErrno = ReadMore(Fd, DECODE_HEAD_BYTES, File)) == 0) {
      Request.File = &Source;
      Error = Decode(Request);
      Request.File = nullptr;
      Whole = Decoded->WholeFileNeeded;
    }
  } else if ((*ReadErrno = ReadMore(Fd, DECODE_HEAD_BYTES, File)) == 0 &&
             SignatureOf(File->data(), File->size()) == PictureFormatUnknown) {
    // A stream (standard input, a pipe, a device) is told by its first
    // bytes before it is read on: /dev/zero is refused at once.
    Error = Decode(Request);
    Whole = FALSE;
  }
  if (*ReadErrno == 0 && Whole && (*ReadErrno = ReadMore(Fd, PREPARE_INPUT_MAX + 1, File)) == 0) {
    Error = File->size() > PREPARE_INPUT_MAX
                ? "more than " + std::to_string(PREPARE_INPUT_MAX) + " bytes, more than any picture this tool reads takes"
                : Decode(Request);
  }
  if (!StandardInput) {
    close(Fd);
  }
  return Error;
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
  if (Decoded.DataDone) {
    std::vector<UINT8>().swap(File);
  }
  const PREPARE_SOURCE Source = {Decoded.Format, Decoded.Width, Decoded.Height,
                                (UINT32)Decoded.Image->Xsize < Decoded.Width, Decoded.DataPictureWidth,
                                Decoded.DataPictureHeight};
  PREPARE_IMAGE Image;
  Image.Set(Decoded.Image);
  if (Decoded.Format == PictureFormatSvg) {
    const std::string Undrawn = DecodeSvgUndrawnLinks(File.data(), File.size(), PlainFile ? Path : nullptr);
    if (!Undrawn.empty()) {
      Bitmap->Notice += (Bitmap->Notice.empty() ? "" : "\n") + Prefix + Undrawn;
    }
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
  PREPARE_PICTURE Picture = {NewWidth, NewHeight, {}};
  PREPARE_PICTURE *Kept = Options.BitCount == 8 ? &Picture : nullptr;
  if (!(Error = PrepareBegin(Bitmap, NewWidth, NewHeight, Options.BitCount, Layout, Source)).empty()) {
    return Prefix + Error;
  }
  if (!(Error = PreparePixels(Image.Get(), Prefix, Decoded.Format, Options.Workers, Bitmap, Kept)).empty()) {
    return Error;
  }
  Image.Set(nullptr);
  std::vector<UINT8>().swap(File);
  // libvips's threads free their buffers into their own heaps: given back
  // now, they do not add to the peak of the steps that follow.
  malloc_trim(0);
  return PrepareFinish(Bitmap, Kept, Options.NoDither, Prefix);
}

// Colour-map index of every colour, entries sorted by colour; fails past 256 colours.
static BOOLEAN BuildColorMap(const PREPARE_PICTURE &Picture, PREPARE_COLOUR_INDEX *Index) {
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

static std::string PrepareReduceColours(PREPARE_PICTURE *Picture, BOOLEAN NoDither, PREPARE_COLOUR_INDEX *Index) {
  if (BuildColorMap(*Picture, Index)) {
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
    if (!BuildColorMap(*Picture, Index)) {
      Error = "the picture has more than 256 colours, too many for --depth 8";
    }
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

std::string PrepareVerify(const UINT8 *File, size_t Size, UINT32 Width, UINT32 Height) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Blt((size_t)Width * Height);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = Blt.data();
  UINTN BufferSize = Blt.size() * sizeof(Blt[0]);
  UINTN BltHeight = 0, BltWidth = 0;
  EFI_STATUS Status = TranslateBmpToGopBlt((VOID *)File, Size, &Buffer, &BufferSize, &BltHeight, &BltWidth);
  if (EFI_ERROR(Status)) {
    const CHAR8 *Name = EfiStatusName(Status);
    return std::string("TranslateBmpToGopBlt refuses the file written (") + (Name != nullptr ? Name : "?") + ")";
  }
  if (BltWidth != Width || BltHeight != Height) {
    return "TranslateBmpToGopBlt reads the file written as " + SizeText(BltWidth, BltHeight);
  }
  // The file's own pixels, read by the format's offsets from its header:
  // rows bottom-up from bfOffBits, each padded to 4 bytes; Blue, Green, Red,
  // or for 8 bits an index into the colour map after the header.
  BMP_IMAGE_HEADER Header;
  memcpy(&Header, File, sizeof(Header));
  const UINT32 BitCount = Header.biBitCount, Bytes = BitCount / 8;
  const UINT64 MapOffset = 14 + (UINT64)Header.biSize;
  UINT32 Stride = 0;
  if ((BitCount != 8 && BitCount != 24) || BmpRowStride(Width, (UINT16)BitCount, &Stride) != BmpCheckPassed ||
      Header.biCompression != 0 || Header.biHeight != Height || Header.bfOffBits > Size ||
      (UINT64)Stride * Height > Size - Header.bfOffBits ||
      (BitCount == 8 && MapOffset + 4 * 256 > Header.bfOffBits)) {
    return "the file written is not the plain bottom-up bitmap meant";
  }
  for (size_t Index = 0; Index < Blt.size(); Index++) {
    const UINT32 X = (UINT32)(Index % Width), Y = (UINT32)(Index / Width);
    const UINT8 *Stored = File + Header.bfOffBits + (UINT64)(Height - 1 - Y) * Stride + (UINT64)X * Bytes;
    if (BitCount == 8) {
      Stored = File + MapOffset + 4 * (UINT64)*Stored;
    }
    if (Blt[Index].Red != Stored[2] || Blt[Index].Green != Stored[1] || Blt[Index].Blue != Stored[0]) {
      return "TranslateBmpToGopBlt reads pixel " + std::to_string(X) + "," + std::to_string(Y) +
             " of the file written differently";
    }
  }
  return "";
}
