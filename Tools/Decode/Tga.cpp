// Truevision TGA: colour-mapped, true-colour and grey pictures, plain or
// run-length encoded, in any of the four row and column orders.
#include <algorithm>
#include <cstring>
#include <memory>

#include "DecodeFormats.h"

#define TGA_HEADER_SIZE   18
#define TGA_COLOR_MAPPED  1
#define TGA_TRUE_COLOR    2
#define TGA_GREY          3
#define TGA_RLE           8  // added to one of the three above
#define TGA_RIGHT_TO_LEFT 0x10
#define TGA_TOP_DOWN      0x20

static UINT32 TgaRead16(const UINT8 *Bytes) { return Bytes[0] | (Bytes[1] << 8); }

// One stored value of Depth bits as RGBA: 15 and 16 bits are 5 bits a
// channel (their top bit is not taken for alpha, as Pillow reads them).
static VOID TgaColor(const UINT8 *Bytes, UINT8 Depth, BOOLEAN Grey, UINT8 Rgba[4]) {
  Rgba[3] = 255;
  if (Grey) {
    Rgba[0] = Rgba[1] = Rgba[2] = Bytes[0];
    Rgba[3] = Depth == 16 ? Bytes[1] : 255;
  } else if (Depth <= 16) {
    UINT32 Value = TgaRead16(Bytes);
    Rgba[0] = (UINT8)((((Value >> 10) & 31) * 255 + 15) / 31);
    Rgba[1] = (UINT8)((((Value >> 5) & 31) * 255 + 15) / 31);
    Rgba[2] = (UINT8)(((Value & 31) * 255 + 15) / 31);
  } else {
    Rgba[0] = Bytes[2];
    Rgba[1] = Bytes[1];
    Rgba[2] = Bytes[0];
    Rgba[3] = Depth == 32 ? Bytes[3] : 255;
  }
}

// How a TGA's stored values read.
typedef struct {
  UINT32 MapStart, MapLength;
  UINT8  MapDepth, Depth, Type;
  UINT64 MapEntryBytes, PixelBytes;
} TGA_LAYOUT;

// The pixel of one stored value, through the colour map's entries Map for a
// colour-mapped picture.
static VOID TgaPixel(const UINT8 *Value, const TGA_LAYOUT &Layout, const UINT8 *Map, UINT8 Rgba[4]) {
  Rgba[0] = Rgba[1] = Rgba[2] = 0;  // an index outside the colour map is black
  Rgba[3] = 255;
  if (Layout.Type == TGA_COLOR_MAPPED) {
    UINT32 Entry = Value[0];
    if (Entry >= Layout.MapStart && Entry - Layout.MapStart < Layout.MapLength) {
      TgaColor(Map + (Entry - Layout.MapStart) * Layout.MapEntryBytes, Layout.MapDepth, FALSE, Rgba);
    }
  } else {
    TgaColor(Value, Layout.Depth, Layout.Type == TGA_GREY, Rgba);
  }
}

std::string DecodeTga(const UINT8 *Data, UINTN Size, UINT64 FileSize, DECODED_PICTURE *Picture, DECODE_EMBEDDED *) {
  const UINT8 IdLength = Data[0], MapType = Data[1];
  const BOOLEAN Rle = (Data[2] & TGA_RLE) != 0;
  const UINT8 Descriptor = Data[17];
  const UINT32 Width = TgaRead16(Data + 12), Height = TgaRead16(Data + 14);
  std::string Limit = DecodeCheckSize(Width, Height);
  if (!Limit.empty()) {
    return Limit;
  }
  // Header, image ID, colour map, then the pixels.
  TGA_LAYOUT Layout = {TgaRead16(Data + 3), TgaRead16(Data + 5), Data[7], Data[16],
                       (UINT8)(Data[2] & ~TGA_RLE), (Data[7] + 7u) / 8, (Data[16] + 7u) / 8};
  const UINT64 MapAt = TGA_HEADER_SIZE + (UINT64)IdLength;
  UINT64 At = MapAt + (MapType == 1 ? Layout.MapLength * Layout.MapEntryBytes : 0);
  if (At > Size) {
    return DecodeDamaged("TGA", "the file ends inside its colour map");
  }
  // The fewest bytes the pixels can take (RLE: packets of 128 pixels, each a
  // count and one value), known before a picture of that size is allocated.
  const UINT64 Pixels = (UINT64)Width * Height;
  const UINT64 Fewest = Rle ? (Pixels + 127) / 128 * (1 + Layout.PixelBytes) : Pixels * Layout.PixelBytes;
  if ((Rle ? Size : FileSize) - At < Fewest) {
    return DecodeDamaged("TGA", "the file ends before its pixels do");
  }
  const BOOLEAN RightToLeft = (Descriptor & TGA_RIGHT_TO_LEFT) != 0;
  if (Picture == nullptr) {
    return "";
  }
  // Uncompressed: rows, read as they are needed; the colour map goes with them.
  if (!Rle) {
    auto Map = std::make_shared<std::vector<UINT8>>(Data + MapAt, Data + At);
    const UINT8 ValueDepth = Layout.Type == TGA_COLOR_MAPPED ? Layout.MapDepth : Layout.Depth;
    const BOOLEAN Alpha = Layout.Type == TGA_GREY ? ValueDepth == 16 : ValueDepth == 32;
    Picture->Width  = Width;
    Picture->Height = Height;
    Picture->Rows   = {At, Width * Layout.PixelBytes, (UINT32)(Width * Layout.PixelBytes),
                       (Descriptor & TGA_TOP_DOWN) == 0, Alpha,
                       [Layout, Map, Width, RightToLeft](const UINT8 *Row, UINT8 *Out) {
                         for (UINT32 X = 0; X < Width; X++) {
                           TgaPixel(Row + X * Layout.PixelBytes, Layout, Map->data(),
                                    Out + 4 * (RightToLeft ? Width - 1 - X : X));
                         }
                       },
                       nullptr};
    return "";
  }
  if (Size < FileSize) {
    return "";
  }
  std::string NoMemory = DecodeAllocate(Width, Height, Picture);
  if (!NoMemory.empty()) {
    return NoMemory;
  }
  UINT64 Done = 0;
  while (Done < Pixels) {
    // A packet: Count pixels, all one value (a run) or each its own.
    if (At >= Size) {
      return DecodeDamaged("TGA", "the file ends before its pixels do");
    }
    const BOOLEAN Run = (Data[At] & 0x80) != 0;
    const UINT64 Count = std::min<UINT64>((Data[At] & 0x7F) + 1, Pixels - Done);
    At++;
    const UINT64 Stored = (Run ? 1 : Count) * Layout.PixelBytes;
    if (Size - At < Stored) {
      return DecodeDamaged("TGA", "the file ends before its pixels do");
    }
    for (UINT64 Index = 0; Index < Count; Index++, Done++) {
      UINT8 Rgba[4];
      TgaPixel(Data + At + (Run ? 0 : Index * Layout.PixelBytes), Layout, Data + MapAt, Rgba);
      UINT64 X = Done % Width, Y = Done / Width;
      X = RightToLeft ? Width - 1 - X : X;
      Y = (Descriptor & TGA_TOP_DOWN) ? Y : Height - 1 - Y;
      memcpy(&Picture->Rgba[(Y * Width + X) * 4], Rgba, 4);
    }
    At += Stored;
  }
  return "";
}
