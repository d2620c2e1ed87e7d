// libFuzzer target for DecodePicture: the whole file is the input, every
// format told from its content, through libvips's loaders and our own
// readers. Beyond ASan and UBSan it checks the contract: the header alone is
// refused or taken as the full decoding would; a picture opened is inside the
// limit and its pixels read to the end (where a damaged file may still fail,
// with one line); a failure is one line and leaves no image.
#include <cstdint>
#include <cstdlib>

#include "Decode.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

static VOID CheckLine(const std::string &Error) {
  if (Error.empty() || Error.find('\n') != std::string::npos) {
    abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  DECODED_IMAGE Header;
  const std::string HeaderError = DecodePicture(Data, Size, {0, 0, TRUE, nullptr}, &Header);
  if (Header.Image != nullptr) {
    abort();
  }
  // A fit request steers the loaders that shrink on load.
  const DECODE_REQUEST Request = {Size % 2 ? 64u : 0u, Size % 2 ? 48u : 0u, FALSE, nullptr};
  DECODED_IMAGE Opened;
  const std::string Error = DecodePicture(Data, Size, Request, &Opened);
  if (!Error.empty()) {
    CheckLine(Error);
    if (Opened.Image != nullptr) {
      abort();
    }
    return 0;
  }
  // What opens has a header that passed: the header-only read agrees.
  if (!HeaderError.empty() || Opened.Image == nullptr) {
    abort();
  }
  if ((UINT64)Opened.Width * Opened.Height > DECODE_MAX_PIXELS || Opened.Width == 0 || Opened.Height == 0) {
    abort();
  }
  size_t Bytes = 0;
  void *Pixels = vips_image_write_to_memory(Opened.Image, &Bytes);
  if (Pixels == nullptr) {
    CheckLine(DecodeLibraryError(Opened.Format));
  } else if (Bytes != VIPS_IMAGE_SIZEOF_IMAGE(Opened.Image)) {
    abort();
  }
  g_free(Pixels);
  g_object_unref(Opened.Image);
  return 0;
}
