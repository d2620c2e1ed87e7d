// JPEG's one check before libvips's loader runs: libjpeg's memory capped
// for the file at hand.
#include <cstdlib>
#include <string>

#include "DecodeFormats.h"

// A progressive or multi-scan JPEG keeps every coefficient of the picture
// (128 bytes an 8x8 block) until its last scan, and libjpeg fills them all in
// for a scan that is cut short; libvips gives no way to cap that. Every block
// takes a bit at least in a Huffman-coded scan, so a whole file needs at most
// 1024 bytes of coefficients for each of its bytes: the cap is that and 64 MiB,
// and a short file claiming a large picture is refused ("Backing store not
// supported") before it costs the picture. libjpeg reads the cap from
// JPEGMEM, in thousands of bytes, when a decoder is made. Single-scan files
// stream and need none of it.
std::string DecodeCapJpegMemory(const UINT8 *, UINTN Size, const DECODE_FILE *File) {
  const UINT64 FileSize = File != nullptr ? File->Size : Size;
  const UINT64 Cap = (64ull << 20) + 1024 * FileSize;
  setenv("JPEGMEM", std::to_string(Cap / 1000).c_str(), 1);
  return "";
}
