// The limits the routine is measured against: kernels that do its memory work
// (read each stored pixel, load each buffer pixel, keep its Reserved byte,
// store) with the simplest conversion, rows in address order on both sides.
// The routine must walk the buffer's rows the other way (a bitmap is stored
// bottom row first); the reversed kernels show what that order costs alone.
#ifndef ORVANE_BENCHMARKS_LIMIT_KERNELS_H_
#define ORVANE_BENCHMARKS_LIMIT_KERNELS_H_

#include "Uefi.h"

typedef struct {
  const UINT8                   *Pixels;     // the first stored row
  UINT32                         RowStride;  // bytes of one stored row
  UINT32                         Width;
  UINT32                         Height;
  UINT16                         BitCount;   // 8, 24 or 32
  const UINT32                  *Colors;     // 8 bits: Blue, Green, Red of each colour-map entry
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer;     // Width * Height pixels
} LIMIT_PICTURE;

// TRUE when a limit kernel exists for the depth on this processor: 24 and 32
// bits use AVX2; 8 bits look each pixel up in the colour map and read and
// write the buffer with SSE2.
BOOLEAN LimitKernelRuns(UINT16 BitCount);

// Stored row r to buffer row r (address order), or to buffer row Height-1-r
// (Reversed, the routine's order).
VOID LimitKernel(const LIMIT_PICTURE *Picture, BOOLEAN Reversed);

#endif  // ORVANE_BENCHMARKS_LIMIT_KERNELS_H_
