#include "BmpRle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BmpRows.h"

namespace {

// The escapes: a zero count, then one of these (3 and more: that many literal pixels).
enum { RleEndOfLine = 0, RleEndOfBitmap = 1, RleDelta = 2 };

// Where a stored row's pixels start: the stream's byte and the row's pixel.
// X == Width: the row has none (a delta skipped it, or the bitmap ended).
typedef struct {
  UINT32 At;
  UINT32 X;
} RLE_ROW_START;

// The stream as the rows read it: offsets past 32 bits are not walked (the
// largest picture's literal RLE24 stream takes about 800 MB).
struct RLE_STREAM {
  UINT64  Offset;  // bfOffBits
  UINT32  Size;
  UINT32  Width;
  UINT32  Height;
  UINT32  ValueBytes;  // 3 for RLE24, else 1
  BOOLEAN Rle4;
  std::vector<RLE_ROW_START> Starts;  // one a stored row
};

// Where the walk stands; Y counts stored rows.
typedef struct {
  UINT32 At;
  UINT64 X;
  UINT64 Y;
} RLE_CURSOR;

// Pixel I of a run or literal group: RLE8 takes the whole byte, RLE4 the
// high nibble, then the low one.
UINT8 IndexOf(BOOLEAN Rle4, UINT8 Byte, UINT32 I) { return !Rle4 ? Byte : I % 2 == 0 ? Byte >> 4 : Byte & 0x0F; }

// One run, literal group or escape of Stream at Cursor. The pixels it draws
// inside the row go to Values (Width stored values) when it is not null.
// Returns FALSE at the end of the bitmap or of the stream.
BOOLEAN RleStep(const RLE_STREAM &Stream, const UINT8 *Bytes, RLE_CURSOR *Cursor, UINT8 *Values) {
  const UINT32 Size = Stream.Size, Value = Stream.ValueBytes;
  const UINT32 At = Cursor->At;
  if (Size - At < 2) {
    return FALSE;
  }
  const UINT8 Count = Bytes[At], Code = Bytes[At + 1];
  // Where the cursor draws, and how many of N pixels from it lie inside the row.
  UINT8 *Target = Values != nullptr && Cursor->X < Stream.Width ? Values + Cursor->X * Value : nullptr;
  const auto Inside = [&](UINT32 N) { return Target == nullptr ? 0 : (UINT32)std::min<UINT64>(Stream.Width - Cursor->X, N); };
  if (Count != 0) {  // a run of Count pixels: one index byte (RLE4: two alternating), or one colour
    if (Value == 3 && Size - At < 4) {
      return FALSE;
    }
    for (UINT32 I = 0, Drawn = Inside(Count); I < Drawn; I++) {
      if (Value == 3) {
        memcpy(Target + 3 * I, Bytes + At + 1, 3);
      } else {
        Target[I] = IndexOf(Stream.Rle4, Code, I);
      }
    }
    Cursor->X += Count;
    Cursor->At += Value == 3 ? 4 : 2;
    return TRUE;
  }
  Cursor->At += 2;
  if (Code == RleEndOfLine) {
    Cursor->X = 0;
    Cursor->Y++;
    return TRUE;
  }
  if (Code == RleEndOfBitmap) {
    return FALSE;
  }
  if (Code == RleDelta) {
    if (Size - Cursor->At < 2) {
      return FALSE;
    }
    Cursor->X += Bytes[Cursor->At];
    Cursor->Y += Bytes[Cursor->At + 1];
    Cursor->At += 2;
    return TRUE;
  }
  // Code literal pixels, padded to a 16-bit boundary.
  const UINT32 Length = Value == 3 ? 3u * Code : Stream.Rle4 ? (Code + 1u) / 2 : Code;
  if (Size - Cursor->At < Length) {
    return FALSE;
  }
  const UINT8 *Literal = Bytes + Cursor->At;
  const UINT32 Drawn = Inside(Code);
  if (Value == 3 && Drawn != 0) {
    memcpy(Target, Literal, 3 * Drawn);
  }
  for (UINT32 I = 0; Value != 3 && I < Drawn; I++) {
    Target[I] = IndexOf(Stream.Rle4, Literal[Stream.Rle4 ? I / 2 : I], I);
  }
  Cursor->X += Code;
  Cursor->At += Length;
  Cursor->At += (Length & 1) != 0 && Cursor->At < Size;
  return TRUE;
}

// Walks the whole stream once, without drawing, and records where each
// stored row starts.
VOID RleFindRowStarts(const UINT8 *Bytes, RLE_STREAM *Stream) {
  RLE_CURSOR Cursor = {0, 0, 0};
  Stream->Starts[0] = {0, 0};
  for (UINT64 Row = 0; Cursor.Y < Stream->Height && RleStep(*Stream, Bytes, &Cursor, nullptr);) {
    if (Cursor.Y != Row && Cursor.Y < Stream->Height) {
      Row = Cursor.Y;
      Stream->Starts[Row] = {Cursor.At, (UINT32)std::min<UINT64>(Cursor.X, Stream->Width)};
    }
  }
}

// Stored row Row's values into Values, from its start to its end.
VOID RleDecodeRow(const RLE_STREAM &Stream, const UINT8 *Bytes, UINT32 Row, UINT8 *Values) {
  memset(Values, 0, (size_t)Stream.Width * Stream.ValueBytes);
  const RLE_ROW_START Start = Stream.Starts[Row];
  RLE_CURSOR Cursor = {Start.At, Start.X, Row};
  while (Cursor.Y == Row && Cursor.X < Stream.Width && RleStep(Stream, Bytes, &Cursor, Values)) {
  }
}

}  // namespace

std::string BmpRleRows(const UINT8 *Data, const BMP_LAYOUT &Layout, DECODE_ROWS *Rows) {
  auto Stream = std::make_shared<RLE_STREAM>();
  Stream->Offset     = Layout.PixelOffset;
  Stream->Size       = (UINT32)std::min<UINT64>(Layout.PixelBytes, UINT32_MAX);
  Stream->Width      = Layout.Width;
  Stream->Height     = Layout.Height;
  Stream->ValueBytes = Layout.Encoding == BmpEncodingRle24 ? 3 : 1;
  Stream->Rle4       = Layout.Encoding == BmpEncodingRle4;
  try {
    Stream->Starts.assign(Layout.Height, RLE_ROW_START{0, Layout.Width});
  } catch (const std::bad_alloc &) {
    return DecodeNoMemory(Layout.Width, Layout.Height);
  }
  RleFindRowStarts(Data + Layout.PixelOffset, Stream.get());
  // The stored values are read as uncompressed 8- or 24-bit rows are.
  BMP_LAYOUT Values  = Layout;
  Values.Encoding    = Stream->ValueBytes == 3 ? BmpEncodingRgb24 : BmpEncodingIndexed;
  Values.BitCount    = (UINT16)(8 * Stream->ValueBytes);
  Values.PixelOffset = 0;
  BmpRowsOf(Data, Values, Layout.Width * Stream->ValueBytes, Rows);
  Rows->Expand = [Stream](const UINT8 *File, UINTN FileSize, UINT32 Row, UINT8 *Out) -> BOOLEAN {
    if (FileSize < Stream->Offset || FileSize - Stream->Offset < Stream->Size) {
      return FALSE;
    }
    RleDecodeRow(*Stream, File + Stream->Offset, Row, Out);
    return TRUE;
  };
  return "";
}
