// stb_image decoding a BMP held in memory to 4 channels: the benchmark's peer.
#ifndef ORVANE_BENCHMARKS_STB_IMAGE_PEER_H_
#define ORVANE_BENCHMARKS_STB_IMAGE_PEER_H_

#include "Uefi.h"

// The decoded pixels (from the block cache), or null when stb_image refuses the file.
UINT8 *StbDecodeBmp(const UINT8 *Data, UINTN Size, INT32 *Width, INT32 *Height);
VOID   StbFree(UINT8 *Pixels);

#endif  // ORVANE_BENCHMARKS_STB_IMAGE_PEER_H_
