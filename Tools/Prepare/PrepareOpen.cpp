// Decode: the input opened once and given to DecodePicture, its first bytes
// or the whole file.
#include "PrepareSteps.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FormatTable.h"
#include "ReadStream.h"
#include "ReadWholeFile.h"

// A plain file is decoded from its first bytes, and again from the whole file only when the
// decoder asks for it; other input is read whole before its one decode. A set ReadErrno or a
// non-empty line stops the steps that follow, and the caller must look at ReadErrno first, since a
// failed open returns an empty line.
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
  // Stays TRUE for a stream, which has had no decode yet, so that the last one below runs.
  BOOLEAN Whole = TRUE;
  if (*PlainFile) {
    // PlainFile is TRUE only after fstat succeeded, so st_size is filled here.
    const DECODE_FILE Source = {.Fd = Fd, .Size = (UINT64)Metadata.st_size};
    if ((*ReadErrno = ReadMore(Fd, DECODE_HEAD_BYTES, File)) == 0) {
      Request.File = &Source;
      Error = Decode(Request);
      // Source ends with this block: the pointer is cleared so that a second decode works from
      // File's bytes alone.
      Request.File = nullptr;
      Whole = Decoded->WholeFileNeeded;
    }
  } else {
    Error = ReadStreamInput(Fd, File, ReadErrno);
  }
  // What asks for the whole file is read to its end.
  if (*ReadErrno == 0 && Error.empty() && Whole && *PlainFile) {
    Error = ReadToMaximum(Fd, File, ReadErrno);
  }
  if (*ReadErrno == 0 && Error.empty() && Whole) {
    Error = Decode(Request);
  }
  if (!StandardInput) {
    close(Fd);
  }
  return Error;
}
