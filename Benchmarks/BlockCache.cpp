#include "BlockCache.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct CACHED_BLOCK {
  VOID *Start;
  UINTN Size;
  bool  InUse;
};

std::vector<CACHED_BLOCK> &Blocks() {
  static std::vector<CACHED_BLOCK> List;
  return List;
}

}  // namespace

VOID *BlockCacheAllocate(UINTN Size) {
  for (CACHED_BLOCK &Block : Blocks()) {
    if (!Block.InUse && Block.Size >= Size) {
      Block.InUse = true;
      return Block.Start;
    }
  }
  VOID *Start = std::malloc(Size == 0 ? 1 : Size);
  if (Start == nullptr) {
    return nullptr;
  }
  std::memset(Start, 0x5A, Size);  // fault every page in now, not in a timed call
  Blocks().push_back(CACHED_BLOCK{Start, Size, true});
  return Start;
}

VOID BlockCacheFree(VOID *Start) {
  for (CACHED_BLOCK &Block : Blocks()) {
    if (Block.Start == Start) {
      Block.InUse = false;
    }
  }
}

VOID BlockCacheFlush(VOID) {
  for (const CACHED_BLOCK &Block : Blocks()) {
    FlushFromCaches(Block.Start, Block.Size);
  }
}

VOID FlushFromCaches(const VOID *Start, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Start);
  for (UINTN Offset = 0; Offset < Size; Offset += 64) {
    _mm_clflush(Bytes + Offset);
  }
  if (Size != 0) {
    _mm_clflush(Bytes + Size - 1);
  }
  _mm_mfence();
}
