// libFuzzer target for DecodePicture: the whole file is the input, every
// format told from its content. Beyond ASan and UBSan it checks the contract:
// a decoded picture is whole and inside the limit; a failure is one line and
// leaves the picture empty.
#include <cstdint>
#include <cstdlib>

#include "Decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  DECODED_PICTURE Picture;
  std::string Error = DecodePicture(Data, Size, &Picture);
  if (Error.empty()) {
    UINT64 Pixels = (UINT64)Picture.Width * Picture.Height;
    if (Pixels == 0 || Pixels > DECODE_MAX_PIXELS || Picture.Rgba.size() != Pixels * 4) {
      abort();
    }
  } else if (Error.find('\n') != std::string::npos || Picture.Width != 0 || Picture.Height != 0 ||
             !Picture.Rgba.empty()) {
    abort();
  }
  return 0;
}
