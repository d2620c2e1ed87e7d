// RLE8 and RLE4 bitmaps, which stb_image refuses, expanded into plain 8-bit
// bitmaps with the same colour map, which it reads.
#include <climits>
#include <cstring>

#include "BitmapTranslationInternal.h"
#include "DecodeFormats.h"

#define BMP_FILE_HEADER_SIZE 14
#define BMP_RLE8             1
#define BMP_RLE4             2
#define PLAIN_COLOR_MAP_SIZE (BmpColorMapEntries(8) * sizeof(BMP_COLOR_MAP_ENTRY))

static UINT32 ReadUint32(const UINT8 *Bytes) {
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

std::string DecodeExpandBmpRle(const std::vector<UINT8> &File, std::vector<UINT8> *Plain, BOOLEAN *Expanded) {
  *Expanded = FALSE;
  // Only headers of 40 bytes or more have a compression field.
  if (File.size() < sizeof(BMP_IMAGE_HEADER) || File[0] != 'B' || File[1] != 'M' ||
      ReadUint32(&File[BMP_FILE_HEADER_SIZE]) < 40) {
    return "";
  }
  BMP_IMAGE_HEADER Header;
  memcpy(&Header, File.data(), sizeof(Header));
  BOOLEAN Rle8 = Header.biCompression == BMP_RLE8 && Header.biBitCount == 8;
  if (!Rle8 && !(Header.biCompression == BMP_RLE4 && Header.biBitCount == 4)) {
    return "";
  }
  *Expanded = TRUE;
  // Rows are stored bottom-up; the format has no top-down RLE bitmaps.
  INT32 Width = (INT32)Header.biWidth, Height = (INT32)Header.biHeight;
  if (Width <= 0 || Height <= 0) {
    return "RLE bitmap with a size of " + std::to_string(Width) + "x" + std::to_string(Height);
  }
  std::string Limit = DecodeCheckSize(Width, Height);
  if (!Limit.empty()) {
    return Limit;
  }
  UINT32 Stride;
  if (BmpRowStride((UINT32)Width, 8, &Stride) != BmpCheckPassed ||
      (UINT64)Stride * Height > INT_MAX - sizeof(BMP_IMAGE_HEADER) - PLAIN_COLOR_MAP_SIZE) {
    return "RLE bitmap too large to expand";
  }
  UINT64 MapStart   = BMP_FILE_HEADER_SIZE + (UINT64)Header.biSize;
  UINT32 MapEntries = 1u << Header.biBitCount;
  if (Header.biClrUsed != 0 && Header.biClrUsed < MapEntries) {
    MapEntries = Header.biClrUsed;
  }
  if (MapStart + MapEntries * sizeof(BMP_COLOR_MAP_ENTRY) > File.size() || Header.bfOffBits > File.size()) {
    return "RLE bitmap cut short before its pixels";
  }

  UINT32 OffBits = sizeof(BMP_IMAGE_HEADER) + PLAIN_COLOR_MAP_SIZE;
  Plain->assign(OffBits + Stride * Height, 0);
  BMP_IMAGE_HEADER Out = Header;
  Out.bfSize        = (UINT32)Plain->size();
  Out.bfOffBits     = OffBits;
  Out.biSize        = 40;
  Out.biBitCount    = 8;
  Out.biCompression = 0;
  Out.biSizeImage   = (UINT32)(Stride * Height);
  Out.biClrUsed     = BmpColorMapEntries(8);
  memcpy(Plain->data(), &Out, sizeof(Out));
  memcpy(Plain->data() + sizeof(Out), &File[MapStart], MapEntries * sizeof(BMP_COLOR_MAP_ENTRY));

  // Pixels the stream skips (deltas, early ends of line or bitmap) keep index 0.
  UINT8 *Pixels = Plain->data() + OffBits;
  UINT64 X = 0, Y = 0;
  auto Put = [&](UINT8 Index) {
    if (X < (UINT64)Width && Y < (UINT64)Height) {
      Pixels[Y * Stride + X] = Index;
    }
    X++;
  };
  // Pixel I of a group: RLE8 takes Byte, RLE4 its high nibble then its low one.
  auto Value = [&](UINT8 Byte, UINT32 I) { return Rle8 ? Byte : (UINT8)(I % 2 == 0 ? Byte >> 4 : Byte & 0xF); };
  size_t At = Header.bfOffBits, End = File.size();
  while (End - At >= 2 && Y < (UINT64)Height) {
    UINT8 Count = File[At], Code = File[At + 1];
    At += 2;
    if (Count != 0) {  // a run of Count pixels from one byte
      for (UINT32 I = 0; I < Count; I++) {
        Put(Value(Code, I));
      }
    } else if (Code == 0) {  // end of line
      X = 0;
      Y++;
    } else if (Code == 1) {  // end of bitmap
      break;
    } else if (Code == 2) {  // move right and up
      if (End - At < 2) {
        break;
      }
      X += File[At];
      Y += File[At + 1];
      At += 2;
    } else {  // Code literal pixels, padded to a 16-bit boundary
      size_t Bytes = Rle8 ? Code : (Code + 1u) / 2;
      if (End - At < Bytes) {
        break;
      }
      for (UINT32 I = 0; I < Code; I++) {
        Put(Value(File[At + (Rle8 ? I : I / 2)], I));
      }
      At += Bytes;
      At += (Bytes & 1) && At < End;
    }
  }
  return "";
}
