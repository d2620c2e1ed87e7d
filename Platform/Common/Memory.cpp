// Byte loops: the firmware image exports these as the C names the compiler
// calls (memcpy for structure copies, ...), so they must not call them.
#include "LibC.h"

namespace OrvaneLibC {

VOID *memcpy(VOID *Destination, const VOID *Source, size_t Count) {
  return memmove(Destination, Source, Count);
}

VOID *memmove(VOID *Destination, const VOID *Source, size_t Count) {
  UINT8       *To   = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (To < From) {
    for (size_t Index = 0; Index < Count; Index++) {
      To[Index] = From[Index];
    }
  } else {
    for (size_t Index = Count; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

VOID *memset(VOID *Destination, int Value, size_t Count) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  for (size_t Index = 0; Index < Count; Index++) {
    To[Index] = (UINT8)Value;
  }
  return Destination;
}

int memcmp(const VOID *A, const VOID *B, size_t Count) {
  const UINT8 *Left  = static_cast<const UINT8 *>(A);
  const UINT8 *Right = static_cast<const UINT8 *>(B);
  for (size_t Index = 0; Index < Count; Index++) {
    if (Left[Index] != Right[Index]) {
      return Left[Index] < Right[Index] ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace OrvaneLibC
