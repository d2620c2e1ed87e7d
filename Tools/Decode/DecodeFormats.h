// The decoders, for the dispatcher (DecodePicture), each given the whole
// file whose signature the dispatcher saw. Each checks the size its header
// claims with DecodeCheckSize before any pixel is read and returns an empty
// string or the one line saying why it could not decode the file. Our own
// readers take a null Picture for the header's checks alone.
#ifndef ORVANE_DECODE_FORMATS_H_
#define ORVANE_DECODE_FORMATS_H_

#include <string>

#include "Decode.h"

// libvips, with the loader made for the format (PNG, JPEG, GIF, WebP, TIFF,
// HEIF, SVG), reading Data or, with Request.File, streaming that file:
// Result gets the lazy image, or only the header's facts for
// Request.HeaderOnly.
// Starts libvips once per process (VipsLoad.cpp); FALSE when it cannot start.
BOOLEAN DecodeStartVips();

std::string DecodeWithVips(const UINT8 *Data, UINTN Size, PICTURE_FORMAT Format, const DECODE_REQUEST &Request,
                           DECODED_IMAGE *Result);

// JPEG XL through libjxl: the whole file, which must be all there.
std::string DecodeJxl(const UINT8 *Data, UINTN Size, const DECODE_REQUEST &Request, DECODED_IMAGE *Result);

// A vips image of Format over Pixels (Width x Height, Bands of BandFormat,
// rows without gaps), which it takes (deleted with it, or at once on a
// failure). BandFormat and Interpretation are vips's VipsBandFormat and
// VipsInterpretation.
std::string DecodeImageOfPixels(std::vector<UINT8> *Pixels, UINT32 Width, UINT32 Height, int Bands, int BandFormat,
                                int Interpretation, PICTURE_FORMAT Format, DECODED_IMAGE *Result);

// A vips image of Width x Height pixels (Bands of BandFormat, rows without
// gaps) held in memory of its own and left as allocated, not cleared, for a
// decoder that writes every byte (VIPS_IMAGE_ADDR); NULL when there is no
// memory for it.
VipsImage *DecodeNewPixelImage(UINT32 Width, UINT32 Height, int Bands, int BandFormat, int Interpretation);

// A lazy vips image of Format over Picture's Rows (which it takes), read
// from Data[0..Size), the whole file, or with Fd (not -1) from that file,
// through a descriptor of its own. Red, Green, Blue, and Alpha when the rows
// can carry it.
std::string DecodeImageOfRows(const UINT8 *Data, UINTN Size, int Fd, DECODED_PICTURE *Picture, PICTURE_FORMAT Format,
                              DECODED_IMAGE *Result);

// Our own readers (the table's FormatReaderOwn rows) take Data[0..Size),
// the first bytes of a file of FileSize bytes (Size when Data is the whole
// file), and read nothing past Size. Uncompressed rows, checked against
// FileSize, are given as Picture->Rows, to be read as the image is; other
// layouts are decoded into Picture->Rgba when Data is the whole file, else
// Picture is left empty (the file is to be read whole). A whole picture file
// inside (Embedded) is left to its own format's reader. A null Picture: the
// header's checks alone. Returns an empty string or the one line.
typedef std::string DECODE_OWN_READER(const UINT8 *Data, UINTN Size, UINT64 FileSize, DECODED_PICTURE *Picture,
                                      DECODE_EMBEDDED *Embedded);

// An icon's directory: 6 bytes, then an entry of 16 bytes for each picture.
#define ICO_DIRECTORY_SIZE 6
#define ICO_ENTRY_SIZE     16

DECODE_OWN_READER DecodePnm;  // P1 to P6
DECODE_OWN_READER DecodeTga;
// ICO and CUR, the whole file: the largest entry, a bitmap (decoded into
// Picture->Rgba) or a PNG file (Embedded).
DECODE_OWN_READER DecodeIco;
// Bitmaps: DecodeBmp (Bmp/BmpReader.h).

// A PNG field: 32 bits, most significant byte first.
inline UINT32 PngUint32(const UINT8 *Bytes) {
  return ((UINT32)Bytes[0] << 24) | ((UINT32)Bytes[1] << 16) | ((UINT32)Bytes[2] << 8) | Bytes[3];
}

// Checks and settings a loader lacks, made on the file before libvips's
// loader runs (the format table's VipsCheck): an empty string, or the line.
// JPEG: libjpeg's memory for a progressive file capped by the file's size.
std::string DecodeCapJpegMemory(const UINT8 *Data, UINTN Size, const DECODE_FILE *File);

// An empty string when every chunk of the PNG Data[0..Size) (or, given a
// file, of that file) lies inside the file, else the line for the first
// that does not; checked before libpng, which takes the room a chunk claims.
std::string DecodeCheckPngChunks(const UINT8 *Data, UINTN Size, const DECODE_FILE *File);

// An empty string, or the line for an SVG (Data[0..Size), or given a file,
// that file) whose own size is past the pixel limit (SvgClaim.cpp): for a
// header libvips gives as 1x1, which it does for a claim past its own limit.
std::string DecodeCheckSvgClaim(const UINT8 *Data, UINTN Size, const DECODE_FILE *File);

// The size of the largest picture (PNG, JPEG, GIF or WebP, by its header) an
// SVG (Data[0..Size), or given a file, that file) holds as a base64 data: URL
// of an <image> or <feImage>, or 0x0: librsvg decodes such a picture whole
// and leaves it undrawn when it cannot.
VOID DecodeSvgLargestDataPicture(const UINT8 *Data, UINTN Size, const DECODE_FILE *File, UINT32 *Width,
                                 UINT32 *Height);

// The colour description of a PNG without an ICC profile, from its gAMA and
// cHRM chunks, as an ICC profile for the colour step; empty when it has none
// or it describes sRGB (as browsers and libpng take a gamma near 1/2.2).
std::vector<UINT8> DecodePngColourProfile(const UINT8 *Data, UINTN Size);

// TRUE for a transfer function stored = light ^ Gamma that is taken as sRGB's.
BOOLEAN DecodeGammaIsSrgb(double Gamma);

#endif  // ORVANE_DECODE_FORMATS_H_
