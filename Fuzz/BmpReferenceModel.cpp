/*
 * Predicts from a BMP file's bytes and a description of the call which status, sizes and writes
 * are due, and finds the colour of a single pixel. Both public entry points that take a file size
 * run HeaderAccepted first, which bounds every later offset and fills the layout.
 * BmpReferenceTranslate then applies the buffer rules and the depth check in order, returning at
 * the first that fails. BmpReferencePixel trusts that layout, so it needs a result with Converts
 * set and the same file.
 */
#include "BmpReferenceModel.h"

namespace {

const uint64_t kMax32 = 0xFFFFFFFFu;

uint32_t Byte(const uint8_t *File, size_t Offset) { return File[Offset]; }

uint32_t Read16(const uint8_t *File, size_t Offset) { return Byte(File, Offset) | Byte(File, Offset + 1) << 8; }

// Little-endian; Byte returns an unsigned value, so shifting a top byte of 0x80 or more by 24
// stays well defined.
uint32_t Read32(const uint8_t *File, size_t Offset) {
  return Byte(File, Offset) | Byte(File, Offset + 1) << 8 | Byte(File, Offset + 2) << 16 |
         Byte(File, Offset + 3) << 24;
}

// Zero for other depths, so the header check asks for no colour map there.
uint64_t ColorMapEntries(uint32_t BitCount) {
  if (BitCount == 1) return 2;
  if (BitCount == 4) return 16;
  if (BitCount == 8) return 256;
  return 0;
}

BOOLEAN Convertible(uint32_t BitCount) {
  return BitCount == 1 || BitCount == 4 || BitCount == 8 || BitCount == 24 || BitCount == 32;
}

// Header rules up to the output size; on success fills the layout and the size.
BOOLEAN HeaderAccepted(const uint8_t *File, size_t FileSize, BMP_REFERENCE_RESULT *Result) {
  // Comes first because the fixed-offset reads below reach byte 33.
  if (FileSize < 54) return FALSE;
  if (File[0] != 0x42 || File[1] != 0x4D) return FALSE;
  if (Read32(File, 30) != 0) return FALSE;  // biCompression
  uint64_t Height = Read32(File, 22);
  uint64_t Width  = Read32(File, 18);
  if (Height == 0 || Width == 0) return FALSE;
  if (Read32(File, 14) != 40) return FALSE;  // biSize

  uint64_t BitCount = Read16(File, 28);
  uint64_t RowBits  = Width * BitCount;
  if (RowBits > kMax32 || RowBits + 31 > kMax32) return FALSE;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, and 103 / 32 * 4 gives 12 bytes.
  uint64_t RowStride = (RowBits + 31) / 32 * 4;
  uint64_t PixelData = RowStride * Height;
  if (PixelData > kMax32) return FALSE;

  uint64_t FileSizeField = Read32(File, 2);
  uint64_t PixelOffset   = Read32(File, 10);
  if (FileSizeField != FileSize) return FALSE;
  // The first test keeps the subtraction from wrapping; the pixel data must then end exactly at
  // the end of the file.
  if (PixelOffset > FileSizeField || FileSizeField - PixelOffset != PixelData) return FALSE;
  if (PixelOffset < 54) return FALSE;
  if (PixelOffset - 54 < 4 * ColorMapEntries((uint32_t)BitCount)) return FALSE;
  // Not implied by the pixel data limit: 65536 by 32768 pixels at 1 bit store 2^28 bytes but need
  // 2^33 for output.
  if (Width * Height > kMax32 || Width * Height * 4 > kMax32) return FALSE;

  Result->Width         = Width;
  Result->Height        = Height;
  Result->BitCount      = (uint32_t)BitCount;
  Result->PixelOffset   = PixelOffset;
  Result->RowStride     = RowStride;
  Result->BltBufferSize = Width * Height * 4;
  return TRUE;
}

}  // namespace

uint64_t BmpReferenceOutputSize(const uint8_t *File, size_t FileSize) {
  BMP_REFERENCE_RESULT Result = {};
  return HeaderAccepted(File, FileSize, &Result) ? Result.BltBufferSize : 0;
}

BMP_REFERENCE_RESULT BmpReferenceTranslate(const uint8_t *File, size_t FileSize, const BMP_REFERENCE_CALL &Call) {
  BMP_REFERENCE_RESULT Result = {};
  if (Call.NullBmpData || Call.NullBltBuffer || Call.NullBltBufferSize || Call.NullHeight || Call.NullWidth) {
    Result.Status = EFI_INVALID_PARAMETER;
    return Result;
  }
  if (!HeaderAccepted(File, FileSize, &Result)) {
    Result = BMP_REFERENCE_RESULT{};
    Result.Status = EFI_UNSUPPORTED;
    return Result;
  }
  uint64_t Needed = Result.BltBufferSize;
  if (Call.CallerBuffer) {
    // Too small a buffer reports the needed size but leaves WritesSize false.
    if (Call.Capacity < Needed) {
      Result.Status              = EFI_BUFFER_TOO_SMALL;
      Result.WritesBltBufferSize = TRUE;
      return Result;
    }
    Result.WritesBltBufferSize = FALSE;  // the caller's capacity stays
  } else {
    Result.WritesBltBufferSize = TRUE;
    Result.Allocates           = TRUE;
    if (Call.AllocationFails) {
      Result.Status = EFI_OUT_OF_RESOURCES;
      return Result;
    }
  }
  // Set before the depth check, so a 16-bit file with an accepted header ends unsupported with its
  // width and height written, and its buffer allocated if the caller gave none.
  Result.WritesSize = TRUE;
  if (!Convertible(Result.BitCount)) {
    Result.Status = EFI_UNSUPPORTED;
    return Result;
  }
  Result.Converts = TRUE;
  Result.Status   = EFI_SUCCESS;
  return Result;
}

// X and Y must lie below Width and Height; Y equal to Height would wrap the row subtraction.
VOID BmpReferencePixel(const uint8_t *File, const BMP_REFERENCE_RESULT &Result, uint64_t X, uint64_t Y,
                       uint8_t Bgr[3]) {
  // Stored rows run from the bottom of the picture up.
  uint64_t Row = Result.PixelOffset + (Result.Height - 1 - Y) * Result.RowStride;
  uint64_t Source;
  if (Result.BitCount < 8) {
    uint64_t Bit   = X * Result.BitCount;  // counted from the top bit of the row's first byte
    // At 1 bit, X = 10 is bit 10: byte 1, shift 8 - 1 - 2 = 5.
    uint32_t Shift = 8 - Result.BitCount - (uint32_t)(Bit % 8);
    uint32_t Index = (File[Row + Bit / 8] >> Shift) & ((1u << Result.BitCount) - 1);
    // The map is read from byte 54 even when PixelOffset leaves a gap after it; HeaderAccepted
    // made room for every index.
    Source = 54 + 4 * (uint64_t)Index;
  } else if (Result.BitCount == 8) {
    Source = 54 + 4 * (uint64_t)File[Row + X];
  } else {
    Source = Row + X * (Result.BitCount / 8);
  }
  Bgr[0] = File[Source];
  Bgr[1] = File[Source + 1];
  Bgr[2] = File[Source + 2];
}
