// Decode: the input opened once and given to DecodePicture, its first bytes
// or the whole file.
#include "PrepareSteps.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ReadWholeFile.h"

// The most of a file read whole, or of a stream: what a picture at the pixel
// limit takes uncompressed, 16 bits a channel with alpha, and its headers.
#define PREPARE_INPUT_MAX (DECODE_MAX_PIXELS * 8 + DECODE_HEAD_BYTES)

std::string PrepareOpen(const char *Path, const PREPARE_OPTIONS &Options, const PREPARE_BITMAP &Bitmap,
                        std::vector<UINT8> *File, DECODED_IMAGE *Decoded, int *ReadErrno, BOOLEAN *PlainFile) {
  const auto Decode = [&](const DECODE_REQUEST &Request) {
    if (Bitmap.Decoding) {
      Bitmap.Decoding(SignatureOf(File->data(), File->size()));
    }
    return DecodePicture(File->data(), File->size(), Request, Decoded);
  };
  *ReadErrno = 0;
  const BOOLEAN StandardInput = strcmp(Path, "-") == 0;
  const int Fd = StandardInput ? STDIN_FILENO : open(Path, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    *ReadErrno = errno;
    return "";
  }
  struct stat Metadata;
  *PlainFile = !StandardInput && fstat(Fd, &Metadata) == 0 && S_ISREG(Metadata.st_mode);
  DECODE_REQUEST Request = {.FitWidth   = Options.FitWidth,
                            .FitHeight  = Options.FitHeight,
                            .HeaderOnly = FALSE,
                            .File       = nullptr,
                            .Path       = *PlainFile ? Path : nullptr};
  std::string Error;
  BOOLEAN Whole = TRUE;
  if (*PlainFile) {
    const DECODE_FILE Source = {.Fd = Fd, .Size = (UINT64)Metadata.st_size};
    if ((*ReadErrno = ReadMore(Fd, DECODE_HEAD_BYTES, File)) == 0) {
      Request.File = &Source;
      Error = Decode(Request);
      Request.File = nullptr;
      Whole = Decoded->WholeFileNeeded;
    }
  } else if ((*ReadErrno = ReadMore(Fd, DECODE_HEAD_BYTES, File)) == 0 &&
             SignatureOf(File->data(), File->size()) == PictureFormatUnknown) {
    // A stream (standard input, a pipe, a device) is told by its first
    // bytes before it is read on: /dev/zero is refused at once.
    Error = Decode(Request);
    Whole = FALSE;
  }
  if (*ReadErrno == 0 && Whole && (*ReadErrno = ReadMore(Fd, PREPARE_INPUT_MAX + 1, File)) == 0) {
    Error = File->size() > PREPARE_INPUT_MAX
                ? "more than " + std::to_string(PREPARE_INPUT_MAX) + " bytes, more than any picture this tool reads takes"
                : Decode(Request);
  }
  if (!StandardInput) {
    close(Fd);
  }
  return Error;
}
