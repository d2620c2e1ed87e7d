#include "StbImagePeer.h"

#include "BlockCache.h"

// stb_image allocates through the block cache, so it gets the same mapped
// pages on every call as the routine does from the pool.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STBI_MALLOC(Size) BlockCacheAllocate(Size)
#define STBI_FREE(Block) BlockCacheFree(Block)
#define STBI_REALLOC_SIZED(Block, OldSize, NewSize) StbRealloc(Block, OldSize, NewSize)

#include <cstring>

namespace {

void *StbRealloc(void *Block, size_t OldSize, size_t NewSize) {
  void *Moved = BlockCacheAllocate(NewSize);
  if (Moved != nullptr && Block != nullptr) {
    std::memcpy(Moved, Block, OldSize < NewSize ? OldSize : NewSize);
    BlockCacheFree(Block);
  }
  return Moved;
}

}  // namespace

#include "stb_image.h"

UINT8 *StbDecodeBmp(const UINT8 *Data, UINTN Size, INT32 *Width, INT32 *Height) {
  int Channels = 0;
  return stbi_load_from_memory(Data, (int)Size, Width, Height, &Channels, 4);
}

VOID StbFree(UINT8 *Pixels) { stbi_image_free(Pixels); }
