// The colour map in the forms the row converters read: plain for the
// portable path, as nibble quads and colour planes for the vector ones.
#include "RowConverters.h"

VOID BmpPreparePalette(BMP_PALETTE *Palette, const UINT8 *ColorMap, UINT32 Entries) {
  Palette->ColorMap      = ColorMap;
  Palette->NextRowOffset = 0;
  for (UINT32 Index = 0; Index < Entries; Index++) {
    UINT32 Entry;
    __builtin_memcpy(&Entry, ColorMap + 4 * Index, sizeof(Entry));
    Palette->Colors[Index] = Entry & 0x00FFFFFFu;  // the entry's own fourth byte is not a colour
  }
  if (Entries == 2) {
    for (UINT32 Nibble = 0; Nibble < 16; Nibble++) {
      for (UINT32 Pixel = 0; Pixel < 4; Pixel++) {
        Palette->NibblePixels[Nibble][Pixel] = Palette->Colors[(Nibble >> (3 - Pixel)) & 1];
      }
    }
  } else if (Entries == 16) {
    for (UINT32 Index = 0; Index < 16; Index++) {
      for (UINT32 Channel = 0; Channel < 3; Channel++) {
        Palette->Planes[Channel][Index] = ColorMap[4 * Index + Channel];
      }
    }
  } else if (Entries == 256) {
    for (UINT32 Index = 0; Index < 256; Index++) {
      for (UINT32 Channel = 0; Channel < 3; Channel++) {
        Palette->WidePlanes[Channel][Index] = ColorMap[4 * Index + Channel];
      }
    }
  }
}
