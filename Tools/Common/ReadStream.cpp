// How the host tools read a stream: as far as its format's header says, never
// past DECODE_INPUT_MAX.
#include "ReadStream.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "Decode.h"
#include "FormatTable.h"
#include "ReadWholeFile.h"

// A stream's first read: enough for every signature but an SVG's, which may
// lie further in; what it takes past a smaller picture's end is dropped.
#define READ_STREAM_FIRST_BYTES 512

static std::string PastMaximum(UINT64 Bytes) {
  return "it claims " + std::to_string(Bytes) + " bytes, more than any picture this tool reads takes (" +
         std::to_string(DECODE_INPUT_MAX) + ")";
}

std::string ReadToMaximum(int Fd, std::vector<UINT8> *File, int *ReadErrno) {
  if ((*ReadErrno = ReadMore(Fd, DECODE_INPUT_MAX + 1, File)) == 0 && File->size() > DECODE_INPUT_MAX) {
    return "more than " + std::to_string(DECODE_INPUT_MAX) + " bytes, more than any picture this tool reads takes";
  }
  return "";
}

std::string ReadStreamInput(int Fd, std::vector<UINT8> *File, int *ReadErrno) {
  if ((*ReadErrno = ReadMore(Fd, READ_STREAM_FIRST_BYTES, File)) != 0) {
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

std::string ReadInputBounded(const char *Path, std::vector<UINT8> *Data, int *ReadErrno) {
  Data->clear();
  const int Fd = OpenInput(Path);
  if (Fd < 0) {
    *ReadErrno = errno;
    return "";
  }
  struct stat Metadata;
  std::string Refusal;
  if (fstat(Fd, &Metadata) == 0 && S_ISREG(Metadata.st_mode)) {
    *ReadErrno = ReadMore(Fd, SIZE_MAX, Data);
  } else {
    Refusal = ReadStreamInput(Fd, Data, ReadErrno);
  }
  CloseInput(Path, Fd);
  return Refusal;
}
