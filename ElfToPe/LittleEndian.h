// Little-endian fields read from and written into byte blocks: ELF and PE/COFF
// files of the targets here are little-endian whatever the host is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The field of Width bytes at Offset, when the whole field lies inside the
// Size bytes of Data; false, and nothing read, otherwise.
inline bool ReadLittleEndian(const uint8_t *Data, size_t Size, uint64_t Offset, unsigned Width, uint64_t *Value) {
  if (Offset > Size || Width > Size - Offset) {
    return false;
  }
  uint64_t Result = 0;
  for (unsigned Index = 0; Index < Width; Index++) {
    Result |= static_cast<uint64_t>(Data[Offset + Index]) << (8 * Index);
  }
  *Value = Result;
  return true;
}

// Writes the low Width bytes of Value at Offset; the caller has sized Bytes.
inline void PutLittleEndian(std::vector<uint8_t> &Bytes, size_t Offset, unsigned Width, uint64_t Value) {
  for (unsigned Index = 0; Index < Width; Index++) {
    Bytes[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
  }
}
