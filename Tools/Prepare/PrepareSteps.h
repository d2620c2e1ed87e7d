// What PrepareDecode's steps share: the image they pass on, the picture kept
// for a colour map, and each step's entry point. Internal to OrvanePrepare.
#ifndef ORVANE_PREPARE_STEPS_H_
#define ORVANE_PREPARE_STEPS_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "Decode.h"
#include "Prepare.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

// The header is copied as it lies in memory, and the format is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host");

inline std::string SizeText(UINT32 Width, UINT32 Height) {
  return std::to_string(Width) + "x" + std::to_string(Height);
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
inline BOOLEAN PrepareTake(int Status, VipsImage **Result, PREPARE_IMAGE *Image) {
  if (Status != 0) {
    return FALSE;
  }
  Image->Set(*Result);
  return TRUE;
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

// Decode (PrepareOpen.cpp): the header, the limit, a loader that shrinks on
// load. The input is opened once. A plain file's first bytes tell the format;
// libvips streams its formats from the file and our own readers read
// uncompressed rows from it, so that the file itself need not be in memory;
// the rest (and standard input, a pipe) is read whole into File, which the
// image then reads. Returns an empty string, or the decoder's line; a read
// that fails sets ReadErrno. PlainFile tells a file that can be opened again
// by its name (an SVG is, for its base) from a pipe.
std::string PrepareOpen(const char *Path, const PREPARE_OPTIONS &Options, const PREPARE_BITMAP &Bitmap,
                        std::vector<UINT8> *File, DECODED_IMAGE *Decoded, int *ReadErrno, BOOLEAN *PlainFile);

// Width x Height scaled, aspect kept, so that it fills FitWidth x FitHeight
// along one side and fits along the other (FitSize.cpp).
VOID PrepareScaleToFit(UINT32 Width, UINT32 Height, UINT32 FitWidth, UINT32 FitHeight, UINT32 *NewWidth,
                       UINT32 *NewHeight);

// The steps on the lazy image, in their order; each FALSE when libvips fails.
BOOLEAN PrepareOrient(PREPARE_IMAGE *Image);
BOOLEAN PrepareColour(PREPARE_IMAGE *Image, BOOLEAN StoredColours);
BOOLEAN PrepareFit(PREPARE_IMAGE *Image, UINT32 Width, UINT32 Height);
BOOLEAN PrepareCompose(PREPARE_IMAGE *Image, const UINT8 Background[3]);

// Encode, first (BitmapWriter.cpp): the file's layout follows from the
// picture's size, told before any pixel is read.
std::string PrepareBegin(PREPARE_BITMAP *Bitmap, UINT32 Width, UINT32 Height, UINT16 BitCount,
                         const BMP_FILE_LAYOUT &Layout, const PREPARE_SOURCE &Source);

// Count rows of the picture from row Top (Red, Green, Blue, their starts
// Stride bytes apart) as the file lays them out, put in one write: bottom-up,
// each padded to 4 bytes, Blue, Green, Red or, given Index, the colour map's
// index of the colour.
std::string PrepareEncodeRows(PREPARE_BITMAP *Bitmap, UINT32 Top, UINT32 Count, const UINT8 *Rgb, size_t Stride,
                              const PREPARE_COLOUR_INDEX *Index, std::vector<UINT8> *Strip);

// Encode, last: the header, and for 8 bits the colour map, once every row is written.
std::string PrepareEncodeHeader(PREPARE_BITMAP *Bitmap, const PREPARE_COLOUR_INDEX &Index);

// The pixels (RowSink.cpp): decoded, converted and resampled as they stream
// through, into the file, or into Picture (8 bits) for its colour map. Prefix
// names the input in the line of a decoding failure.
std::string PreparePixels(VipsImage *Image, const std::string &Prefix, PICTURE_FORMAT Format, UINT32 Workers,
                          PREPARE_BITMAP *Bitmap, PREPARE_PICTURE *Picture);

// Reduce (Quantise.cpp): at most 256 colours for an 8-bit file, and the
// colour map's index of each. A picture that has no more keeps its colours
// exactly; others are quantised by libimagequant through libvips's palette
// PNG writer, dithered unless asked not to, and read back.
std::string PrepareReduceColours(PREPARE_PICTURE *Picture, BOOLEAN NoDither, PREPARE_COLOUR_INDEX *Index);

#endif  // ORVANE_PREPARE_STEPS_H_
