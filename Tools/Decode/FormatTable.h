// The format table: one row per picture format, saying how a file of it is
// told (its signature) and who reads it (one of our own readers, libvips with
// its loader and shrink-on-load option, or libjxl), whether it must be in
// memory whole, and how much of a stream it needs. SignatureOf, the dispatcher (Decode.cpp), the libvips loader
// (VipsLoad.cpp) and the tools' lists of formats walk it; the rows are in
// Signature.cpp. Adding a format: its reader, its name in PICTURE_FORMAT and
// its row.
#ifndef ORVANE_FORMAT_TABLE_H_
#define ORVANE_FORMAT_TABLE_H_

#include "DecodeFormats.h"

typedef enum {
  FormatReaderNone,  // known and named, not read: refused in one line
  FormatReaderOwn,   // one of our own readers (Own)
  FormatReaderVips,  // libvips, through VipsLoader (VipsLoad.cpp)
  FormatReaderJxl,   // libjxl (Jxl.cpp)
} FORMAT_READER;

// How libvips's loader makes the picture smaller on load, to fit the size
// asked (VipsLoad.cpp does the arithmetic).
typedef enum {
  VipsShrinkNone,
  VipsShrinkDct,        // "shrink": the JPEG decoder's DCT scaling by 2, 4 or 8
  VipsShrinkScale,      // "scale": decoded at the size asked, never larger (libwebp)
  VipsShrinkRender,     // "scale": a drawing rendered at the size asked, larger too (librsvg)
  VipsShrinkThumbnail,  // "thumbnail": the file's embedded thumbnail, where it serves (libheif)
} VIPS_SHRINK;

// How far a stream (standard input, a pipe) of a format is read, told by
// the format's StreamLength from the bytes read so far.
typedef enum {
  StreamLengthTold,    // Bytes: the file's whole length; what follows is not read
  StreamLengthMore,    // Bytes (more than those read): what must be read before it can tell
  StreamLengthUntold,  // the format does not say: read to DECODE_INPUT_MAX
} STREAM_LENGTH_STATE;

typedef struct {
  STREAM_LENGTH_STATE State;
  UINT64              Bytes;
  UINT64              Walked;  // where a walk of the file's parts stands (PNG's chunks): 0 at first, kept between calls
} STREAM_LENGTH;

// A format's rule (StreamLength.cpp): from the bytes Data[0..Size) read so
// far, Length; an empty string, or the line refusing a header whose claim is
// past the pixel limit.
typedef std::string STREAM_LENGTH_RULE(const UINT8 *Data, UINTN Size, STREAM_LENGTH *Length);
STREAM_LENGTH_RULE BmpStreamLength, TgaStreamLength, PnmStreamLength, IcoStreamLength, PngStreamLength,
    WebpStreamLength;

typedef struct {
  PICTURE_FORMAT Format;
  const char    *Name;     // as a user knows it: "PNG", "a PDF document"
  const char    *Listed;   // in the lists of formats read, when not Name ("HEIC, AVIF")
  // The signature test on the file's first bytes (it reads none past Size).
  BOOLEAN (*Matches)(const UINT8 *Data, UINTN Size);
  BOOLEAN        NoSignature;  // Matches is a header test, asked only when no signature matched (TGA)
  FORMAT_READER  Reader;
  DECODE_OWN_READER *Own;   // FormatReaderOwn
  const char    *VipsLoader;  // FormatReaderVips: "pngload"; "_buffer" or "_source" follows
  VIPS_SHRINK    Shrink;      // FormatReaderVips
  // FormatReaderVips: a check or setting the loader lacks, made on the file
  // before it runs (an empty string, or the line), or null.
  std::string (*VipsCheck)(const UINT8 *Data, UINTN Size, const DECODE_FILE *File);
  // FormatReaderVips: read by the file's name when it has one
  // (DECODE_REQUEST.Path), so that the pictures it links beside it are drawn
  // (SVG: librsvg's rule, SvgLinks.cpp).
  BOOLEAN        VipsByName;
  BOOLEAN        WholeFile;   // read from memory whole: given a file's head, the whole file is asked for
  // How much of a stream the format needs. Null: read to DECODE_INPUT_MAX.
  STREAM_LENGTH_RULE *StreamLength;
  // A compressed wrapper (gzip): when its first bytes, inflated, have this
  // format's signature, the file is read as that format, given as it is
  // (librsvg inflates an .svgz itself). PictureFormatUnknown: none.
  PICTURE_FORMAT Inflated;
  // FormatReaderNone, and a wrapper holding no format read: the line that
  // refuses it in plain words and says what to do.
  const char    *Refusal;
} FORMAT_ROW;

// Every row (Count of them), for what lists the formats and for tests.
const FORMAT_ROW *FormatRows(UINTN *Count);

// Format's row, or null for PictureFormatUnknown.
const FORMAT_ROW *FormatRowOf(PICTURE_FORMAT Format);

// The row of the format Data[0..Size) starts as (SignatureOf), or null.
const FORMAT_ROW *FormatRowFor(const UINT8 *Data, UINTN Size);

#endif  // ORVANE_FORMAT_TABLE_H_
