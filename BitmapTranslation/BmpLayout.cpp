// The BMP layout rules: the header as stored, the checks on it in their order,
// and the sizes that follow from it. Every size goes through 32-bit checked
// arithmetic; every comparison comes before the subtraction it guards.
#include "BitmapTranslationInternal.h"

// Turns a bitmap's header fields into sizes and names the first rule a file breaks.
// BmpValidateFile copies the header into the report, then derives stride, pixel data size, colour
// map entries and BLT size, each from fields already checked. BmpFileLayout uses the same helpers
// the other way, from a wanted picture to the sizes of its file. A size is meaningful only when
// its helper reports success.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the BMP header is read in place as little-endian");

namespace {

const UINT32 kHeaderSize = sizeof(BMP_IMAGE_HEADER);  // the colour map starts here

}  // namespace

extern "C" EFI_STATUS CheckedMultiply32(UINT32 A, UINT32 B, UINT32 *Result) {
  if (Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Widening A first keeps the product exact: two 32-bit factors cannot overflow 64 bits.
  UINT64 Product = (UINT64)A * B;
  if (Product > 0xFFFFFFFFu) {
    *Result = 0xFFFFFFFFu;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Result = (UINT32)Product;
  return EFI_SUCCESS;
}

BMP_CHECK BmpRowStride(UINT32 Width, UINT16 BitCount, UINT32 *RowStride) {
  UINT32 RowBits;
  if (EFI_ERROR(CheckedMultiply32(Width, BitCount, &RowBits))) {
    return BmpCheckRowBitsOverflow;
  }
  // Keeps the + 31 below from wrapping. Five 24-bit pixels take 120 bits: 151 >> 3 is 18, and
  // clearing the low two bits gives 16 bytes.
  if (RowBits > 0xFFFFFFFFu - 31) {
    return BmpCheckRowRoundingOverflow;
  }
  *RowStride = ((RowBits + 31) >> 3) & ~3u;
  return BmpCheckPassed;
}

UINT32 BmpColorMapEntries(UINT16 BitCount) {
  // The list lookup comes first, so a depth such as 2 gives 0 entries, not 4.
  return BmpDepthIndex(BitCount) < kBmpAcceptedDepthCount && BitCount <= 8 ? 1u << BitCount : 0;
}

BMP_CHECK BmpBltSize(UINT32 Width, UINT32 Height, UINT32 *BltSize) {
  UINT32 PixelCount;
  if (EFI_ERROR(CheckedMultiply32(Width, Height, &PixelCount))) {
    return BmpCheckPixelCountOverflow;
  }
  if (EFI_ERROR(CheckedMultiply32(PixelCount, 4, BltSize))) {
    return BmpCheckOutputSizeOverflow;
  }
  return BmpCheckPassed;
}

BMP_CHECK BmpValidateFile(const UINT8 *BmpData, UINTN BmpDataSize, BMP_TRANSLATION_REPORT *Report) {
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

  BMP_CHECK Check = BmpRowStride(Header.biWidth, Header.biBitCount, &Report->RowStride);
  if (Check != BmpCheckPassed) {
    return Check;
  }
  if (EFI_ERROR(CheckedMultiply32(Header.biHeight, Report->RowStride, &Report->PixelDataSize))) {
    return BmpCheckPixelDataOverflow;
  }

  // Ties bfSize to the real length, so the offset checks below, made against bfSize, bound reads
  // of the data itself.
  if ((UINTN)Header.bfSize != BmpDataSize) {
    return BmpCheckFileSize;
  }
  if (Header.bfSize < Header.bfOffBits) {
    return BmpCheckOffsetPastEnd;
  }
  // Equality means that biHeight strides from bfOffBits end exactly at the last byte; trailing
  // bytes are refused.
  if (Header.bfSize - Header.bfOffBits != Report->PixelDataSize) {
    return BmpCheckPixelDataSize;
  }
  if (Header.bfOffBits < kHeaderSize) {
    return BmpCheckOffsetInHeader;
  }

  // The colour map sits at byte 54 whatever bfOffBits says, and its length
  // follows from the depth alone.
  Report->ColorMapEntries = BmpColorMapEntries(Header.biBitCount);
  // At 8 bits the map takes 1024 bytes, so bfOffBits must be at least 1078.
  if (Report->ColorMapEntries != 0 && Header.bfOffBits - kHeaderSize < sizeof(BMP_COLOR_MAP_ENTRY) * Report->ColorMapEntries) {
    return BmpCheckColorMapRoom;
  }

  // A pass does not vouch for the depth: an unlisted one gets here too, and TranslateBmpToGopBltEx
  // refuses it later.
  return BmpBltSize(Header.biWidth, Header.biHeight, &Report->BltSize);
}

BOOLEAN BmpFileLayout(UINT32 Width, UINT32 Height, UINT16 BitCount, BMP_FILE_LAYOUT *Layout) {
  if (Width == 0 || Height == 0 || BmpRowStride(Width, BitCount, &Layout->RowStride) != BmpCheckPassed ||
      EFI_ERROR(CheckedMultiply32(Height, Layout->RowStride, &Layout->PixelDataSize))) {
    return FALSE;
  }
  Layout->ColorMapEntries = BmpColorMapEntries(BitCount);
  Layout->PixelDataOffset = kHeaderSize + sizeof(BMP_COLOR_MAP_ENTRY) * Layout->ColorMapEntries;
  // bfSize is 32 bits: the whole file must fit in it.
  if (Layout->PixelDataSize > 0xFFFFFFFFu - Layout->PixelDataOffset) {
    return FALSE;
  }
  // A 3 x 2 picture at 24 bits has a stride of 12, so 54 + 24 gives 78 bytes.
  Layout->FileSize = Layout->PixelDataOffset + Layout->PixelDataSize;
  return BmpBltSize(Width, Height, &Layout->BltSize) == BmpCheckPassed;
}
