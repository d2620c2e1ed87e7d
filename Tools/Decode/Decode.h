// Every picture format orvane-prepare reads, behind one call. The format is
// told from the file's content (Signature.h), never from its name.
#ifndef ORVANE_DECODE_H_
#define ORVANE_DECODE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Signature.h"
#include "Uefi.h"

typedef struct _VipsImage VipsImage;

// Rows our own readers leave in the file (or make from it as they are asked for),
// each read and converted when libvips asks for it: a fit never holds the
// picture at its own size.
typedef struct {
  UINT64  Offset;    // where the first stored row starts in the file
  UINT64  Stride;    // from one stored row to the next
  UINT32  Bytes;     // what a row's pixels take (the last row may lack the rest of Stride)
  BOOLEAN BottomUp;  // the first stored row is the picture's bottom one
  BOOLEAN Alpha;     // the layout can carry alpha; without, the image is Red, Green, Blue alone
  // One stored row (Bytes) to the picture's row of Width RGBA pixels.
  std::function<VOID(const UINT8 *Row, UINT8 *Rgba)> Convert;
  // Set: the stored rows are not in the file as they are but made from it
  // (run-length encoded bitmaps, a byte or three a pixel): fills Values with
  // the Bytes of stored row Row (0 the first stored) from the whole file
  // Data[0..Size), from any thread; FALSE when Data is not the file it read.
  // Offset and Stride are then unused.
  std::function<BOOLEAN(const UINT8 *Data, UINTN Size, UINT32 Row, UINT8 *Values)> Expand;
} DECODE_ROWS;

// A picture our own readers decode: Red, Green, Blue, Alpha (straight, 255
// opaque) per pixel, 8 bits each, top row first, rows without gaps; or, with
// Rows.Convert set, its rows yet to be converted and Rgba empty.
typedef struct {
  UINT32             Width;
  UINT32             Height;
  std::vector<UINT8> Rgba;
  DECODE_ROWS        Rows;
} DECODED_PICTURE;

// A whole picture file inside another (a JPEG or PNG as a bitmap's pixels, a
// PNG as an icon's entry): where it lies in the outer file's bytes and its
// format (told by its own first bytes), for that format's reader.
typedef struct {
  BOOLEAN        Present;
  UINTN          Offset;
  UINTN          Size;
  PICTURE_FORMAT Format;
} DECODE_EMBEDDED;

// The largest picture any decoder takes, in pixels (1 GiB as RGBA), checked
// on the header before any pixel is read. The fuzz build sets a smaller one,
// so that inputs stay fast to run.
#ifndef DECODE_MAX_PIXELS
#define DECODE_MAX_PIXELS (1ull << 28)
#endif

// The most of an input read whole, or of a stream: what a picture at the
// pixel limit takes uncompressed, 16 bits a channel with alpha, and its
// headers.
#define DECODE_INPUT_MAX (DECODE_MAX_PIXELS * 8 + DECODE_HEAD_BYTES)

// A plain file open for reading, which libvips streams from and our own
// readers read rows from (pread) as the image is read.
typedef struct {
  int    Fd;
  UINT64 Size;  // its size when it was opened
} DECODE_FILE;

typedef struct {
  UINT32  FitWidth;    // the size the picture will be fitted into; 0: its own size.
  UINT32  FitHeight;   // Loaders that can shrink on load (JPEG) or render at a size (WebP, SVG) do.
  BOOLEAN HeaderOnly;  // read and check the header alone: nothing is decoded, no image is made
  const DECODE_FILE *File;  // set: Data holds the file's first bytes (DECODE_HEAD_BYTES, or all of a
                            // shorter file), and the image reads the rest from File (see DecodePicture)
  const char *Path;  // the file's own name, when it has one: an SVG given it is read by that name, and the
                     // pictures it links in its folder and below are drawn (librsvg's rule); null: none are
} DECODE_REQUEST;

// The first bytes of a file read before its format is known: its signature
// and, in nearly every file, our own readers' headers and colour maps.
#define DECODE_HEAD_BYTES 65536

typedef struct {
  PICTURE_FORMAT Format;
  UINT32         Width;     // the picture's own size, as its header gives it, before any
  UINT32         Height;    // shrinking on load and before it is turned upright
  BOOLEAN        Scalable;  // a drawing (SVG): rendered at any size without loss
  VipsImage     *Image;     // the caller's reference (g_object_unref), or NULL for HeaderOnly
  BOOLEAN        WholeFileNeeded;  // Request.File: no image and no error; the file is to be
                                   // read whole and given again (see DecodePicture)
  BOOLEAN        DataNoLongerNeeded;  // the image does not read Data: the caller may drop it at once
  UINT32         DataPictureWidth;   // an SVG: its largest data: picture, which the renderer
  UINT32         DataPictureHeight;  // decodes whole (0x0: none)
} DECODED_IMAGE;

// Opens the file Data[0..Size), which must outlive Result->Image: the image
// is lazy, and its pixels are decoded as they are read (vips's streaming), so
// a damaged file may still fail then (DecodeLibraryError). Returns an empty
// string, or one line saying why it could not (unknown format, a format not
// read, damaged file, over a limit, no memory).
// With Request.File, Data holds only the file's first bytes: a format libvips
// reads is streamed from File, and our own readers' uncompressed rows are
// read from it; for every other format or layout (JPEG XL, ICO, compressed
// rows, a picture inside a bitmap, headers past Data) nothing is opened and
// Result->WholeFileNeeded is set. The image keeps descriptors of its own:
// File may be closed once this returns.
std::string DecodePicture(const UINT8 *Data, UINTN Size, const DECODE_REQUEST &Request, DECODED_IMAGE *Result);

// The pictures an SVG links (<image>, <feImage>) that librsvg does not draw,
// in one line ("a linked picture is not drawn: ..."), or an empty string:
// the SVG read from the file SvgPath, its links followed from there, or,
// with SvgPath null (standard input, a pipe), Data[0..Size), which reaches no file.
std::string DecodeSvgUndrawnLinks(const UINT8 *Data, UINTN Size, const char *SvgPath);

// The line for a failure of libvips on a picture of Format, from vips's own
// error text (which it clears).
std::string DecodeLibraryError(PICTURE_FORMAT Format);

// Checks a size read from a header against DECODE_MAX_PIXELS (and against a
// zero side). Returns an empty string or the line naming the limit.
std::string DecodeCheckSize(UINT64 Width, UINT64 Height);

// The line for a Width x Height picture there is no memory for.
std::string DecodeNoMemory(UINT32 Width, UINT32 Height);

// Sizes Picture to Width x Height (both checked with DecodeCheckSize) with
// every pixel transparent black. Returns an empty string, or the line saying
// there is no memory for it.
std::string DecodeAllocate(UINT32 Width, UINT32 Height, DECODED_PICTURE *Picture);

// Converts Picture's Rows, read (or made, Rows.Expand) from Data[0..Size),
// the whole file, into its Rgba (allocated with DecodeAllocate); Rows is
// left empty. Returns an empty string or the line.
std::string DecodeConvertRows(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture);

// The stored row (0 the first stored) holding picture row Y (top first).
inline UINT32 DecodeStoredRow(const DECODE_ROWS &Rows, UINT32 Height, UINT32 Y) {
  return Rows.BottomUp ? Height - 1 - Y : Y;
}

// Where the stored row holding picture row Y starts.
inline UINT64 DecodeRowOffset(const DECODE_ROWS &Rows, UINT32 Height, UINT32 Y) {
  return Rows.Offset + (UINT64)DecodeStoredRow(Rows, Height, Y) * Rows.Stride;
}

// The stored row holding picture row Y in Data[0..Size), the whole file, or
// made from it into Room (Rows.Bytes) for Rows.Expand; null when Data ends
// before the row does.
inline const UINT8 *DecodeRowIn(const DECODE_ROWS &Rows, UINT32 Height, UINT32 Y, const UINT8 *Data, UINTN Size,
                                UINT8 *Room) {
  if (Rows.Expand) {
    return Rows.Expand(Data, Size, DecodeStoredRow(Rows, Height, Y), Room) ? Room : nullptr;
  }
  const UINT64 At = DecodeRowOffset(Rows, Height, Y);
  return At <= Size && Size - At >= Rows.Bytes ? Data + At : nullptr;
}

// What decodes Format, as a line names it when it crashes: "the SVG
// renderer", "the PNG decoder", "the decoder" before the format is known.
std::string DecodeWorkerName(PICTURE_FORMAT Format);

// The line for a file of Format that could not be decoded.
std::string DecodeDamaged(const char *Format, const std::string &Reason);

#endif  // ORVANE_DECODE_H_
