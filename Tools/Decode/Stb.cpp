// TGA and binary PNM through Debian's stb_image, compiled here with those
// readers only: no better-kept library reads them.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "DecodeFormats.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#include <stb/stb_image.h>

// Parses the header only, no pixels. The size test must come first: stb_image takes the length as
// an int, and && keeps a larger Size from being cast.
BOOLEAN DecodeStbKnows(const UINT8 *Data, UINTN Size) {
  int Width, Height, Channels;
  return Size <= INT_MAX && stbi_info_from_memory(Data, (int)Size, &Width, &Height, &Channels);
}

std::string DecodeStb(const char *Format, const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  if (Size > INT_MAX) {
    return DecodeDamaged(Format, "stb_image reads files under 2 GiB");
  }
  int Width, Height, Channels;
  if (!stbi_info_from_memory(Data, (int)Size, &Width, &Height, &Channels)) {
    return DecodeDamaged(Format, stbi_failure_reason());
  }
  // The sizes are signed: cast to UINT32 unchecked, -1 would become 4294967295.
  if (Width <= 0 || Height <= 0) {
    return DecodeDamaged(Format, "a size of " + std::to_string(Width) + "x" + std::to_string(Height));
  }
  std::string Limit = DecodeCheckSize((UINT32)Width, (UINT32)Height);
  if (!Limit.empty()) {
    return Limit;
  }
  int DecodedWidth, DecodedHeight;
  // The last argument asks for 4 channels whatever the file stores; Channels receives the file's
  // own count. The buffer belongs to stb_image, so each return after a successful load must first
  // pass it to stbi_image_free.
  stbi_uc *Rgba = stbi_load_from_memory(Data, (int)Size, &DecodedWidth, &DecodedHeight, &Channels, 4);
  if (Rgba == nullptr) {
    return DecodeDamaged(Format, stbi_failure_reason());
  }
  // The size checked above must be the size decoded.
  if (DecodedWidth != Width || DecodedHeight != Height) {
    stbi_image_free(Rgba);
    return DecodeDamaged(Format, "its header and its pixels give two sizes");
  }
  DecodeAllocate((UINT32)Width, (UINT32)Height, Picture);
  memcpy(Picture->Rgba.data(), Rgba, Picture->Rgba.size());
  stbi_image_free(Rgba);
  return "";
}
