#include "Orientation.h"

#include <cstring>

#define EXIF_ORIENTATION_TAG 0x0112
#define TIFF_TYPE_SHORT      3

// The TIFF structure in the segment: byte order, then offsets from its start.
typedef struct {
  const UINT8 *Data;
  UINTN        Size;
  BOOLEAN      BigEndian;
} TIFF_BLOCK;

// Reads Bytes (2 or 4) at Offset; FALSE when they are not all inside.
static BOOLEAN TiffRead(const TIFF_BLOCK &Tiff, UINT64 Offset, UINTN Bytes, UINT32 *Value) {
  if (Offset > Tiff.Size || Bytes > Tiff.Size - Offset) {
    return FALSE;
  }
  *Value = 0;
  for (UINTN Index = 0; Index < Bytes; Index++) {
    UINT32 Byte = Tiff.Data[Offset + (Tiff.BigEndian ? Index : Bytes - 1 - Index)];
    *Value = (*Value << 8) | Byte;
  }
  return TRUE;
}

UINT16 ExifOrientation(const UINT8 *Exif, UINTN Size) {
  if (Size < 6 + 8 || memcmp(Exif, "Exif\0\0", 6) != 0) {
    return 1;
  }
  TIFF_BLOCK Tiff = {Exif + 6, Size - 6, FALSE};
  if (memcmp(Tiff.Data, "MM\0*", 4) == 0) {
    Tiff.BigEndian = TRUE;
  } else if (memcmp(Tiff.Data, "II*\0", 4) != 0) {
    return 1;
  }
  // The first directory (IFD0): a count, then 12-byte entries of tag, type,
  // count and a value that fits in 4 bytes.
  UINT32 Directory, Entries;
  if (!TiffRead(Tiff, 4, 4, &Directory) || !TiffRead(Tiff, Directory, 2, &Entries)) {
    return 1;
  }
  for (UINT32 Entry = 0; Entry < Entries; Entry++) {
    UINT64 At = (UINT64)Directory + 2 + (UINT64)Entry * 12;
    UINT32 Tag, Type, Count, Value;
    if (!TiffRead(Tiff, At, 2, &Tag) || !TiffRead(Tiff, At + 2, 2, &Type) || !TiffRead(Tiff, At + 4, 4, &Count) ||
        !TiffRead(Tiff, At + 8, 2, &Value)) {
      return 1;
    }
    if (Tag == EXIF_ORIENTATION_TAG) {
      return (Type == TIFF_TYPE_SHORT && Count == 1 && Value >= 1 && Value <= 8) ? (UINT16)Value : 1;
    }
  }
  return 1;
}

VOID ApplyOrientation(UINT16 Orientation, DECODED_PICTURE *Picture) {
  if (Orientation < 2 || Orientation > 8) {
    return;
  }
  const UINT64 Width = Picture->Width, Height = Picture->Height;
  // 5 to 8 swap the sides: each output row is a source column.
  const BOOLEAN Transposed = Orientation >= 5;
  const UINT64 OutWidth = Transposed ? Height : Width, OutHeight = Transposed ? Width : Height;
  std::vector<UINT8> Turned(Picture->Rgba.size());
  for (UINT64 Y = 0; Y < OutHeight; Y++) {
    for (UINT64 X = 0; X < OutWidth; X++) {
      UINT64 SourceX, SourceY;
      switch (Orientation) {
        case 2:  SourceX = Width - 1 - X; SourceY = Y;              break;  // mirrored left to right
        case 3:  SourceX = Width - 1 - X; SourceY = Height - 1 - Y; break;  // upside down
        case 4:  SourceX = X;             SourceY = Height - 1 - Y; break;  // mirrored top to bottom
        case 5:  SourceX = Y;             SourceY = X;              break;  // transposed
        case 6:  SourceX = Y;             SourceY = Height - 1 - X; break;  // needs a quarter turn clockwise
        case 7:  SourceX = Width - 1 - Y; SourceY = Height - 1 - X; break;  // transversed
        default: SourceX = Width - 1 - Y; SourceY = X;              break;  // 8: a quarter turn anticlockwise
      }
      memcpy(&Turned[(Y * OutWidth + X) * 4], &Picture->Rgba[(SourceY * Width + SourceX) * 4], 4);
    }
  }
  Picture->Width  = (UINT32)OutWidth;
  Picture->Height = (UINT32)OutHeight;
  Picture->Rgba.swap(Turned);
}
