#include "BmpHeaders.h"

#include <cstring>

#include "BitmapTranslation.h"
#include "BmpBytes.h"
#include "Signature.h"

namespace {

const UINTN  kFileHeaderSize = 14;
const UINT32 kCoreHeaderSize = 12;   // OS/2 1.x, BITMAPCOREHEADER: 16-bit sizes, 3-byte colour-map entries
const UINT32 kOs2MinHeaderSize = 16;  // OS/2 2.x headers end after any field from biBitCount on
const UINT32 kOs2MaxHeaderSize = 64;
const UINT32 kV3HeaderSize = 56;      // the first Windows header with an alpha mask in it
const UINTN  kMasksOffset = 54;       // the first mask: after a 40-byte header, or inside a longer one

// biCompression values. OS/2 2.x gives 3 and 4 other meanings.
enum {
  BiRgb            = 0,
  BiRle8           = 1,
  BiRle4           = 2,
  BiBitFields      = 3,  // OS/2: Huffman 1D
  BiJpeg           = 4,  // OS/2: RLE24
  BiPng            = 5,
  BiAlphaBitFields = 6,
};

std::string Text(UINT64 Value) { return std::to_string(Value); }

// The Windows headers are 40, 52, 56, 108 and 124 bytes; OS/2 2.x ones any
// length from 16 to 64 (fields past the end count as zero).
BOOLEAN IsWindowsHeader(UINT32 Size) { return Size == 40 || Size == 52 || Size == 56 || Size == 108 || Size == 124; }
BOOLEAN IsOs2Header(UINT32 Size) {
  return Size >= kOs2MinHeaderSize && Size <= kOs2MaxHeaderSize && !IsWindowsHeader(Size);
}

std::string DepthError(UINT16 BitCount, const char *Encoding, const char *Depths) {
  return "biBitCount is " + Text(BitCount) + ", but " + Encoding + " pixels are " + Depths + " bits";
}

// The encoding that biCompression and biBitCount name. A 40- to 56-byte
// header may be an OS/2 2.x one: its Huffman bitmaps are 1-bit and its RLE24
// bitmaps 24-bit, which Windows' bit fields and JPEG never are.
std::string EncodingOf(UINT32 Compression, UINT16 BitCount, BOOLEAN Os2, BMP_LAYOUT *Layout) {
  BMP_ENCODING &Encoding = Layout->Encoding;
  switch (Compression) {
    case BiRgb:
      switch (BitCount) {
        case 1: case 2: case 4: case 8: Encoding = BmpEncodingIndexed; return "";
        case 16: Encoding = BmpEncodingBitFields; return "";
        case 24: Encoding = BmpEncodingRgb24; return "";
        case 32: Encoding = BmpEncodingBitFields; return "";
        case 64: Encoding = BmpEncodingRgba64; return "";
        default:
          return "biBitCount is " + Text(BitCount) + ", not a depth bitmaps have (1, 2, 4, 8, 16, 24, 32 or 64)";
      }
    case BiRle8:
      Encoding = BmpEncodingRle8;
      return BitCount == 8 ? "" : DepthError(BitCount, "RLE8", "8");
    case BiRle4:
      Encoding = BmpEncodingRle4;
      return BitCount == 4 ? "" : DepthError(BitCount, "RLE4", "4");
    case BiBitFields:
      if (Os2 || BitCount == 1) {
        return "the pixels are compressed with OS/2's Huffman 1D (fax) coding; only uncompressed, RLE and "
               "bit-field pixels are read";
      }
      Encoding = BmpEncodingBitFields;
      return BitCount == 16 || BitCount == 32 ? "" : DepthError(BitCount, "bit-field", "16 or 32");
    case BiJpeg:
      if (Os2 || BitCount == 24) {
        Encoding = BmpEncodingRle24;
        return BitCount == 24 ? "" : DepthError(BitCount, "RLE24", "24");
      }
      Encoding = BmpEncodingJpeg;
      return "";
    case BiPng:
    case BiAlphaBitFields:
      if (Os2) {
        break;
      }
      if (Compression == BiPng) {
        Encoding = BmpEncodingPng;
        return "";
      }
      Encoding = BmpEncodingBitFields;
      return BitCount == 16 || BitCount == 32 ? "" : DepthError(BitCount, "bit-field", "16 or 32");
    default:
      break;
  }
  return "biCompression is " + Text(Compression) +
         (Os2 ? ": an OS/2 bitmap's are 0 to 4 (uncompressed, RLE8, RLE4, Huffman 1D, RLE24)"
              : ": a bitmap's are 0 to 6 (BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_JPEG, BI_PNG, "
                "BI_ALPHABITFIELDS)");
}

// Width, height and row order from the signed fields of the longer headers.
std::string SizeFromSigned(INT32 Width, INT32 Height, BMP_LAYOUT *Layout) {
  if (Width <= 0) {
    return "biWidth is " + std::to_string(Width) + ": a bitmap's width must be positive";
  }
  if (Height == 0 || Height == INT32_MIN) {
    return "biHeight is " + std::to_string(Height) + ": not a number of rows";
  }
  Layout->Width   = (UINT32)Width;
  Layout->TopDown = Height < 0;
  Layout->Height  = Height < 0 ? 0u - (UINT32)Height : (UINT32)Height;
  return "";
}

}  // namespace

std::string BmpReadHeaders(const UINT8 *Data, UINTN Size, BMP_LAYOUT *Layout) {
  *Layout = BMP_LAYOUT();
  if (!SignatureIs(PictureFormatBmp, Data, Size)) {
    return "not a Windows bitmap (it does not start with \"BM\")";
  }
  if (Size < kFileHeaderSize + 4) {
    return "the file is " + Text(Size) + " bytes, too short for a bitmap's headers";
  }
  const UINT32 HeaderSize = BmpUint32(Data + kFileHeaderSize);
  const BOOLEAN Core = HeaderSize == kCoreHeaderSize;
  const BOOLEAN Os2  = IsOs2Header(HeaderSize);
  if (!Core && !Os2 && !IsWindowsHeader(HeaderSize)) {
    return "the information header is " + Text(HeaderSize) +
           " bytes, not a size the format has (12, 16 to 64, 108 or 124)";
  }
  if (Size - kFileHeaderSize < HeaderSize) {
    return "the file ends inside its " + Text(HeaderSize) + "-byte information header";
  }

  // Fields a shorter header lacks stay zero, as OS/2 2.x defines them.
  BMP_IMAGE_HEADER Header = {};
  UINT32 Compression;
  if (Core) {
    __builtin_memcpy(&Header, Data, kFileHeaderSize);
    Layout->Width    = BmpUint16(Data + 18);
    Layout->Height   = BmpUint16(Data + 20);
    Layout->BitCount = BmpUint16(Data + 24);
    if (Layout->Width == 0 || Layout->Height == 0) {
      return "the header gives a size of " + Text(Layout->Width) + "x" + Text(Layout->Height);
    }
    Compression = BiRgb;
  } else {
    UINTN Copied = kFileHeaderSize + HeaderSize < sizeof(Header) ? kFileHeaderSize + HeaderSize : sizeof(Header);
    __builtin_memcpy(&Header, Data, Copied);
    std::string Error = SizeFromSigned((INT32)Header.biWidth, (INT32)Header.biHeight, Layout);
    if (!Error.empty()) {
      return Error;
    }
    Layout->BitCount  = Header.biBitCount;
    Layout->ImageSize = Header.biSizeImage;
    Compression       = Header.biCompression;
  }
  std::string Error = EncodingOf(Compression, Layout->BitCount, Os2, Layout);
  if (!Error.empty()) {
    return Error;
  }

  UINTN HeadersEnd = kFileHeaderSize + HeaderSize;
  if (Layout->Encoding == BmpEncodingBitFields) {
    UINT32 Masks[BmpMaskCount] = {};
    if (Compression == BiRgb) {
      BOOLEAN Low = Layout->BitCount == 16;  // 5 bits each, the top one unused; else 8 bits each
      Masks[BmpMaskRed]   = Low ? 0x7C00 : 0xFF0000;
      Masks[BmpMaskGreen] = Low ? 0x03E0 : 0x00FF00;
      Masks[BmpMaskBlue]  = Low ? 0x001F : 0x0000FF;
    } else {
      // Red, green, blue (and alpha) lie at byte 54 on: after a 40-byte
      // header, or in a longer one; from 56 bytes on the header has alpha.
      UINT32 Stored = Compression == BiAlphaBitFields || HeaderSize >= kV3HeaderSize ? 4 : 3;
      UINTN  MasksEnd = kMasksOffset + 4 * Stored;
      if (Size < MasksEnd) {
        return "the file ends inside its colour masks";
      }
      for (UINT32 Mask = 0; Mask < Stored; Mask++) {
        Masks[Mask] = BmpUint32(Data + kMasksOffset + 4 * Mask);
      }
      HeadersEnd = MasksEnd > HeadersEnd ? MasksEnd : HeadersEnd;
    }
    for (UINT32 Mask = 0; Mask < BmpMaskCount; Mask++) {
      std::string Gaps = BmpBitFieldOf(Masks[Mask], &Layout->Fields[Mask]);
      if (!Gaps.empty()) {
        return Gaps;
      }
    }
  }

  Layout->PixelOffset = Header.bfOffBits;
  if (Layout->PixelOffset < HeadersEnd || Layout->PixelOffset > Size) {
    return "the pixels would start at byte " + Text(Layout->PixelOffset) + " (bfOffBits), " +
           (Layout->PixelOffset < HeadersEnd ? "inside the headers, which end at byte " + Text(HeadersEnd)
                                             : "past the end of the " + Text(Size) + "-byte file");
  }
  Layout->PixelBytes = Size - Layout->PixelOffset;
  // A Windows header with biCompression 4 at 24 bits is OS/2's RLE24 unless
  // the pixels are a JPEG file, as its writer may have set 24 bits.
  const UINT8 *Pixels = Data + Layout->PixelOffset;
  if (Layout->Encoding == BmpEncodingRle24 && !Os2 && SignatureIs(PictureFormatJpeg, Pixels, Layout->PixelBytes)) {
    Layout->Encoding = BmpEncodingJpeg;
  }

  // The colour map is every entry between the headers and bfOffBits, up to
  // as many as the depth indexes. biClrUsed is not trusted: the firmware's
  // routine reads an index past it from the map too, and so does this reader.
  Layout->ColorMapOffset = HeadersEnd;
  Layout->ColorEntrySize = Core ? 3 : 4;
  if (Layout->Encoding == BmpEncodingIndexed || Layout->Encoding == BmpEncodingRle8 ||
      Layout->Encoding == BmpEncodingRle4) {
    UINT32 Indexable = 1u << Layout->BitCount;
    UINT64 Room      = (Layout->PixelOffset - HeadersEnd) / Layout->ColorEntrySize;
    Layout->ColorMapEntries = (UINT32)(Room < Indexable ? Room : Indexable);
  }
  return "";
}
