// The host tools' way to read their input: a file, or standard input for
// "-", read to its end so a pipe works as well as a file, and the one line
// that says it could not be read.
#ifndef ORVANE_READ_WHOLE_FILE_H_
#define ORVANE_READ_WHOLE_FILE_H_

#include <string>
#include <vector>

#include "Uefi.h"

// Opens the input Path, standard input for "-". Returns the descriptor, or -1 with errno set.
int OpenInput(const char *Path);

// Closes the descriptor OpenInput(Path) gave, but never standard input, which stays the caller's.
VOID CloseInput(const char *Path, int Fd);

// Data becomes the file's bytes; Path "-" is standard input. Returns 0, or the errno of the failure.
int ReadWholeFile(const char *Path, std::vector<UINT8> *Data);

// Appends the bytes of the open file Fd that follow Data's, until Data holds
// Limit bytes or the file ends: from byte Data->size() with pread for a plain
// file (its offset left alone), from where it stands with read for standard
// input and anything else (a pipe), which the caller has read up to there.
// Returns 0, or the errno of the failure.
int ReadMore(int Fd, size_t Limit, std::vector<UINT8> *Data);

// The input as the tools' lines name it: Path, or "standard input" for "-".
std::string InputName(const std::string &Path);

// "cannot read NAME: reason" for the input Path that failed with Errno.
std::string ReadFailureLine(const std::string &Path, int Errno);

#endif  // ORVANE_READ_WHOLE_FILE_H_
