// The NEON row converters (AArch64's Advanced SIMD). Each one converts
// blocks of 16 pixels without reading past the row's own pixel bytes (the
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

// Plane of the 256 entries of Plane at each of the 16 Indices: four 64-byte
// table lookups, each taking the indices in its quarter (an index outside
// the table leaves the lane as the lookup before gave it).
inline uint8x16_t Lookup256(const UINT8 *Plane, uint8x16_t Indices) {
  const uint8x16_t Quarter = vdupq_n_u8(64);
  uint8x16_t       Values  = vqtbl4q_u8(vld1q_u8_x4(Plane), Indices);
  Indices = vsubq_u8(Indices, Quarter);
  Values  = vqtbx4q_u8(Values, vld1q_u8_x4(Plane + 64), Indices);
  Indices = vsubq_u8(Indices, Quarter);
  Values  = vqtbx4q_u8(Values, vld1q_u8_x4(Plane + 128), Indices);
  Indices = vsubq_u8(Indices, Quarter);
  return vqtbx4q_u8(Values, vld1q_u8_x4(Plane + 192), Indices);
}

VOID NeonRow1(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette) {
  // Byte i of a block tests bit 7 - i % 8 of its source byte: the leftmost pixel is bit 7.
  static const UINT8 kBits[16] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                  0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  const uint8x16_t Bits = vld1q_u8(kBits);
  uint8x16_t       Zero[3], One[3];
  for (UINT32 Channel = 0; Channel < 3; Channel++) {
    Zero[Channel] = vdupq_n_u8(Palette->ColorMap[Channel]);
    One[Channel]  = vdupq_n_u8(Palette->ColorMap[4 + Channel]);
  }
  UINT32 X = 0;
  for (; X + kBlock <= Width; X += kBlock, Source += 2) {  // 2 bytes hold 16 pixels
    const uint8x16_t Set = vtstq_u8(vcombine_u8(vdup_n_u8(Source[0]), vdup_n_u8(Source[1])), Bits);
    StorePlanesKeepingReserved(Destination + X, vbslq_u8(Set, One[0], Zero[0]), vbslq_u8(Set, One[1], Zero[1]),
                               vbslq_u8(Set, One[2], Zero[2]));
  }
  PortableRow1(Source, Destination + X, Width - X, Palette);
}

VOID NeonRow4(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette) {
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
  PortableRow4(Source, Destination + X, Width - X, Palette);
}

VOID NeonRow8(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
              const BMP_PALETTE *Palette) {
  UINT32 X = 0;
  for (; X + kBlock <= Width; X += kBlock) {
    const uint8x16_t Indices = vld1q_u8(Source + X);
    StorePlanesKeepingReserved(Destination + X, Lookup256(Palette->Planes256[0], Indices),
                               Lookup256(Palette->Planes256[1], Indices), Lookup256(Palette->Planes256[2], Indices));
  }
  PortableRow8(Source + X, Destination + X, Width - X, Palette);
}

VOID NeonRow24(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
               const BMP_PALETTE *Palette) {
  UINT32 X = 0;
  for (; X + kBlock <= Width; X += kBlock) {  // 48 bytes, exactly the block's
    const uint8x16x3_t Pixels = vld3q_u8(Source + 3 * X);
    StorePlanesKeepingReserved(Destination + X, Pixels.val[0], Pixels.val[1], Pixels.val[2]);
  }
  PortableRow24(Source + 3 * X, Destination + X, Width - X, Palette);
}

VOID NeonRow32(const UINT8 *Source, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Destination, UINT32 Width,
               const BMP_PALETTE *Palette) {
  UINT32 X = 0;
  for (; X + kBlock <= Width; X += kBlock) {  // the file's fourth byte is dropped
    const uint8x16x4_t Pixels = vld4q_u8(Source + 4 * X);
    StorePlanesKeepingReserved(Destination + X, Pixels.val[0], Pixels.val[1], Pixels.val[2]);
  }
  PortableRow32(Source + 4 * X, Destination + X, Width - X, Palette);
}

}  // namespace

const BMP_ROW_CONVERTERS gBmpNeonRows = {NeonRow1, NeonRow4, NeonRow8, NeonRow24, NeonRow32};

#endif  // ORVANE_NEON_PATH
