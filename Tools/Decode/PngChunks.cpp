// Every chunk of a PNG file must lie inside it. libpng takes the room a
// chunk's length claims before it reads the chunk, and fills what it can of
// it, so a 123-byte file whose ancillary chunk claims 1.4 GB cost that much
// memory before it was refused (found by fuzzing). The chunks' headers are
// walked first, 8 bytes each, from memory or from the file, up to IEND.
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include "DecodeFormats.h"

// The 8 bytes of a chunk's header at At, from Data or the file Fd (FileSize
// bytes when opened): TRUE, or FALSE at the end of the bytes; a read that
// fails or comes short of that size sets Error.
static BOOLEAN PngChunkHeader(const UINT8 *Data, UINTN Size, int Fd, UINT64 FileSize, UINT64 At, UINT8 Header[8],
                              std::string *Error) {
  if (Fd < 0) {
    if (At > Size || Size - At < 8) {
      return FALSE;
    }
    memcpy(Header, Data + At, 8);
    return TRUE;
  }
  if (At > FileSize || FileSize - At < 8) {
    return FALSE;
  }
  ssize_t Got;
  while ((Got = pread(Fd, Header, 8, (off_t)At)) < 0 && errno == EINTR) {
  }
  if (Got != 8) {
    *Error = Got < 0 ? std::string("cannot read its chunks: ") + strerror(errno)
                     : "the file changed while it was read: it ends before the " + std::to_string(FileSize) +
                           " bytes it had";
    return FALSE;
  }
  return TRUE;
}

std::string DecodeCheckPngChunks(const UINT8 *Data, UINTN Size, const DECODE_FILE *File) {
  const UINT64 FileSize = File != nullptr ? File->Size : Size;
  const int Fd = File != nullptr ? File->Fd : -1;
  std::string Error;
  UINT8 Header[8];
  for (UINT64 At = 8; PngChunkHeader(Data, Size, Fd, FileSize, At, Header, &Error);) {
    const UINT64 Length = PngUint32(Header);
    // A chunk's type is four letters; anything else is named by where it lies.
    BOOLEAN Letters = TRUE;
    for (int Index = 4; Index < 8; Index++) {
      const UINT8 Letter = Header[Index] | 0x20;  // lower case
      Letters = Letters && Letter >= 'a' && Letter <= 'z';
    }
    const std::string Type = Letters ? std::string(reinterpret_cast<const char *>(Header + 4), 4) : "unnamed";
    // Length, type, data, CRC: the file must hold all of it.
    if (Length > FileSize - At - 8 || FileSize - At - 8 - Length < 4) {
      Error = DecodeDamaged("PNG", "the file ends inside its " + Type + " chunk, which claims " +
                                       std::to_string(Length) + " bytes at byte " + std::to_string(At));
      break;
    }
    if (Type == "IEND") {
      break;
    }
    At += 12 + Length;
  }
  return Error;
}
