// A deliberately plain model of what TranslateBmpToGopBlt must do with one
// call, for differential testing. It reads the file byte by byte, does every
// size sum in 64 bits and says what the call must return and write; it shares
// no code and no layout with the routine.
#ifndef ORVANE_BMP_REFERENCE_MODEL_H_
#define ORVANE_BMP_REFERENCE_MODEL_H_

#include <cstddef>
#include <cstdint>

#include "Uefi.h"

// How the call is made.
typedef struct {
  BOOLEAN  NullBmpData;
  BOOLEAN  NullBltBuffer;      // the BltBuffer argument itself is null
  BOOLEAN  NullBltBufferSize;
  BOOLEAN  NullHeight;
  BOOLEAN  NullWidth;
  BOOLEAN  CallerBuffer;       // *BltBuffer non-null on entry
  uint64_t Capacity;           // *BltBufferSize on entry, with CallerBuffer
  BOOLEAN  AllocationFails;    // AllocatePool answers EFI_OUT_OF_RESOURCES
} BMP_REFERENCE_CALL;

// What the call must do.
typedef struct {
  EFI_STATUS Status;
  BOOLEAN    WritesBltBufferSize;
  uint64_t   BltBufferSize;    // its value when written
  BOOLEAN    WritesSize;       // *Width and *Height
  uint64_t   Width;
  uint64_t   Height;
  BOOLEAN    Allocates;        // AllocatePool is asked for BltBufferSize bytes
  BOOLEAN    Converts;         // every pixel is written (EFI_SUCCESS)
  // Where the pixels come from, for BmpReferencePixel.
  uint32_t   BitCount;
  uint64_t   PixelOffset;
  uint64_t   RowStride;
} BMP_REFERENCE_RESULT;

// The size of the output buffer the file asks for, or 0 when the call ends
// before the buffer is sized.
uint64_t BmpReferenceOutputSize(const uint8_t *File, size_t FileSize);

BMP_REFERENCE_RESULT BmpReferenceTranslate(const uint8_t *File, size_t FileSize, const BMP_REFERENCE_CALL &Call);

// Blue, Green and Red of the picture's pixel (X, Y), Y = 0 the top row, when
// Result.Converts.
VOID BmpReferencePixel(const uint8_t *File, const BMP_REFERENCE_RESULT &Result, uint64_t X, uint64_t Y,
                       uint8_t Bgr[3]);

#endif  // ORVANE_BMP_REFERENCE_MODEL_H_
