#include "BmpRle.h"

#include <new>

#include "Decode.h"

namespace {

// The escapes: a zero count, then one of these (3 and more: that many literal pixels).
enum { RleEndOfLine = 0, RleEndOfBitmap = 1, RleDelta = 2 };

// Where the expansion stands: values land only inside the picture.
struct RLE_CURSOR {
  const BMP_LAYOUT   *Layout;
  std::vector<UINT8> *Plane;
  UINT32              Bytes;  // a value's
  UINT64              X;
  UINT64              Y;  // rows in stored order

  VOID Put(const UINT8 *Value) {
    if (X < Layout->Width && Y < Layout->Height) {
      __builtin_memcpy(&(*Plane)[(Y * Layout->Width + X) * Bytes], Value, Bytes);
    }
    X++;
  }
};

// Pixel I of a run or literal group: RLE8 takes the whole byte, RLE4 the
// high nibble, then the low one.
UINT8 IndexOf(BOOLEAN Rle4, UINT8 Byte, UINT32 I) { return !Rle4 ? Byte : I % 2 == 0 ? Byte >> 4 : Byte & 0x0F; }

}  // namespace

std::string BmpExpandRle(const UINT8 *Data, const BMP_LAYOUT &Layout, std::vector<UINT8> *Plane) {
  const UINT32 ValueBytes = BmpRlePlaneBytes(Layout);
  try {
    Plane->assign((size_t)Layout.Width * Layout.Height * ValueBytes, 0);
  } catch (const std::bad_alloc &) {
    return DecodeNoMemory(Layout.Width, Layout.Height);
  }
  const BOOLEAN Rle4  = Layout.Encoding == BmpEncodingRle4;
  const BOOLEAN Rle24 = Layout.Encoding == BmpEncodingRle24;
  const UINT8  *Stream = Data + Layout.PixelOffset;
  const UINTN   Size   = Layout.PixelBytes;
  RLE_CURSOR Cursor = {&Layout, Plane, ValueBytes, 0, 0};
  for (UINTN At = 0; Size - At >= 2 && Cursor.Y < Layout.Height;) {
    const UINT8 Count = Stream[At], Code = Stream[At + 1];
    if (Count != 0) {  // a run of Count pixels: one index byte (RLE4: two alternating), or one colour
      if (Rle24) {
        if (Size - At < 4) {
          break;
        }
        for (UINT32 I = 0; I < Count; I++) {
          Cursor.Put(Stream + At + 1);
        }
        At += 4;
      } else {
        for (UINT32 I = 0; I < Count; I++) {
          const UINT8 Index = IndexOf(Rle4, Code, I);
          Cursor.Put(&Index);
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
        const UINT8 Index = IndexOf(Rle4, Literal[Rle4 ? I / 2 : I], I);
        Cursor.Put(Rle24 ? Literal + 3 * I : &Index);
      }
      At += Bytes;
      At += (Bytes & 1) != 0 && At < Size;
    }
  }
  return "";
}
