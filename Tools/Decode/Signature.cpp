// The format table's rows, each with its signature test, and what walks them.
#include "Signature.h"

#include <cstring>

#include "BmpReader.h"
#include "FormatTable.h"

// Length is passed in because some signatures hold zero bytes, where strlen would stop. The size
// test comes first, so memcmp stays inside Data.
static BOOLEAN StartsWith(const UINT8 *Data, UINTN Size, const char *Magic, UINTN Length, UINTN At = 0) {
  return Size >= At + Length && memcmp(Data + At, Magic, Length) == 0;
}

// An ISO base media file ("ftyp" box first) whose major or a compatible brand
// is a HEIF image brand: HEVC (HEIC), AV1 (AVIF) or the structural "mif1".
static BOOLEAN IsHeif(const UINT8 *Data, UINTN Size) {
  if (!StartsWith(Data, Size, "ftyp", 4, 4) || Size < 16) {
    return FALSE;
  }
  UINT32 BoxSize = ((UINT32)Data[0] << 24) | ((UINT32)Data[1] << 16) | ((UINT32)Data[2] << 8) | Data[3];
  // A length of 0 (to the end of the file) or 1 (a 64-bit length follows) is legal, and Data may
  // hold less than the box. The scan then takes 64 bytes at most, and BoxSize never exceeds Size,
  // which bounds the memcmp below.
  if (BoxSize < 16 || BoxSize > Size) {
    BoxSize = (UINT32)(Size < 64 ? Size : 64);
  }
  static const char *const Brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                       "hevs", "mif1", "msf1", "avif", "avis"};
  // The major brand at 8, then the compatible brands after the minor version.
  for (UINT32 At = 8; At + 4 <= BoxSize; At += (At == 8 ? 8 : 4)) {
    for (const char *Brand : Brands) {
      if (memcmp(Data + At, Brand, 4) == 0) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// SVG is text: after a byte-order mark and blanks it starts with "<" and
// names an svg element early on, as librsvg's own sniffing does.
static BOOLEAN IsSvg(const UINT8 *Data, UINTN Size) {
  UINTN At = StartsWith(Data, Size, "\xEF\xBB\xBF", 3) ? 3 : 0;
  while (At < Size && (Data[At] == ' ' || Data[At] == '\t' || Data[At] == '\r' || Data[At] == '\n')) {
    At++;
  }
  if (At >= Size || Data[At] != '<') {
    return FALSE;
  }
  // An XML declaration, a doctype or comments may come before the element, so the search covers up
  // to 4096 bytes from the first "<".
  const UINTN Window = Size - At < 4096 ? Size - At : 4096;
  for (UINTN Offset = At; Offset + 4 <= At + Window; Offset++) {
    if (memcmp(Data + Offset, "<svg", 4) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// ICO (type 1) and CUR (type 2): a reserved zero word, the type, and at
// least one entry.
static BOOLEAN IsIco(const UINT8 *Data, UINTN Size) {
  // An uncompressed true-colour TGA can also start 0, 0, 2, 0. When its bytes 4 and 5, part of the
  // colour map fields, are zero, the entry count fails here and IsTga gets its turn.
  return Size >= 6 && Data[0] == 0 && Data[1] == 0 && (Data[2] == 1 || Data[2] == 2) && Data[3] == 0 &&
         (Data[4] != 0 || Data[5] != 0);
}

// TGA has no signature: a header whose type, depths and colour map the TGA
// reader takes (type 8 bit: RLE).
static BOOLEAN IsTga(const UINT8 *Data, UINTN Size) {
  // DecodeTga reads up to Data[17] with no size test of its own and relies on this one.
  if (Size < 18) {
    return FALSE;
  }
  UINT8 MapType = Data[1], Type = Data[2] & ~8, MapDepth = Data[7], Depth = Data[16];
  BOOLEAN MapDepthFits = MapDepth == 15 || MapDepth == 16 || MapDepth == 24 || MapDepth == 32;
  // Type 10 (8 + 2) passes the mask and reaches the switch as 2; 4 or 32 is turned away here. The
  // map's depth counts only when there is a map.
  if (MapType > 1 || (Data[2] & ~(8 | 3)) != 0 || (MapType == 1 && !MapDepthFits)) {
    return FALSE;
  }
  switch (Type) {
    case 1:  return MapType == 1 && Depth == 8;                                   // colour-mapped
    case 2:  return Depth == 15 || Depth == 16 || Depth == 24 || Depth == 32;     // true colour
    case 3:  return Depth == 8 || Depth == 16;                                    // grey (16: with alpha)
    default: return FALSE;
  }
}

static BOOLEAN IsPng(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "\x89PNG\r\n\x1A\n", 8); }
static BOOLEAN IsJpeg(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "\xFF\xD8\xFF", 3); }
static BOOLEAN IsGif(const UINT8 *Data, UINTN Size) {
  return StartsWith(Data, Size, "GIF87a", 6) || StartsWith(Data, Size, "GIF89a", 6);
}
static BOOLEAN IsWebp(const UINT8 *Data, UINTN Size) {
  return StartsWith(Data, Size, "RIFF", 4) && StartsWith(Data, Size, "WEBP", 4, 8);
}
// Classic TIFF (42) and BigTIFF (43), either byte order.
static BOOLEAN IsTiff(const UINT8 *Data, UINTN Size) {
  return StartsWith(Data, Size, "II*\0", 4) || StartsWith(Data, Size, "MM\0*", 4) ||
         StartsWith(Data, Size, "II+\0", 4) || StartsWith(Data, Size, "MM\0+", 4);
}
// A bare codestream or the container's signature box.
static BOOLEAN IsJxl(const UINT8 *Data, UINTN Size) {
  return StartsWith(Data, Size, "\xFF\x0A", 2) || StartsWith(Data, Size, "\0\0\0\x0CJXL \r\n\x87\n", 12);
}
static BOOLEAN IsBmp(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "BM", 2); }
static BOOLEAN IsPnm(const UINT8 *Data, UINTN Size) {
  return Size >= 2 && Data[0] == 'P' && Data[1] >= '1' && Data[1] <= '6';
}
static BOOLEAN IsPdf(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "%PDF-", 5); }
// PostScript, or an EPS file with its binary header.
static BOOLEAN IsPostScript(const UINT8 *Data, UINTN Size) {
  return StartsWith(Data, Size, "%!PS", 4) || StartsWith(Data, Size, "\xC5\xD0\xD3\xC6", 4);
}
static BOOLEAN IsPhotoshop(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "8BPS", 4); }
static BOOLEAN IsFits(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "SIMPLE  =", 9); }
static BOOLEAN IsMatlab(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "MATLAB 5.0 MAT-file", 19); }
// The JP2 container's signature box, or a bare codestream.
static BOOLEAN IsJpeg2000(const UINT8 *Data, UINTN Size) {
  return StartsWith(Data, Size, "\0\0\0\x0CjP  \r\n\x87\n", 12) || StartsWith(Data, Size, "\xFF\x4F\xFF\x51", 4);
}
static BOOLEAN IsOpenExr(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "\x76\x2F\x31\x01", 4); }
static BOOLEAN IsXcf(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "gimp xcf ", 9); }
// gzip's magic and its one compression method, deflate.
static BOOLEAN IsGzip(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "\x1F\x8B\x08", 3); }

// The table. Rows in any order: no two signatures take the same bytes (the
// decoders' suite checks its samples against every row), and the one row
// without a signature is asked only when none matched.
static const FORMAT_ROW kFormats[] = {
    {.Format = PictureFormatPng, .Name = "PNG", .Matches = IsPng, .Reader = FormatReaderVips, .VipsLoader = "pngload",
     .VipsCheck = DecodeCheckPngChunks, .StreamLength = PngStreamLength},
    {.Format = PictureFormatJpeg, .Name = "JPEG", .Matches = IsJpeg, .Reader = FormatReaderVips,
     .VipsLoader = "jpegload", .Shrink = VipsShrinkDct, .VipsCheck = DecodeCapJpegMemory},
    {.Format = PictureFormatGif, .Name = "GIF", .Matches = IsGif, .Reader = FormatReaderVips, .VipsLoader = "gifload"},
    {.Format = PictureFormatWebp, .Name = "WebP", .Matches = IsWebp, .Reader = FormatReaderVips,
     .VipsLoader = "webpload", .Shrink = VipsShrinkScale, .StreamLength = WebpStreamLength},
    {.Format = PictureFormatTiff, .Name = "TIFF", .Matches = IsTiff, .Reader = FormatReaderVips,
     .VipsLoader = "tiffload"},
    {.Format = PictureFormatHeif, .Name = "HEIF", .Listed = "HEIC, AVIF", .Matches = IsHeif,
     .Reader = FormatReaderVips, .VipsLoader = "heifload", .Shrink = VipsShrinkThumbnail},
    {.Format = PictureFormatJxl, .Name = "JPEG XL", .Matches = IsJxl, .Reader = FormatReaderJxl, .WholeFile = TRUE},
    {.Format = PictureFormatSvg, .Name = "SVG", .Matches = IsSvg, .Reader = FormatReaderVips,
     .VipsLoader = "svgload", .Shrink = VipsShrinkRender, .VipsByName = TRUE},
    {.Format = PictureFormatIco, .Name = "ICO", .Matches = IsIco, .Reader = FormatReaderOwn, .Own = DecodeIco,
     .WholeFile = TRUE, .StreamLength = IcoStreamLength},
    {.Format = PictureFormatBmp, .Name = "BMP", .Matches = IsBmp, .Reader = FormatReaderOwn, .Own = DecodeBmp,
     .StreamLength = BmpStreamLength},
    {.Format = PictureFormatPnm, .Name = "PNM", .Matches = IsPnm, .Reader = FormatReaderOwn, .Own = DecodePnm,
     .StreamLength = PnmStreamLength},
    {.Format = PictureFormatTga, .Name = "TGA", .Matches = IsTga, .NoSignature = TRUE, .Reader = FormatReaderOwn,
     .Own = DecodeTga, .StreamLength = TgaStreamLength},
    {.Format = PictureFormatPdf, .Name = "a PDF document", .Matches = IsPdf,
     .Refusal = "PDF documents are not read: export the page as PNG"},
    {.Format = PictureFormatPostScript, .Name = "a PostScript document", .Matches = IsPostScript,
     .Refusal = "PostScript documents are not read: export the page as PNG"},
    {.Format = PictureFormatPhotoshop, .Name = "a Photoshop document", .Matches = IsPhotoshop,
     .Refusal = "Photoshop documents are not read: export it from Photoshop (or GIMP) as PNG"},
    {.Format = PictureFormatFits, .Name = "a FITS file", .Matches = IsFits,
     .Refusal = "FITS files are not read: save the picture as PNG"},
    {.Format = PictureFormatMatlab, .Name = "a MATLAB file", .Matches = IsMatlab,
     .Refusal = "MATLAB files are not read: save the picture as PNG (imwrite)"},
    {.Format = PictureFormatJpeg2000, .Name = "a JPEG 2000 file", .Matches = IsJpeg2000,
     .Refusal = "JPEG 2000 pictures are not read: save it as PNG"},
    {.Format = PictureFormatOpenExr, .Name = "an OpenEXR file", .Matches = IsOpenExr,
     .Refusal = "OpenEXR pictures are not read: save it as PNG"},
    {.Format = PictureFormatXcf, .Name = "a GIMP picture (XCF)", .Matches = IsXcf,
     .Refusal = "GIMP pictures (XCF) are not read: export it from GIMP as PNG"},
    {.Format = PictureFormatGzip, .Name = "a gzip-compressed file", .Matches = IsGzip, .Inflated = PictureFormatSvg,
     .Refusal = "a gzip-compressed file other than an SVG drawing is not read: gunzip it first"},
};

const FORMAT_ROW *FormatRows(UINTN *Count) {
  *Count = sizeof(kFormats) / sizeof(kFormats[0]);
  return kFormats;
}

const FORMAT_ROW *FormatRowOf(PICTURE_FORMAT Format) {
  for (const FORMAT_ROW &Row : kFormats) {
    if (Row.Format == Format) {
      return &Row;
    }
  }
  return nullptr;
}

const FORMAT_ROW *FormatRowFor(const UINT8 *Data, UINTN Size) {
  for (BOOLEAN NoSignature : {FALSE, TRUE}) {
    for (const FORMAT_ROW &Row : kFormats) {
      if (Row.NoSignature == NoSignature && Row.Matches(Data, Size)) {
        return &Row;
      }
    }
  }
  return nullptr;
}

PICTURE_FORMAT SignatureOf(const UINT8 *Data, UINTN Size) {
  const FORMAT_ROW *Row = FormatRowFor(Data, Size);
  return Row != nullptr ? Row->Format : PictureFormatUnknown;
}

BOOLEAN SignatureIs(PICTURE_FORMAT Format, const UINT8 *Data, UINTN Size) {
  const FORMAT_ROW *Row = FormatRowOf(Format);
  return Row != nullptr && Row->Matches(Data, Size);
}

const char *SignatureName(PICTURE_FORMAT Format) {
  const FORMAT_ROW *Row = FormatRowOf(Format);
  return Row != nullptr ? Row->Name : "unknown";
}

BOOLEAN SignatureIsRead(PICTURE_FORMAT Format) {
  const FORMAT_ROW *Row = FormatRowOf(Format);
  return Row != nullptr && Row->Reader != FormatReaderNone;
}

std::string SignatureReadList(const char *LastJoin) {
  std::string List, Last;
  for (const FORMAT_ROW &Row : kFormats) {
    if (Row.Reader != FormatReaderNone) {
      List += Last.empty() ? "" : (List.empty() ? "" : ", ") + Last;
      Last = Row.Listed != nullptr ? Row.Listed : Row.Name;
    }
  }
  return List.empty() ? Last : List + LastJoin + Last;
}
