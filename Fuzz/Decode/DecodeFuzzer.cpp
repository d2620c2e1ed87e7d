// libFuzzer target for DecodePicture: the whole file is the input, every
// format told from its content, through libvips's loaders and our own
// readers. Beyond ASan and UBSan it checks the contract: the header alone is
// refused or taken as the full decoding would; a picture opened is inside the
// limit and its pixels read to the end (where a damaged file may still fail,
// with one line); a failure is one line and leaves no image. Our own
// readers' files are decoded again as orvane-prepare streams a file, from
// its first bytes and a descriptor, with the same line or the same pixels,
// and their stream rules walked as a stream is read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

#include "Decode.h"
#include "FormatTable.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

static VOID CheckLine(const std::string &Error) {
  if (Error.empty() || Error.find('\n') != std::string::npos) {
    abort();
  }
}

// The picture's pixels, or an empty vector when they cannot be read.
static std::vector<UINT8> PixelsOf(const DECODED_IMAGE &Opened) {
  size_t Bytes = 0;
  void *Pixels = vips_image_write_to_memory(Opened.Image, &Bytes);
  if (Pixels == nullptr) {
    CheckLine(DecodeLibraryError(Opened.Format));
    return {};
  }
  if (Bytes != VIPS_IMAGE_SIZEOF_IMAGE(Opened.Image)) {
    abort();
  }
  std::vector<UINT8> Copy((UINT8 *)Pixels, (UINT8 *)Pixels + Bytes);
  g_free(Pixels);
  return Copy;
}

// Data as a file given by its first Head bytes and a descriptor: rows read
// from the file, or the whole file asked for and given from memory.
static std::string DecodeStreamed(const uint8_t *Data, size_t Size, size_t Head, DECODE_REQUEST Request,
                                  std::vector<UINT8> *Pixels) {
  const int Fd = memfd_create("decode", MFD_CLOEXEC);
  if (Fd < 0 || write(Fd, Data, Size) != (ssize_t)Size) {
    abort();
  }
  const DECODE_FILE File = {Fd, Size};
  Request.File = &File;
  DECODED_IMAGE Opened;
  std::string Error = DecodePicture(Data, Head, Request, &Opened);
  close(Fd);  // the image keeps a descriptor of its own
  if (Opened.WholeFileNeeded) {
    if (!Error.empty() || Opened.Image != nullptr) {
      abort();
    }
    Request.File = nullptr;
    Error = DecodePicture(Data, Size, Request, &Opened);
  }
  if (Opened.Image != nullptr) {
    *Pixels = PixelsOf(Opened);
    g_object_unref(Opened.Image);
  }
  return Error;
}

// The format's stream rule asked as orvane-prepare asks it on a stream,
// each time on exactly the bytes it asked for (a copy of that size, so that
// a read past them is caught): each ask for more asks for more than it had,
// and the walk ends.
static VOID WalkStreamLength(const FORMAT_ROW &Row, const uint8_t *Data, size_t Size) {
  STREAM_LENGTH Length = {StreamLengthMore, std::min<UINT64>(Size, 512), 0};
  for (UINT64 Had = 0; Length.State == StreamLengthMore && Length.Bytes <= Size;) {
    if (Length.Bytes <= Had) {
      abort();
    }
    Had = Length.Bytes;
    const std::vector<UINT8> Read(Data, Data + Had);
    if (!Row.StreamLength(Read.data(), Read.size(), &Length).empty()) {
      return;
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  DECODED_IMAGE Header;
  const std::string HeaderError = DecodePicture(Data, Size, {0, 0, TRUE, nullptr, nullptr}, &Header);
  if (Header.Image != nullptr) {
    abort();
  }
  // A fit request steers the loaders that shrink on load.
  const DECODE_REQUEST Request = {Size % 2 ? 64u : 0u, Size % 2 ? 48u : 0u, FALSE, nullptr, nullptr};
  DECODED_IMAGE Opened;
  const std::string Error = DecodePicture(Data, Size, Request, &Opened);
  std::vector<UINT8> Pixels;
  if (!Error.empty()) {
    CheckLine(Error);
    if (Opened.Image != nullptr) {
      abort();
    }
  } else {
    // What opens has a header that passed: the header-only read agrees.
    if (!HeaderError.empty() || Opened.Image == nullptr) {
      abort();
    }
    if ((UINT64)Opened.Width * Opened.Height > DECODE_MAX_PIXELS || Opened.Width == 0 || Opened.Height == 0) {
      abort();
    }
    Pixels = PixelsOf(Opened);
    g_object_unref(Opened.Image);
  }
  const PICTURE_FORMAT Decoded = Opened.Format;
  // Streamed from a head of all, half or 64 bytes of the file (and the 18 a
  // TGA header takes to be told): headers past the head too. The pixels are
  // compared where our own readers gave them: libvips, on a JPEG or PNG
  // inside, may tell damage at one reading and not at the next.
  const FORMAT_ROW *Row = FormatRowFor(Data, Size);
  const PICTURE_FORMAT Format = Row != nullptr ? Row->Format : PictureFormatUnknown;
  if (Row != nullptr && Row->StreamLength != nullptr) {
    WalkStreamLength(*Row, Data, Size);
  }
  if (Row != nullptr && Row->Reader == FormatReaderOwn) {
    const size_t Head = Size % 3 == 0 ? Size : Size % 3 == 1 ? Size / 2 : std::min<size_t>(Size, 64);
    std::vector<UINT8> Streamed;
    if (DecodeStreamed(Data, Size, std::min(Size, std::max<size_t>(Head, 18)), Request, &Streamed) != Error ||
        (Decoded == Format && Streamed != Pixels)) {
      abort();
    }
  }
  return 0;
}
