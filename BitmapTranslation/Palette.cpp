// The colour map in the forms the row converters read: plain for the
// portable path, as nibble quads and colour planes for the vector ones.
#include "RowConverters.h"

namespace {

// Blue, Green and Red of the first Count entries, each channel a plane of its own.
template <UINT32 Count>
VOID SplitIntoPlanes(UINT8 (&Planes)[3][Count], const UINT8 *ColorMap) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    for (UINT32 Channel = 0; Channel < 3; Channel++) {
      Planes[Channel][Index] = ColorMap[4 * Index + Channel];
    }
  }
}

}  // namespace

VOID BmpPreparePalette(BMP_PALETTE *Palette, const UINT8 *ColorMap, UINT32 Entries) {
  Palette->ColorMap = ColorMap;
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
    SplitIntoPlanes(Palette->Planes, ColorMap);
  }
#if ORVANE_WIDE_PLANES
  if (Entries == 256) {
    SplitIntoPlanes(Palette->Planes256, ColorMap);
  }
#endif
}
