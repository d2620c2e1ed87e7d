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
  // The smallest free block that fits: a small picture must not land in a
  // large block whose lines are out of cache.
  CACHED_BLOCK *Best = nullptr;
  for (CACHED_BLOCK &Block : Blocks()) {
    if (!Block.InUse && Block.Size >= Size && (Best == nullptr || Block.Size < Best->Size)) {
      Best = &Block;
    }
  }
  if (Best != nullptr) {
    Best->InUse = true;
    return Best->Start;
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
