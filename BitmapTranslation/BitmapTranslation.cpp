// BMP to GOP BLT translation. Freestanding: the only platform services are
// the pool's AllocatePool and FreePool through gBS.
#include "BitmapTranslationInternal.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the BMP header is read in place as little-endian");

namespace {

const UINT32 kHeaderSize = sizeof(BMP_IMAGE_HEADER);  // colour map starts here

typedef VOID (*BMP_ROW_CONVERTER)(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination,
                                  UINT32 Width, const UINT8 *ColorMap);

// Only Blue, Green and Red are stored: Reserved keeps what the buffer held.
inline VOID SetPixel(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, UINT8 Blue, UINT8 Green, UINT8 Red) {
  Pixel->Blue  = Blue;
  Pixel->Green = Green;
  Pixel->Red   = Red;
}

inline VOID SetFromColorMap(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, const UINT8 *ColorMap, UINT32 Index) {
  const UINT8 *Entry = ColorMap + 4 * Index;
  SetPixel(Pixel, Entry[0], Entry[1], Entry[2]);
}

VOID PortableRow1(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const UINT8 *ColorMap) {
  for (UINT32 X = 0; X < Width; Source++) {
    // The leftmost pixel is bit 7; a last byte with fewer pixels left gives only those.
    for (INT32 Bit = 7; Bit >= 0 && X < Width; Bit--, X++) {
      SetFromColorMap(&Destination[X], ColorMap, (*Source >> Bit) & 1);
    }
  }
}

VOID PortableRow4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const UINT8 *ColorMap) {
  for (UINT32 X = 0; X < Width; X++, Source++) {
    SetFromColorMap(&Destination[X], ColorMap, *Source >> 4);
    if (X < Width - 1) {  // an odd width leaves the last low nibble unused
      X++;
      SetFromColorMap(&Destination[X], ColorMap, *Source & 0x0F);
    }
  }
}

VOID PortableRow8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const UINT8 *ColorMap) {
  for (UINT32 X = 0; X < Width; X++) {
    SetFromColorMap(&Destination[X], ColorMap, Source[X]);
  }
}

VOID PortableRow24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                   const UINT8 *) {
  for (UINT32 X = 0; X < Width; X++, Source += 3) {
    SetPixel(&Destination[X], Source[0], Source[1], Source[2]);
  }
}

VOID PortableRow32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                   const UINT8 *) {
  for (UINT32 X = 0; X < Width; X++, Source += 4) {  // the fourth byte is ignored
    SetPixel(&Destination[X], Source[0], Source[1], Source[2]);
  }
}

// Row converters of one path, by depth; null where the depth is not converted.
struct BMP_ROW_CONVERTERS {
  BMP_ROW_CONVERTER Row1;
  BMP_ROW_CONVERTER Row4;
  BMP_ROW_CONVERTER Row8;
  BMP_ROW_CONVERTER Row24;
  BMP_ROW_CONVERTER Row32;
};

const BMP_ROW_CONVERTERS kPortable = {PortableRow1, PortableRow4, PortableRow8, PortableRow24, PortableRow32};

const BMP_ROW_CONVERTERS *ConvertersFor(BMP_CONVERSION_PATH Path) {
  switch (Path) {
    case BmpConversionAuto:
    case BmpConversionPortable:
    default:
      return &kPortable;
  }
}

BMP_ROW_CONVERTER RowConverterFor(const BMP_ROW_CONVERTERS *Converters, UINT16 BitCount) {
  switch (BitCount) {
    case 1:  return Converters->Row1;
    case 4:  return Converters->Row4;
    case 8:  return Converters->Row8;
    case 24: return Converters->Row24;
    case 32: return Converters->Row32;
    default: return nullptr;
  }
}

UINT32 PaletteEntriesFor(UINT16 BitCount) {
  switch (BitCount) {
    case 1:  return 2;
    case 4:  return 16;
    case 8:  return 256;
    default: return 0;
  }
}

// The header and size checks, in order; fills Report as far as it gets.
// Reads no byte of BmpData before it knows there are 54 of them.
BMP_CHECK ValidateBmp(const UINT8 *BmpData, UINTN BmpDataSize, BMP_TRANSLATION_REPORT *Report) {
  Report->BmpDataSize = BmpDataSize;
  if (BmpDataSize < kHeaderSize) {
    return BmpCheckTooShort;
  }
  BMP_IMAGE_HEADER &Header = Report->Header;
  __builtin_memcpy(&Header, BmpData, sizeof(Header));
  Report->HeaderRead = TRUE;

  if (Header.bfType[0] != 'B' || Header.bfType[1] != 'M') {
    return BmpCheckSignature;
  }
  if (Header.biCompression != 0) {
    return BmpCheckCompression;
  }
  if (Header.biHeight == 0) {
    return BmpCheckZeroHeight;
  }
  if (Header.biWidth == 0) {
    return BmpCheckZeroWidth;
  }
  if (Header.biSize != 40) {
    return BmpCheckHeaderSize;
  }

  UINT32 RowBits;
  if (EFI_ERROR(CheckedMultiply32(Header.biWidth, Header.biBitCount, &RowBits))) {
    return BmpCheckRowBitsOverflow;
  }
  if (RowBits > 0xFFFFFFFFu - 31) {
    return BmpCheckRowRoundingOverflow;
  }
  Report->RowStride = ((RowBits + 31) >> 3) & ~3u;

  if (EFI_ERROR(CheckedMultiply32(Header.biHeight, Report->RowStride, &Report->PixelDataSize))) {
    return BmpCheckPixelDataOverflow;
  }

  if ((UINTN)Header.bfSize != BmpDataSize) {
    return BmpCheckFileSize;
  }
  if (Header.bfSize < Header.bfOffBits) {
    return BmpCheckOffsetPastEnd;
  }
  if (Header.bfSize - Header.bfOffBits != Report->PixelDataSize) {
    return BmpCheckPixelDataSize;
  }
  if (Header.bfOffBits < kHeaderSize) {
    return BmpCheckOffsetInHeader;
  }

  // The colour map sits at byte 54 whatever bfOffBits says, and its length
  // follows from the depth alone: biClrUsed is not trusted.
  Report->PaletteEntries = PaletteEntriesFor(Header.biBitCount);
  if (Report->PaletteEntries != 0 && Header.bfOffBits - kHeaderSize < 4 * Report->PaletteEntries) {
    return BmpCheckColorMapRoom;
  }

  UINT32 PixelCount;
  if (EFI_ERROR(CheckedMultiply32(Header.biWidth, Header.biHeight, &PixelCount))) {
    return BmpCheckPixelCountOverflow;
  }
  if (EFI_ERROR(CheckedMultiply32(PixelCount, 4, &Report->BltSize))) {
    return BmpCheckOutputSizeOverflow;
  }
  return BmpCheckPassed;
}

EFI_STATUS Finish(BMP_TRANSLATION_REPORT *Report, BMP_CHECK Check, EFI_STATUS Status) {
  Report->Check = Check;
  return Status;
}

}  // namespace

extern "C" EFI_STATUS CheckedMultiply32(UINT32 A, UINT32 B, UINT32 *Result) {
  if (Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Product = (UINT64)A * B;
  if (Product > 0xFFFFFFFFu) {
    *Result = 0xFFFFFFFFu;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Result = (UINT32)Product;
  return EFI_SUCCESS;
}

BOOLEAN BmpConversionPathSupported(BMP_CONVERSION_PATH Path) {
  return Path == BmpConversionAuto || Path == BmpConversionPortable;
}

const CHAR8 *BmpConversionPathName(BMP_CONVERSION_PATH Path) {
  switch (Path) {
    case BmpConversionAuto:     return "auto";
    case BmpConversionPortable: return "portable";
    default:                    return "unknown";
  }
}

EFI_STATUS TranslateBmpToGopBltEx(const VOID *BmpData, UINTN BmpDataSize,
                                  EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer, UINTN *BltBufferSize,
                                  UINTN *Height, UINTN *Width, BMP_CONVERSION_PATH Path,
                                  BMP_TRANSLATION_REPORT *Report) {
  BMP_TRANSLATION_REPORT LocalReport;
  if (Report == nullptr) {
    Report = &LocalReport;
  }
  *Report = BMP_TRANSLATION_REPORT();

  if (BmpData == nullptr || BltBuffer == nullptr || BltBufferSize == nullptr || Height == nullptr ||
      Width == nullptr || !BmpConversionPathSupported(Path)) {
    return Finish(Report, BmpCheckNullArgument, EFI_INVALID_PARAMETER);
  }

  const UINT8 *Bytes = static_cast<const UINT8 *>(BmpData);
  BMP_CHECK Check = ValidateBmp(Bytes, BmpDataSize, Report);
  if (Check != BmpCheckPassed) {
    return Finish(Report, Check, EFI_UNSUPPORTED);
  }
  const BMP_IMAGE_HEADER &Header = Report->Header;
  const UINT32 Size = Report->BltSize;

  BOOLEAN OwnsBuffer = FALSE;
  if (*BltBuffer != nullptr) {
    if (*BltBufferSize < Size) {
      *BltBufferSize = Size;
      return Finish(Report, BmpCheckBufferTooSmall, EFI_BUFFER_TOO_SMALL);
    }
  } else {
    *BltBufferSize = Size;
    VOID *Allocated = nullptr;
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Allocated)) || Allocated == nullptr) {
      *BltBuffer = nullptr;
      return Finish(Report, BmpCheckOutOfResources, EFI_OUT_OF_RESOURCES);
    }
    *BltBuffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Allocated);
    OwnsBuffer = TRUE;
  }

  *Width  = Header.biWidth;
  *Height = Header.biHeight;

  BMP_ROW_CONVERTER ConvertRow = RowConverterFor(ConvertersFor(Path), Header.biBitCount);
  if (ConvertRow == nullptr) {
    if (OwnsBuffer) {
      gBS->FreePool(*BltBuffer);
      *BltBuffer = nullptr;
    }
    return Finish(Report, BmpCheckUnsupportedDepth, EFI_UNSUPPORTED);
  }

  // Stored rows run bottom-up and each takes RowStride bytes; the buffer is top row first.
  const UINT8 *Source   = Bytes + Header.bfOffBits;
  const UINT8 *ColorMap = Bytes + kHeaderSize;
  for (UINT32 Row = 0; Row < Header.biHeight; Row++, Source += Report->RowStride) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination =
        *BltBuffer + (UINTN)(Header.biHeight - 1 - Row) * Header.biWidth;
    ConvertRow(Source, Destination, Header.biWidth, ColorMap);
  }
  return Finish(Report, BmpCheckPassed, EFI_SUCCESS);
}

extern "C" EFI_STATUS TranslateBmpToGopBlt(const VOID *BmpData, UINTN BmpDataSize,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                                           UINTN *BltBufferSize, UINTN *Height, UINTN *Width) {
  return TranslateBmpToGopBltEx(BmpData, BmpDataSize, BltBuffer, BltBufferSize, Height, Width,
                                BmpConversionAuto, nullptr);
}
