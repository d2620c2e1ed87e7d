// Windows icons and cursors (ICO, CUR): a directory of pictures of one icon
// at several sizes. The largest entry is read: a PNG file, or a bitmap
// without its file header whose height counts two pictures, the colours
// (XOR) and a 1-bit transparency mask (AND) after them.
#include <cstring>

#include "BitmapTranslationInternal.h"
#include "BmpBytes.h"
#include "BmpReader.h"
#include "DecodeFormats.h"

#define BMP_FILE_HEADER    14

// Applies the AND mask (1: transparent) of a bitmap entry to Picture, or the
// alpha of its 32-bit colours; a mask the entry does not hold leaves the picture opaque.
static VOID IcoApplyMask(const UINT8 *Dib, UINTN DibSize, UINTN PixelsAt, UINT16 BitCount, DECODED_PICTURE *Picture) {
  const UINT64 Width = Picture->Width, Height = Picture->Height;
  // The rows are padded as any bitmap's; a row past 32-bit sizes holds no mask the file can have.
  UINT32 ColourStride, MaskStride;
  if (BmpRowStride(Picture->Width, BitCount, &ColourStride) != BmpCheckPassed ||
      BmpRowStride(Picture->Width, 1, &MaskStride) != BmpCheckPassed) {
    return;
  }
  if (BitCount == 32 && PixelsAt <= DibSize && DibSize - PixelsAt >= (UINT64)ColourStride * Height) {
    BOOLEAN AnyAlpha = FALSE;
    for (UINT64 Y = 0; Y < Height; Y++) {
      for (UINT64 X = 0; X < Width; X++) {
        UINT8 Alpha = Dib[PixelsAt + (Height - 1 - Y) * ColourStride + X * 4 + 3];
        Picture->Rgba[(Y * Width + X) * 4 + 3] = Alpha;
        AnyAlpha = AnyAlpha || Alpha != 0;
      }
    }
    if (AnyAlpha) {
      return;
    }
    for (UINT64 Index = 0; Index < Width * Height; Index++) {
      Picture->Rgba[Index * 4 + 3] = 255;
    }
  }
  const UINT64 MaskAt = PixelsAt + (UINT64)ColourStride * Height;
  if (MaskAt > DibSize || DibSize - MaskAt < (UINT64)MaskStride * Height) {
    return;
  }
  for (UINT64 Y = 0; Y < Height; Y++) {
    const UINT8 *Row = Dib + MaskAt + (Height - 1 - Y) * MaskStride;
    for (UINT64 X = 0; X < Width; X++) {
      if ((Row[X / 8] >> (7 - X % 8)) & 1) {
        Picture->Rgba[(Y * Width + X) * 4 + 3] = 0;
      }
    }
  }
}

std::string DecodeIco(const UINT8 *Data, UINTN Size, UINT64, DECODED_PICTURE *Picture, DECODE_EMBEDDED *Embedded) {
  *Embedded = DECODE_EMBEDDED();
  const UINT32 Count = BmpUint16(Data + 4);  // the signature check saw 6 bytes and a count of 1 or more
  if ((Size - ICO_DIRECTORY_SIZE) / ICO_ENTRY_SIZE < Count) {
    return DecodeDamaged("ICO", "the file ends inside its directory of " + std::to_string(Count) + " pictures");
  }
  // The largest entry, then the deepest; a side of 0 stands for 256.
  const UINT8 *Best = nullptr;
  UINT64 BestArea = 0;
  UINT32 BestDepth = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    const UINT8 *Entry = Data + ICO_DIRECTORY_SIZE + (UINTN)Index * ICO_ENTRY_SIZE;
    const UINT64 Area  = (UINT64)(Entry[0] ? Entry[0] : 256) * (Entry[1] ? Entry[1] : 256);
    const UINT32 Depth = BmpUint16(Entry + 6);
    if (Best == nullptr || Area > BestArea || (Area == BestArea && Depth > BestDepth)) {
      Best = Entry, BestArea = Area, BestDepth = Depth;
    }
  }
  const UINT32 Length = BmpUint32(Best + 8), Offset = BmpUint32(Best + 12);
  if (Offset > Size || Length > Size - Offset) {
    return DecodeDamaged("ICO", "its largest picture lies past the end of the file");
  }
  const UINT8 *Entry = Data + Offset;
  if (SignatureIs(PictureFormatPng, Entry, Length)) {
    *Embedded = {TRUE, Offset, Length, PictureFormatPng};
    return "";
  }
  // A bitmap's information header: given a file header, and half its height,
  // it is read as any bitmap is.
  if (Length < 40 || BmpUint32(Entry) < 40 || BmpUint32(Entry) > Length) {
    return DecodeDamaged("ICO", "its largest picture is neither a PNG file nor a bitmap");
  }
  const UINT32 HeaderSize = BmpUint32(Entry), Height = BmpUint32(Entry + 8), Compression = BmpUint32(Entry + 16);
  const UINT16 BitCount = BmpUint16(Entry + 14);
  if ((INT32)Height <= 0 || Height % 2 != 0) {
    return DecodeDamaged("ICO", "its bitmap's height " + std::to_string((INT32)Height) +
                                    " is not twice a picture's (colours and mask)");
  }
  const UINT32 ColourMapUsed = BmpUint32(Entry + 32);
  const UINT64 Entries = BitCount <= 8 ? (ColourMapUsed != 0 ? ColourMapUsed : 1u << BitCount) : ColourMapUsed;
  const UINT64 Masks = (Compression == 3 && HeaderSize == 40) ? 12 : 0;
  const UINT64 PixelsAt = HeaderSize + Masks + Entries * 4;
  if (PixelsAt > Length) {
    return DecodeDamaged("ICO", "its bitmap's colour map runs past the picture's end");
  }
  std::vector<UINT8> Bitmap(BMP_FILE_HEADER + (size_t)Length);
  const UINT32 FileSize = (UINT32)Bitmap.size(), PixelOffset = (UINT32)(BMP_FILE_HEADER + PixelsAt);
  const UINT32 HalfHeight = Height / 2;
  memcpy(Bitmap.data(), "BM", 2);
  memcpy(Bitmap.data() + 2, &FileSize, 4);
  memcpy(Bitmap.data() + 10, &PixelOffset, 4);
  memcpy(Bitmap.data() + BMP_FILE_HEADER, Entry, Length);
  memcpy(Bitmap.data() + BMP_FILE_HEADER + 8, &HalfHeight, 4);
  DECODE_EMBEDDED Inner;
  std::string Error = ReadBmp(Bitmap.data(), Bitmap.size(), Bitmap.size(), Picture, &Inner);
  // The mask goes over the colours: uncompressed rows are converted here.
  if (Error.empty() && Picture != nullptr && Picture->Rows.Convert) {
    Error = DecodeConvertRows(Bitmap.data(), Bitmap.size(), Picture);
  }
  if (!Error.empty()) {
    return DecodeDamaged("ICO", Error);
  }
  if (Inner.Present) {
    return DecodeDamaged("ICO", "its bitmap holds a JPEG or PNG file, which icons do not");
  }
  if (Picture != nullptr && (Compression == 0 || Compression == 3)) {
    IcoApplyMask(Entry, Length, PixelsAt, BitCount, Picture);
  }
  return "";
}
