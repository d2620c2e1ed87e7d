// Little-endian fields of a bitmap, read from bytes the caller has bounded.
#ifndef ORVANE_BMP_BYTES_H_
#define ORVANE_BMP_BYTES_H_

#include "Uefi.h"

inline UINT16 BmpUint16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }

inline UINT32 BmpUint32(const UINT8 *Bytes) {
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

#endif  // ORVANE_BMP_BYTES_H_
