// Hand-built BMP files for tests: a picture is written down as its header
// fields, its colour map and its stored rows, and BuildBmp lays out the bytes.
// Every header field that follows from the others (bfSize, bfOffBits) is
// computed unless the fixture overrides it, so a fixture states only what it
// is about.
#ifndef ORVANE_TESTS_BMP_BUILDER_H_
#define ORVANE_TESTS_BMP_BUILDER_H_

#include <initializer_list>
#include <optional>
#include <vector>

#include "Uefi.h"

// Byte that BuildBmp pads each stored row with: non-zero so a routine that
// takes padding for pixels shows it.
#define TEST_BMP_PAD_BYTE 0xEE

typedef struct TEST_BMP {
  UINT32 Width    = 1;   // biWidth (a negative width is written as its UINT32 value)
  UINT32 Height   = 1;   // biHeight (top-down pictures: (UINT32)-Rows)
  UINT16 BitCount = 24;  // biBitCount
  UINT32 Compression = 0;       // biCompression
  UINT32 InfoHeaderSize = 40;   // biSize; only the value changes, the layout stays 54 bytes
  UINT32 ClrUsed = 0;           // biClrUsed
  std::vector<UINT8> ColorMap;  // bytes written at 54, 4 per entry (Blue, Green, Red, Reserved)
  std::vector<UINT8> Gap;       // bytes between the colour map and the pixel data
  // Stored rows, first row of the file (the bottom of the picture) first.
  // Each is padded with TEST_BMP_PAD_BYTE to a multiple of 4 unless PadRows is false.
  std::vector<std::vector<UINT8>> Rows;
  bool PadRows = true;
  std::vector<UINT8> Trailing;  // bytes after the pixel data
  std::optional<UINT32> bfSize;     // default: the length of the built file
  std::optional<UINT32> bfOffBits;  // default: 54 + colour map + gap
  UINT8 Signature[2] = {'B', 'M'};
} TEST_BMP;

// The file's bytes (laid out with the byte builders below).
std::vector<UINT8> BuildBmp(const TEST_BMP &Bmp);

// The byte builders, for files of any header: Values, Size bytes each,
// little-endian.
std::vector<UINT8> BmpLe(std::initializer_list<UINT32> Values, UINTN Size);

// An information header of Size bytes: the fields of the 40-byte one as far
// as they fit, then Masks (the 52- to 124-byte headers hold them), then zeros.
std::vector<UINT8> BmpInfoHeader(UINT32 Size, INT32 Width, INT32 Height, UINT16 BitCount, UINT32 Compression = 0,
                                 UINT32 ClrUsed = 0, UINT32 SizeImage = 0, std::initializer_list<UINT32> Masks = {},
                                 UINT32 PelsPerMeter = 2835);

// OS/2 1.x's 12-byte header: 16-bit width and height.
std::vector<UINT8> BmpCoreHeader(UINT16 Width, UINT16 Height, UINT16 BitCount);

// Colour-map entries from 0xRRGGBB values: Blue, Green, Red and, in 4-byte
// entries, a Reserved byte that is not a colour.
std::vector<UINT8> BmpColorEntries(std::initializer_list<UINT32> Colors, UINTN EntrySize = 4);

// The file: "BM", its size, bfOffBits at the end of Info and Extra (masks,
// colour map, a gap) unless OffBits is given, then Info, Extra, the pixels
// and Trailing.
std::vector<UINT8> BmpFileOf(const std::vector<UINT8> &Info, const std::vector<UINT8> &Extra,
                             const std::vector<UINT8> &Pixels, const std::vector<UINT8> &Trailing = {},
                             INT64 OffBits = -1);

// Little-endian stores into a built file, for fixtures that break one field.
VOID PutLe16(std::vector<UINT8> &Bytes, UINTN Offset, UINT16 Value);
VOID PutLe32(std::vector<UINT8> &Bytes, UINTN Offset, UINT32 Value);

// A colour map of Count entries where entry i is {Blue, Green, Red} =
// {i, 255 - i, i ^ 0x5A} with Reserved 0x77: every entry differs from its
// neighbours in every channel, so a wrong index shows.
std::vector<UINT8> TestColorMap(UINT32 Count);

// The parts one after another: header fields, colour maps, rows, pixels.
template <typename T>
std::vector<T> Joined(std::initializer_list<std::vector<T>> Parts) {
  std::vector<T> All;
  for (const std::vector<T> &Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

#endif  // ORVANE_TESTS_BMP_BUILDER_H_
