// The host tools' way to read an input that is not a plain file (standard
// input, a pipe, a device): only as far as its format's header says it ends
// (the format table's StreamLength), never past DECODE_INPUT_MAX, and not at
// all past its first bytes when they hold no signature (/dev/zero).
#ifndef ORVANE_READ_STREAM_H_
#define ORVANE_READ_STREAM_H_

#include <string>
#include <vector>

#include "Uefi.h"

// Appends the stream Fd's bytes to File. Returns the line refusing it (a
// header claiming more than any picture takes), or an empty string with
// ReadErrno set to 0 or the errno of a failed read.
std::string ReadStreamInput(int Fd, std::vector<UINT8> *File, int *ReadErrno);

// The rest of Fd, whose length is not told: refused past DECODE_INPUT_MAX.
std::string ReadToMaximum(int Fd, std::vector<UINT8> *File, int *ReadErrno);

// Path ("-": standard input) into Data: a plain file whole, anything else as
// ReadStreamInput reads it. Returns the line refusing it, or an empty string
// with ReadErrno set to 0 or the errno of the failure.
std::string ReadInputBounded(const char *Path, std::vector<UINT8> *Data, int *ReadErrno);

#endif  // ORVANE_READ_STREAM_H_
