// The host tools' way to read their input: the whole file, to its end, so a
// pipe works as well as a file.
#ifndef ORVANE_READ_WHOLE_FILE_H_
#define ORVANE_READ_WHOLE_FILE_H_

#include <vector>

#include "Uefi.h"

// Data becomes the file's bytes; Path "-" is standard input. Returns 0, or the errno of the failure.
int ReadWholeFile(const char *Path, std::vector<UINT8> *Data);

#endif  // ORVANE_READ_WHOLE_FILE_H_
