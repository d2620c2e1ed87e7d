// The NEON row converters (AArch64's Advanced SIMD). Each one converts
// blocks of 16 pixels (32 at 8 bits) without reading past the row's own pixel bytes (the
// last row ends the file) or writing past the row, then hands the rest to the
// portable one. The colours are worked on as planes (16 Blue bytes, 16 Green,
// 16 Red), which the structure loads and stores give and take.
#include "RowConverters.h"

#if ORVANE_NEON_PATH

#include <arm_neon.h>

namespace {

const UINT32 kBlock = 16;  // pixels of one block: a full register of each plane

// Stores 16 pixels from their planes; each Reserved byte is re-written with
// the value just read from the buffer, so it keeps what the buffer held.
inline VOID StorePlanesKeepingReserved(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, uint8x16_t Blue,
                                       uint8x16_t Green, uint8x16_t Red) {
  UINT8       *Target = reinterpret_cast<UINT8 *>(Destination);
  uint8x16x4_t Pixels = vld4q_u8(Target);
  Pixels.val[0] = Blue;
  Pixels.val[1] = Green;
  Pixels.val[2] = Red;
  vst4q_u8(Target, Pixels);
}

// The entries of Plane (256 bytes) at the 32 indices of Indices: four 64-byte
// table lookups, each taking the indices in its quarter (an index outside the
// table leaves the lane as the lookup before gave it). Each quarter serves
// both halves, so that it is loaded once per 32 pixels.
inline uint8x16x2_t Lookup256(const UINT8 *Plane, uint8x16x2_t Indices) {
  const uint8x16_t Quarter = vdupq_n_u8(64);
  uint8x16x4_t     Table   = vld1q_u8_x4(Plane);
  uint8x16x2_t     Values  = {{vqtbl4q_u8(Table, Indices.val[0]), vqtbl4q_u8(Table, Indices.val[1])}};
  for (UINT32 Start = 64; Start < 256; Start += 64) {
    Indices.val[0] = vsubq_u8(Indices.val[0], Quarter);
    Indices.val[1] = vsubq_u8(Indices.val[1], Quarter);
    Table          = vld1q_u8_x4(Plane + Start);
    Values.val[0]  = vqtbx4q_u8(Values.val[0], Table, Indices.val[0]);
    Values.val[1]  = vqtbx4q_u8(Values.val[1], Table, Indices.val[1]);
  }
  return Values;
}

VOID NeonRow1(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette, INTN NextRowOffset) {
  // Byte i of a block is source byte i / 8, tested at bit 7 - i % 8: the
  // leftmost pixel is bit 7.
  static const UINT8 kByteOf[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  static const UINT8 kBitOf[16]  = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                    0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  const uint8x16_t ByteOf = vld1q_u8(kByteOf), BitOf = vld1q_u8(kBitOf);
  uint8x16_t       Zero[3], One[3];
  for (UINT32 Channel = 0; Channel < 3; Channel++) {
    Zero[Channel] = vdupq_n_u8(Palette->ColorMap[Channel]);
    One[Channel]  = vdupq_n_u8(Palette->ColorMap[4 + Channel]);
  }
  UINT32 X = 0;
  for (; X + kBlock <= Width; X += kBlock, Source += 2) {  // 2 bytes hold 16 pixels
    UINT16 Pair;
    __builtin_memcpy(&Pair, Source, sizeof(Pair));
    const uint8x16_t Bytes = vqtbl1q_u8(vreinterpretq_u8_u16(vdupq_n_u16(Pair)), ByteOf);
    const uint8x16_t Set   = vtstq_u8(Bytes, BitOf);
    StorePlanesKeepingReserved(Destination + X, vbslq_u8(Set, One[0], Zero[0]), vbslq_u8(Set, One[1], Zero[1]),
                               vbslq_u8(Set, One[2], Zero[2]));
  }
  PortableRow1(Source, Destination + X, Width - X, Palette, NextRowOffset);
}

VOID NeonRow4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette, INTN NextRowOffset) {
  const uint8x16_t Blue = vld1q_u8(Palette->Planes[0]), Green = vld1q_u8(Palette->Planes[1]),
                   Red  = vld1q_u8(Palette->Planes[2]);
  UINT32 X = 0;
  for (; X + kBlock <= Width; X += kBlock, Source += 8) {  // 8 bytes hold 16 pixels
    const uint8x8_t Bytes = vld1_u8(Source);
    const uint8x8_t High = vshr_n_u8(Bytes, 4), Low = vand_u8(Bytes, vdup_n_u8(0x0F));
    // The high nibble is the left pixel of its byte.
    const uint8x16_t Indices = vcombine_u8(vzip1_u8(High, Low), vzip2_u8(High, Low));
    StorePlanesKeepingReserved(Destination + X, vqtbl1q_u8(Blue, Indices), vqtbl1q_u8(Green, Indices),
                               vqtbl1q_u8(Red, Indices));
  }
  PortableRow4(Source, Destination + X, Width - X, Palette, NextRowOffset);
}

VOID NeonRow8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette, INTN NextRowOffset) {
  UINT32 X = 0;
  for (; X + 2 * kBlock <= Width; X += 2 * kBlock) {
    const uint8x16x2_t Indices = vld1q_u8_x2(Source + X);
    const uint8x16x2_t Blue = Lookup256(Palette->Planes256[0], Indices),
                       Green = Lookup256(Palette->Planes256[1], Indices),
                       Red = Lookup256(Palette->Planes256[2], Indices);
    StorePlanesKeepingReserved(Destination + X, Blue.val[0], Green.val[0], Red.val[0]);
    StorePlanesKeepingReserved(Destination + X + kBlock, Blue.val[1], Green.val[1], Red.val[1]);
  }
  PortableRow8(Source + X, Destination + X, Width - X, Palette, NextRowOffset);
}

VOID NeonRow24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
               const BMP_PALETTE *Palette, INTN NextRowOffset) {
  UINT32 X = 0;
  for (; X + kBlock <= Width; X += kBlock) {  // 48 bytes, exactly the block's
    const uint8x16x3_t Pixels = vld3q_u8(Source + 3 * X);
    StorePlanesKeepingReserved(Destination + X, Pixels.val[0], Pixels.val[1], Pixels.val[2]);
  }
  PortableRow24(Source + 3 * X, Destination + X, Width - X, Palette, NextRowOffset);
}

VOID NeonRow32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
               const BMP_PALETTE *Palette, INTN NextRowOffset) {
  UINT32 X = 0;
  for (; X + kBlock <= Width; X += kBlock) {  // the file's fourth byte is dropped
    const uint8x16x4_t Pixels = vld4q_u8(Source + 4 * X);
    StorePlanesKeepingReserved(Destination + X, Pixels.val[0], Pixels.val[1], Pixels.val[2]);
  }
  PortableRow32(Source + 4 * X, Destination + X, Width - X, Palette, NextRowOffset);
}

}  // namespace

constexpr BMP_ROW_CONVERTERS gBmpNeonRows =
    BmpRowConverters({{1, NeonRow1}, {4, NeonRow4}, {8, NeonRow8}, {24, NeonRow24}, {32, NeonRow32}});

#endif  // ORVANE_NEON_PATH
