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
#include "ReadWholeFile.h"

// A stream's first read: enough for every signature but an SVG's, which may
// lie further in; what it takes past a smaller picture's end is dropped.
#define PREPARE_STREAM_FIRST_BYTES 512

static std::string PastMaximum(UINT64 Bytes) {
  return "it claims " + std::to_string(Bytes) + " bytes, more than any picture this tool reads takes (" +
         std::to_string(DECODE_INPUT_MAX) + ")";
}

// The rest of an input whose length is not told: refused past DECODE_INPUT_MAX.
static std::string ReadToMaximum(int Fd, std::vector<UINT8> *File, int *ReadErrno) {
  if ((*ReadErrno = ReadMore(Fd, DECODE_INPUT_MAX + 1, File)) == 0 && File->size() > DECODE_INPUT_MAX) {
    return "more than " + std::to_string(DECODE_INPUT_MAX) + " bytes, more than any picture this tool reads takes";
  }
  return "";
}

// A stream (standard input, a pipe, a device) is read only as far as its
// format's header says (the table's StreamLength), never past
// DECODE_INPUT_MAX, and not at all past its first bytes when they hold no
// signature (/dev/zero). Returns the line refusing it, or sets ReadErrno.
static std::string PrepareReadStream(int Fd, std::vector<UINT8> *File, int *ReadErrno) {
  if ((*ReadErrno = ReadMore(Fd, PREPARE_STREAM_FIRST_BYTES, File)) != 0) {
    return "";
  }
  const FORMAT_ROW *Row = FormatRowFor(File->data(), File->size());
  if (Row == nullptr && (*ReadErrno = ReadMore(Fd, DECODE_HEAD_BYTES, File)) != 0) {
    return "";
  }
  // No signature: the decoder refuses what has been read.
  if (Row == nullptr && (Row = FormatRowFor(File->data(), File->size())) == nullptr) {
    return "";
  }
  STREAM_LENGTH Length = {.State = StreamLengthUntold, .Bytes = 0, .Walked = 0};
  while (Row->StreamLength != nullptr) {
    if (std::string Error = Row->StreamLength(File->data(), File->size(), &Length); !Error.empty()) {
      return Error;
    }
    if (Length.State != StreamLengthUntold && Length.Bytes > DECODE_INPUT_MAX) {
      return PastMaximum(Length.Bytes);
    }
    if (Length.State != StreamLengthMore) {
      break;
    }
    // A stream that ends before the header is whole is the decoder's to refuse.
    const size_t Before = File->size();
    if ((*ReadErrno = ReadMore(Fd, Length.Bytes, File)) != 0 || File->size() < Length.Bytes ||
        File->size() == Before) {
      Length.State = StreamLengthTold;
      Length.Bytes = File->size();
      break;
    }
  }
  if (*ReadErrno != 0) {
    return "";
  }
  if (Length.State == StreamLengthTold) {
    *ReadErrno = ReadMore(Fd, Length.Bytes, File);
    // The first read may have gone past a small picture's end.
    File->resize(std::min<size_t>(File->size(), Length.Bytes));
    return "";
  }
  return ReadToMaximum(Fd, File, ReadErrno);
}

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
  } else {
    Error = PrepareReadStream(Fd, File, ReadErrno);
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
