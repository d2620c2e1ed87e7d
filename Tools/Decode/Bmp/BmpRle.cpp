#include "BmpRle.h"

#include "BmpColorMap.h"

namespace {

// The escapes: a zero count, then one of these (3 and more: that many literal pixels).
enum { RleEndOfLine = 0, RleEndOfBitmap = 1, RleDelta = 2 };

// Where the expansion stands: pixels land only inside the picture.
struct RLE_CURSOR {
  const BMP_LAYOUT *Layout;
  DECODED_PICTURE  *Picture;
  UINT64            X;
  UINT64            Y;  // rows in stored order

  VOID Put(const UINT8 *Rgba) {
    if (X < Layout->Width && Y < Layout->Height) {
      UINT64 Row = Layout->TopDown ? Y : Layout->Height - 1 - Y;
      __builtin_memcpy(&Picture->Rgba[(Row * Layout->Width + X) * 4], Rgba, 4);
    }
    X++;
  }
};

// Pixel I of a run or literal group: RLE8 takes the whole byte, RLE4 the
// high nibble, then the low one.
UINT32 IndexOf(BOOLEAN Rle4, UINT8 Byte, UINT32 I) { return !Rle4 ? Byte : I % 2 == 0 ? Byte >> 4 : Byte & 0x0F; }

// Every pixel the colour Rgba: the first one, then what is filled copied
// after itself. A picture of up to 1 GiB takes some thirty copies, not a
// loop over every pixel.
VOID FillPixels(std::vector<UINT8> *Pixels, const UINT8 *Rgba) {
  UINT8 *Bytes = Pixels->data();
  const UINTN Size = Pixels->size();
  if (Size < 4) {
    return;
  }
  __builtin_memcpy(Bytes, Rgba, 4);
  for (UINTN Filled = 4; Filled < Size; Filled *= 2) {
    __builtin_memcpy(Bytes + Filled, Bytes, Filled < Size - Filled ? Filled : Size - Filled);
  }
}

VOID PutBgr(RLE_CURSOR *Cursor, const UINT8 *Bgr) {
  const UINT8 Rgba[4] = {Bgr[2], Bgr[1], Bgr[0], 255};
  Cursor->Put(Rgba);
}

}  // namespace

VOID BmpExpandRle(const UINT8 *Data, const BMP_LAYOUT &Layout, DECODED_PICTURE *Picture) {
  BMP_COLOR_TABLE Colors;
  BmpReadColorMap(Data, Layout, &Colors);
  FillPixels(&Picture->Rgba, Colors.Rgba[0]);
  const BOOLEAN Rle4  = Layout.Encoding == BmpEncodingRle4;
  const BOOLEAN Rle24 = Layout.Encoding == BmpEncodingRle24;
  const UINT8  *Stream = Data + Layout.PixelOffset;
  const UINTN   Size   = Layout.PixelBytes;
  RLE_CURSOR Cursor = {&Layout, Picture, 0, 0};
  for (UINTN At = 0; Size - At >= 2 && Cursor.Y < Layout.Height;) {
    const UINT8 Count = Stream[At], Code = Stream[At + 1];
    if (Count != 0) {  // a run of Count pixels: one index byte (RLE4: two alternating), or one colour
      if (Rle24) {
        if (Size - At < 4) {
          break;
        }
        for (UINT32 I = 0; I < Count; I++) {
          PutBgr(&Cursor, Stream + At + 1);
        }
        At += 4;
      } else {
        for (UINT32 I = 0; I < Count; I++) {
          Cursor.Put(Colors.Rgba[IndexOf(Rle4, Code, I)]);
        }
        At += 2;
      }
      continue;
    }
    At += 2;
    if (Code == RleEndOfLine) {
      Cursor.X = 0;
      Cursor.Y++;
    } else if (Code == RleEndOfBitmap) {
      break;
    } else if (Code == RleDelta) {
      if (Size - At < 2) {
        break;
      }
      Cursor.X += Stream[At];
      Cursor.Y += Stream[At + 1];
      At += 2;
    } else {  // Code literal pixels, padded to a 16-bit boundary
      const UINTN Bytes = Rle24 ? 3u * Code : Rle4 ? (Code + 1u) / 2 : Code;
      if (Size - At < Bytes) {
        break;
      }
      const UINT8 *Literal = Stream + At;
      for (UINT32 I = 0; I < Code; I++) {
        if (Rle24) {
          PutBgr(&Cursor, Literal + 3 * I);
        } else {
          Cursor.Put(Colors.Rgba[IndexOf(Rle4, Literal[Rle4 ? I / 2 : I], I)]);
        }
      }
      At += Bytes;
      At += (Bytes & 1) != 0 && At < Size;
    }
  }
}
