// Recycled heap blocks for the benchmark's allocating subjects (the routine
// through the pool, stb_image through malloc). A freed block is kept and
// handed back to the next request it can hold, so every timed call after the
// first writes into pages that are already mapped: firmware pools have no
// page faults, and glibc would otherwise map a fresh 33 MB block per call.
#ifndef ORVANE_BENCHMARKS_BLOCK_CACHE_H_
#define ORVANE_BENCHMARKS_BLOCK_CACHE_H_

#include "Uefi.h"

VOID *BlockCacheAllocate(UINTN Size);  // touched on first use
VOID  BlockCacheFree(VOID *Block);
// Evicts every cached block from the processor's caches (the cold state).
VOID  BlockCacheFlush(VOID);

// clflush of [Start, Start + Size), then a fence.
VOID  FlushFromCaches(const VOID *Start, UINTN Size);

#endif  // ORVANE_BENCHMARKS_BLOCK_CACHE_H_
