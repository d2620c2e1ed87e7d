/*
 * Fills all 256 colours, so any 8-bit pixel value can index the table without a bounds check.
 */
#include "BmpColorMap.h"

VOID BmpReadColorMap(const UINT8 *Data, const BMP_LAYOUT &Layout, BMP_COLOR_TABLE *Table) {
  for (UINT32 Index = 0; Index < 256; Index++) {
    UINT8 *Color = Table->Rgba[Index];
    Color[0] = Color[1] = Color[2] = 0;
    Color[3] = 255;
    if (Index < Layout.ColorMapEntries) {
      const UINT8 *Entry = Data + Layout.ColorMapOffset + (UINTN)Index * Layout.ColorEntrySize;
      // The file stores blue first; the table wants red first.
      Color[0] = Entry[2];
      Color[1] = Entry[1];
      Color[2] = Entry[0];
    }
  }
}
