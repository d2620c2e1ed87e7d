// PNG through libspng: every colour type and bit depth, palette and tRNS
// transparency, interlaced or not, as 8-bit RGBA. Gamma is not applied, as
// Pillow and ImageMagick give the stored values.
#include <memory>

#include <spng.h>

#include "DecodeFormats.h"

// Text and other ancillary chunks are kept by libspng; past these sizes the
// file is refused rather than held in memory.
#define PNG_CHUNK_LIMIT (16u << 20)
#define PNG_CACHE_LIMIT (64u << 20)

std::string DecodePng(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx *)> Context(spng_ctx_new(0), spng_ctx_free);
  if (Context == nullptr) {
    return DecodeDamaged("PNG", "out of memory");
  }
  struct spng_ihdr Header;
  int Error = spng_set_chunk_limits(Context.get(), PNG_CHUNK_LIMIT, PNG_CACHE_LIMIT);
  if (Error == 0) {
    Error = spng_set_png_buffer(Context.get(), Data, Size);
  }
  if (Error == 0) {
    Error = spng_get_ihdr(Context.get(), &Header);
  }
  if (Error != 0) {
    return DecodeDamaged("PNG", spng_strerror(Error));
  }
  std::string Limit = DecodeCheckSize(Header.width, Header.height);
  if (!Limit.empty()) {
    return Limit;
  }
  size_t Length;
  Error = spng_decoded_image_size(Context.get(), SPNG_FMT_RGBA8, &Length);
  if (Error == 0 && Length != (size_t)Header.width * Header.height * 4) {
    return DecodeDamaged("PNG", "the decoded size is not 4 bytes a pixel");
  }
  if (Error == 0) {
    std::string NoMemory = DecodeAllocate(Header.width, Header.height, Picture);
    if (!NoMemory.empty()) {
      return NoMemory;
    }
    Error = spng_decode_image(Context.get(), Picture->Rgba.data(), Length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  }
  if (Error != 0) {
    return DecodeDamaged("PNG", spng_strerror(Error));
  }
  return "";
}
