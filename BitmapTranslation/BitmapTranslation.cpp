// BMP to GOP BLT translation: the file's checks (BmpLayout.cpp), the buffer,
// then the rows through the converters of the chosen path. Freestanding: the
// only platform services are the pool's AllocatePool and FreePool through gBS.
#include "RowConverters.h"

namespace {

// How far ahead the vector rows prefetch the buffer, at the least: one row
// covers the jump on wide rows, narrow ones need several in flight for the
// lines to arrive in time (measured: Benchmarks/README.md, "The row
// prefetch: what was tried").
const UINT32 kPrefetchBytes = 4096;

// Records the check that ended the call and returns its status.
EFI_STATUS EndWithCheck(BMP_TRANSLATION_REPORT *Report, BMP_CHECK Check, EFI_STATUS Status) {
  Report->Check = Check;
  return Status;
}

}  // namespace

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
      Width == nullptr) {
    return EndWithCheck(Report, BmpCheckNullArgument, EFI_INVALID_PARAMETER);
  }
  if (!BmpConversionPathSupported(Path)) {
    return EndWithCheck(Report, BmpCheckPathUnsupported, EFI_INVALID_PARAMETER);
  }

  const UINT8 *Bytes = static_cast<const UINT8 *>(BmpData);
  BMP_CHECK Check = BmpValidateFile(Bytes, BmpDataSize, Report);
  if (Check != BmpCheckPassed) {
    return EndWithCheck(Report, Check, EFI_UNSUPPORTED);
  }
  const BMP_IMAGE_HEADER &Header = Report->Header;
  const UINT32 Size = Report->BltSize;

  BOOLEAN OwnsBuffer = FALSE;
  if (*BltBuffer != nullptr) {
    if (*BltBufferSize < Size) {
      *BltBufferSize = Size;
      return EndWithCheck(Report, BmpCheckBufferTooSmall, EFI_BUFFER_TOO_SMALL);
    }
  } else {
    *BltBufferSize = Size;
    VOID *Allocated = nullptr;
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Allocated)) || Allocated == nullptr) {
      return EndWithCheck(Report, BmpCheckOutOfResources, EFI_OUT_OF_RESOURCES);
    }
    *BltBuffer = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Allocated);
    OwnsBuffer = TRUE;
  }

  *Width  = Header.biWidth;
  *Height = Header.biHeight;

  // An unsupported depth is refused only here, once the buffer is sized and
  // allocated, as the routine's contract has it.
  const UINTN Depth = BmpDepthIndex(Header.biBitCount);
  if (Depth == kBmpAcceptedDepthCount) {
    if (OwnsBuffer) {
      gBS->FreePool(*BltBuffer);
      *BltBuffer = nullptr;
    }
    return EndWithCheck(Report, BmpCheckUnsupportedDepth, EFI_UNSUPPORTED);
  }
  const BMP_ROW_CONVERTER ConvertRow = BmpRowConvertersFor(BmpResolveConversionPath(Path))->ForDepth[Depth];

  // Stored rows run bottom-up and each takes RowStride bytes; the buffer is
  // top row first, so it fills upwards. The processors' prefetchers follow
  // the source, read in address order, but lose the buffer at every row (one
  // row back); the x86 vector rows prefetch a row above (kPrefetchBytes) as
  // they go, which brings the walk to the speed of one in address order.
  BMP_PALETTE Palette;
  BmpPreparePalette(&Palette, Bytes + sizeof(BMP_IMAGE_HEADER), Report->ColorMapEntries);
  const UINT32 RowBytes  = Header.biWidth * 4;
  const UINT32 RowsAhead = RowBytes >= kPrefetchBytes ? 1 : (kPrefetchBytes + RowBytes - 1) / RowBytes;
  const UINT8 *Source = Bytes + Header.bfOffBits;
  for (UINT32 Row = 0; Row < Header.biHeight; Row++, Source += Report->RowStride) {
    const UINT32 RowsLeft = Header.biHeight - 1 - Row;
    const INTN NextRowOffset = -(INTN)Header.biWidth * (INTN)(RowsLeft < RowsAhead ? RowsLeft : RowsAhead);
    ConvertRow(Source, *BltBuffer + (UINTN)(Header.biHeight - 1 - Row) * Header.biWidth, Header.biWidth,
               &Palette, NextRowOffset);
  }
  return EndWithCheck(Report, BmpCheckPassed, EFI_SUCCESS);
}

extern "C" EFI_STATUS TranslateBmpToGopBlt(const VOID *BmpData, UINTN BmpDataSize,
                                           EFI_GRAPHICS_OUTPUT_BLT_PIXEL **BltBuffer,
                                           UINTN *BltBufferSize, UINTN *Height, UINTN *Width) {
  return TranslateBmpToGopBltEx(BmpData, BmpDataSize, BltBuffer, BltBufferSize, Height, Width,
                                BmpConversionAuto, nullptr);
}
