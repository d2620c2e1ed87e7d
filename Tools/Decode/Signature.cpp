#include "Signature.h"

#include <cstring>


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
  return Size >= 6 && Data[0] == 0 && Data[1] == 0 && (Data[2] == 1 || Data[2] == 2) && Data[3] == 0 &&
         (Data[4] != 0 || Data[5] != 0);
}

// TGA has no signature: a header whose type, depths and colour map the TGA
// reader takes (type 8 bit: RLE).
static BOOLEAN IsTga(const UINT8 *Data, UINTN Size) {
  if (Size < 18) {
    return FALSE;
  }
  UINT8 MapType = Data[1], Type = Data[2] & ~8, MapDepth = Data[7], Depth = Data[16];
  BOOLEAN MapDepthFits = MapDepth == 15 || MapDepth == 16 || MapDepth == 24 || MapDepth == 32;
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

PICTURE_FORMAT SignatureOf(const UINT8 *Data, UINTN Size) {
  if (StartsWith(Data, Size, "\x89PNG\r\n\x1A\n", 8)) return PictureFormatPng;
  if (StartsWith(Data, Size, "\xFF\xD8\xFF", 3)) return PictureFormatJpeg;
  if (StartsWith(Data, Size, "GIF87a", 6) || StartsWith(Data, Size, "GIF89a", 6)) return PictureFormatGif;
  if (StartsWith(Data, Size, "RIFF", 4) && StartsWith(Data, Size, "WEBP", 4, 8)) return PictureFormatWebp;
  if (StartsWith(Data, Size, "II*\0", 4) || StartsWith(Data, Size, "MM\0*", 4) ||
      StartsWith(Data, Size, "II+\0", 4) || StartsWith(Data, Size, "MM\0+", 4)) {
    return PictureFormatTiff;
  }
  if (IsHeif(Data, Size)) return PictureFormatHeif;
  if (StartsWith(Data, Size, "\xFF\x0A", 2) || StartsWith(Data, Size, "\0\0\0\x0CJXL \r\n\x87\n", 12)) {
    return PictureFormatJxl;
  }
  if (StartsWith(Data, Size, "BM", 2)) return PictureFormatBmp;
  if (Size >= 2 && Data[0] == 'P' && Data[1] >= '1' && Data[1] <= '6') return PictureFormatPnm;
  if (IsIco(Data, Size)) return PictureFormatIco;
  if (StartsWith(Data, Size, "%PDF-", 5)) return PictureFormatPdf;
  if (StartsWith(Data, Size, "%!PS", 4) || StartsWith(Data, Size, "\xC5\xD0\xD3\xC6", 4)) {
    return PictureFormatPostScript;
  }
  if (StartsWith(Data, Size, "8BPS", 4)) return PictureFormatPhotoshop;
  if (StartsWith(Data, Size, "SIMPLE  =", 9)) return PictureFormatFits;
  if (StartsWith(Data, Size, "MATLAB 5.0 MAT-file", 19)) return PictureFormatMatlab;
  if (StartsWith(Data, Size, "\0\0\0\x0CjP  \r\n\x87\n", 12) || StartsWith(Data, Size, "\xFF\x4F\xFF\x51", 4)) {
    return PictureFormatJpeg2000;
  }
  if (StartsWith(Data, Size, "\x76\x2F\x31\x01", 4)) return PictureFormatOpenExr;
  if (StartsWith(Data, Size, "gimp xcf ", 9)) return PictureFormatXcf;
  if (StartsWith(Data, Size, "\x1F\x8B\x08", 3)) return PictureFormatGzip;
  if (IsSvg(Data, Size)) return PictureFormatSvg;
  if (IsTga(Data, Size)) return PictureFormatTga;
  return PictureFormatUnknown;
}

const char *SignatureName(PICTURE_FORMAT Format) {
  switch (Format) {
    case PictureFormatPng:        return "PNG";
    case PictureFormatJpeg:       return "JPEG";
    case PictureFormatGif:        return "GIF";
    case PictureFormatWebp:       return "WebP";
    case PictureFormatTiff:       return "TIFF";
    case PictureFormatHeif:       return "HEIF";
    case PictureFormatJxl:        return "JPEG XL";
    case PictureFormatSvg:        return "SVG";
    case PictureFormatIco:        return "ICO";
    case PictureFormatBmp:        return "BMP";
    case PictureFormatPnm:        return "PNM";
    case PictureFormatTga:        return "TGA";
    case PictureFormatPdf:        return "a PDF document";
    case PictureFormatPostScript: return "a PostScript document";
    case PictureFormatPhotoshop:  return "a Photoshop document";
    case PictureFormatFits:       return "a FITS file";
    case PictureFormatMatlab:     return "a MATLAB file";
    case PictureFormatJpeg2000:   return "a JPEG 2000 file";
    case PictureFormatOpenExr:    return "an OpenEXR file";
    case PictureFormatXcf:        return "a GIMP picture (XCF)";
    case PictureFormatGzip:       return "a gzip-compressed file";
    case PictureFormatUnknown:    break;
  }
  return "unknown";
}

BOOLEAN SignatureIsRead(PICTURE_FORMAT Format) {
  return Format >= PictureFormatPng && Format <= PictureFormatTga;
}

const char *SignatureRefusal(PICTURE_FORMAT Format) {
  switch (Format) {
    case PictureFormatPdf:        return "PDF documents are not read: export the page as PNG";
    case PictureFormatPostScript: return "PostScript documents are not read: export the page as PNG";
    case PictureFormatPhotoshop:  return "Photoshop documents are not read: export it from Photoshop (or GIMP) as PNG";
    case PictureFormatFits:       return "FITS files are not read: save the picture as PNG";
    case PictureFormatMatlab:     return "MATLAB files are not read: save the picture as PNG (imwrite)";
    case PictureFormatJpeg2000:   return "JPEG 2000 pictures are not read: save it as PNG";
    case PictureFormatOpenExr:    return "OpenEXR pictures are not read: save it as PNG";
    case PictureFormatXcf:        return "GIMP pictures (XCF) are not read: export it from GIMP as PNG";
    case PictureFormatGzip:       return "a gzip-compressed file other than an SVG drawing is not read: gunzip it first";
    default:                      break;
  }
  return "not a picture this tool reads";
}
