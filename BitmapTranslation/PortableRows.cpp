// The portable row converters: the reference every other path must match,
// and the tail of every vector row.
#include "RowConverters.h"

namespace {

inline VOID SetPixel(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, UINT8 Blue, UINT8 Green, UINT8 Red) {
  Pixel->Blue  = Blue;
  Pixel->Green = Green;
  Pixel->Red   = Red;
}

inline VOID SetFromColorMap(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Pixel, const UINT8 *ColorMap, UINT32 Index) {
  const UINT8 *Entry = ColorMap + 4 * Index;
  SetPixel(Pixel, Entry[0], Entry[1], Entry[2]);
}

}  // namespace

VOID PortableRow1(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const BMP_PALETTE *Palette, INTN) {
  for (UINT32 X = 0; X < Width; Source++) {
    // The leftmost pixel is bit 7; a last byte with fewer pixels left gives only those.
    for (INT32 Bit = 7; Bit >= 0 && X < Width; Bit--, X++) {
      SetFromColorMap(&Destination[X], Palette->ColorMap, (*Source >> Bit) & 1);
    }
  }
}

VOID PortableRow4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const BMP_PALETTE *Palette, INTN) {
  for (UINT32 X = 0; X < Width; X++, Source++) {
    SetFromColorMap(&Destination[X], Palette->ColorMap, *Source >> 4);
    if (X < Width - 1) {  // an odd width leaves the last low nibble unused
      X++;
      SetFromColorMap(&Destination[X], Palette->ColorMap, *Source & 0x0F);
    }
  }
}

VOID PortableRow8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                  const BMP_PALETTE *Palette, INTN) {
  for (UINT32 X = 0; X < Width; X++) {
    SetFromColorMap(&Destination[X], Palette->ColorMap, Source[X]);
  }
}

VOID PortableRow24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                   const BMP_PALETTE *, INTN) {
  for (UINT32 X = 0; X < Width; X++, Source += 3) {
    SetPixel(&Destination[X], Source[0], Source[1], Source[2]);
  }
}

VOID PortableRow32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
                   const BMP_PALETTE *, INTN) {
  for (UINT32 X = 0; X < Width; X++, Source += 4) {  // the fourth byte is ignored
    SetPixel(&Destination[X], Source[0], Source[1], Source[2]);
  }
}
