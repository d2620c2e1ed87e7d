// The bitmap file written: rows at their offsets as they come, the header
// and colour map last, laid out by the translation's own rules.
#include "PrepareSteps.h"

#include <cstring>

// Sized runs last, once the fields are stored, and its non-empty answer refuses the picture; with
// no callback set, nothing is refused.
std::string PrepareBegin(PREPARE_BITMAP *Bitmap, UINT32 Width, UINT32 Height, UINT16 BitCount,
                         const BMP_FILE_LAYOUT &Layout, const PREPARE_SOURCE &Source) {
  Bitmap->Width    = Width;
  Bitmap->Height   = Height;
  Bitmap->BitCount = BitCount;
  Bitmap->Layout   = Layout;
  return Bitmap->Sized ? Bitmap->Sized(Layout, BitCount, Source) : "";
}

// Size bytes at Offset of the file.
static std::string PreparePut(PREPARE_BITMAP *Bitmap, UINT64 Offset, const UINT8 *Bytes, size_t Size) {
  // Comparing Offset first keeps the subtraction from wrapping below zero, and no sum of Offset
  // and Size is formed that could overflow.
  if (Offset > Bitmap->Layout.FileSize || Size > Bitmap->Layout.FileSize - Offset) {
    return "cannot write " + Bitmap->Output->Name + ": bytes past the end of the bitmap";
  }
  return SafeOutputWriteAt(Bitmap->Output, Offset, Bytes, Size);
}

std::string PrepareEncodeRows(PREPARE_BITMAP *Bitmap, UINT32 Top, UINT32 Count, const UINT8 *Rgb, size_t Stride,
                              const PREPARE_COLOUR_INDEX *Index, std::vector<UINT8> *Strip) {
  const size_t RowStride = Bitmap->Layout.RowStride;
  // Zeroing the strip also clears the padding after each row's last pixel, whatever an earlier
  // strip left in the buffer.
  Strip->assign(RowStride * Count, 0);
  for (UINT32 Row = 0; Row < Count; Row++) {
    const UINT8 *Source = Rgb + Row * Stride;
    // Rows are stored bottom-up: of 4 rows, row 0 goes to slot 3.
    UINT8 *Target = Strip->data() + (size_t)(Count - 1 - Row) * RowStride;
    if (Index != nullptr) {
      // Index must hold each colour met here, keyed as 0xRRGGBB, the packing PrepareEncodeHeader
      // takes apart again.
      for (UINT32 X = 0; X < Bitmap->Width; X++, Source += 3) {
        *Target++ = Index->at((Source[0] << 16) | (Source[1] << 8) | Source[2]);
      }
      continue;
    }
    for (UINT32 X = 0; X < Bitmap->Width; X++, Source += 3, Target += 3) {
      Target[0] = Source[2];
      Target[1] = Source[1];
      Target[2] = Source[0];
    }
  }
  // The strip lands above the rows still below it: with Height 10, Top 0 and Count 4, it starts 6
  // row strides into the pixel data.
  return PreparePut(Bitmap, Bitmap->Layout.PixelDataOffset + (UINT64)(Bitmap->Height - Top - Count) * RowStride,
                    Strip->data(), Strip->size());
}

std::string PrepareEncodeHeader(PREPARE_BITMAP *Bitmap, const PREPARE_COLOUR_INDEX &Index) {
  const BMP_FILE_LAYOUT &Layout = Bitmap->Layout;
  std::vector<UINT8> HeaderAndMap(Layout.PixelDataOffset, 0);
  BMP_IMAGE_HEADER Header = {};
  Header.bfType[0]   = 'B';
  Header.bfType[1]   = 'M';
  Header.bfSize      = Layout.FileSize;
  Header.bfOffBits   = Layout.PixelDataOffset;
  Header.biSize      = 40;
  Header.biWidth     = Bitmap->Width;
  // A positive height declares the rows bottom-up, which is the order PrepareEncodeRows writes.
  Header.biHeight    = Bitmap->Height;
  Header.biPlanes    = 1;
  Header.biBitCount  = Bitmap->BitCount;
  Header.biSizeImage = Layout.PixelDataSize;
  Header.biClrUsed   = Layout.ColorMapEntries;
  memcpy(HeaderAndMap.data(), &Header, sizeof(Header));
  // Entries that no colour claims stay zero, which is black; an empty Index leaves the whole map
  // so.
  for (const auto &[Color, Entry] : Index) {
    BMP_COLOR_MAP_ENTRY *Map = (BMP_COLOR_MAP_ENTRY *)(HeaderAndMap.data() + sizeof(Header)) + Entry;
    Map->Blue  = Color & 0xFF;
    Map->Green = (Color >> 8) & 0xFF;
    Map->Red   = Color >> 16;
  }
  return PreparePut(Bitmap, 0, HeaderAndMap.data(), HeaderAndMap.size());
}
