// Netpbm's PBM, PGM and PPM, plain (P1, P2, P3) and raw (P4, P5, P6): a
// text header, then the samples. The first picture of the file is read.
#include <algorithm>
#include <cstdint>

#include "DecodeFormats.h"

typedef struct {
  const UINT8 *Data;
  UINTN        Size;
  UINTN        At;
} PNM_READER;

static BOOLEAN PnmIsSpace(UINT8 Byte) {
  return Byte == ' ' || Byte == '\t' || Byte == '\n' || Byte == '\r' || Byte == '\v' || Byte == '\f';
}

// Skips blanks and comments (# to the end of the line).
static VOID PnmSkipBlanks(PNM_READER *Reader) {
  while (Reader->At < Reader->Size) {
    UINT8 Byte = Reader->Data[Reader->At];
    if (Byte == '#') {
      while (Reader->At < Reader->Size && Reader->Data[Reader->At] != '\n' && Reader->Data[Reader->At] != '\r') {
        Reader->At++;
      }
    } else if (PnmIsSpace(Byte)) {
      Reader->At++;
    } else {
      return;
    }
  }
}

// A decimal number after blanks, of any number of digits (leading zeros
// included), at most Largest; FALSE when there is none or it is larger, found
// as soon as it passes Largest, so that it cannot overflow. MaxDigits 1 reads
// P1's pixels, which need no blank between.
static BOOLEAN PnmNumber(PNM_READER *Reader, UINT32 Largest, UINT32 *Value, UINTN MaxDigits = SIZE_MAX) {
  PnmSkipBlanks(Reader);
  UINT64 Number = 0;
  UINTN Digits  = 0;
  while (Reader->At < Reader->Size && Digits < MaxDigits && Reader->Data[Reader->At] >= '0' &&
         Reader->Data[Reader->At] <= '9') {
    Number = Number * 10 + (Reader->Data[Reader->At++] - '0');
    Digits++;
    if (Number > Largest) {
      return FALSE;
    }
  }
  if (Digits == 0) {
    return FALSE;
  }
  *Value = (UINT32)Number;
  return TRUE;
}

// A sample scaled from 0..MaxValue to 8 bits, rounded; past the maximum it
// counts as the maximum.
static UINT8 PnmScale(UINT32 Value, UINT32 MaxValue) {
  return (UINT8)((std::min(Value, MaxValue) * 255 + MaxValue / 2) / MaxValue);
}

// One raw row of Width pixels to RGBA: P4's bits (1 black), or P5's and P6's
// samples of one or two bytes (most significant first).
static VOID PnmRawRow(const UINT8 *Row, UINT32 Width, UINT8 Kind, UINT32 MaxValue, UINT8 *Out) {
  const UINT32 Channels = Kind == 6 ? 3 : 1;
  const BOOLEAN Wide = MaxValue > 255;
  for (UINT32 X = 0; X < Width; X++, Out += 4) {
    for (UINT32 Channel = 0; Channel < 3; Channel++) {
      const UINTN Index = (UINTN)X * Channels + (Channels == 3 ? Channel : 0);
      Out[Channel] = Kind == 4 ? ((Row[X / 8] >> (7 - X % 8)) & 1 ? 0 : 255)
                     : Wide    ? PnmScale((Row[2 * Index] << 8) | Row[2 * Index + 1], MaxValue)
                               : PnmScale(Row[Index], MaxValue);
    }
    Out[3] = 255;
  }
}

std::string DecodePnm(const UINT8 *Data, UINTN Size, UINT64 FileSize, DECODED_PICTURE *Picture, DECODE_EMBEDDED *) {
  PNM_READER Reader = {Data, Size, 2};
  const UINT8 Kind  = Data[1] - '0';  // 1 to 6: the dispatcher saw "P1" to "P6"
  const BOOLEAN Raw = Kind >= 4;
  const UINT32 Channels = (Kind == 3 || Kind == 6) ? 3 : 1;
  UINT32 Width, Height, MaxValue = 1;
  if (!PnmNumber(&Reader, UINT32_MAX, &Width) || !PnmNumber(&Reader, UINT32_MAX, &Height)) {
    return DecodeDamaged("PNM", "the header has no width and height");
  }
  // Bitmaps (P1, P4) have no maximum value: 1 is black, 0 white.
  BOOLEAN Bitmap = Kind == 1 || Kind == 4;
  if (!Bitmap && (!PnmNumber(&Reader, 65535, &MaxValue) || MaxValue == 0)) {
    return DecodeDamaged("PNM", "the maximum value is missing or not 1 to 65535");
  }
  std::string Limit = DecodeCheckSize(Width, Height);
  if (!Limit.empty()) {
    return Limit;
  }
  // Raw samples start after exactly one blank, in rows of whole bytes.
  if (Raw) {
    if (Reader.At >= Size || !PnmIsSpace(Data[Reader.At])) {
      return DecodeDamaged("PNM", "no blank between the header and the samples");
    }
    Reader.At++;
    const UINT64 RowBytes = Bitmap ? ((UINT64)Width + 7) / 8 : (UINT64)Width * Channels * (MaxValue > 255 ? 2 : 1);
    if (RowBytes > UINT32_MAX || (FileSize - Reader.At) / RowBytes < Height) {
      return DecodeDamaged("PNM", "the file ends before its samples do");
    }
    if (Picture != nullptr) {
      Picture->Width  = Width;
      Picture->Height = Height;
      Picture->Rows   = {Reader.At, RowBytes, (UINT32)RowBytes, FALSE, FALSE,
                         [Width, Kind, MaxValue](const UINT8 *Row, UINT8 *Out) {
                           PnmRawRow(Row, Width, Kind, MaxValue, Out);
                         },
                         nullptr};
    }
    return "";
  }
  // Every plain sample takes a digit at least: a short file is refused
  // before its picture is allocated.
  if (Size - Reader.At < (UINT64)Width * Height * Channels) {
    return DecodeDamaged("PNM", "the file ends before its samples do");
  }
  if (Picture == nullptr || Size < FileSize) {
    return "";
  }
  std::string NoMemory = DecodeAllocate(Width, Height, Picture);
  if (!NoMemory.empty()) {
    return NoMemory;
  }
  UINT8 *Pixel = Picture->Rgba.data();
  for (UINT64 Index = 0; Index < (UINT64)Width * Height; Index++, Pixel += 4) {
    UINT32 Sample[3];
    for (UINT32 Channel = 0; Channel < Channels; Channel++) {
      if (!PnmNumber(&Reader, 65535, &Sample[Channel], Bitmap ? 1 : 10)) {
        return DecodeDamaged("PNM", "a sample is missing or past 65535");
      }
    }
    for (UINT32 Channel = 0; Channel < 3; Channel++) {
      const UINT32 Value = Sample[Channels == 3 ? Channel : 0];
      Pixel[Channel] = Bitmap ? (Value ? 0 : 255) : PnmScale(Value, MaxValue);
    }
    Pixel[3] = 255;
  }
  return "";
}
