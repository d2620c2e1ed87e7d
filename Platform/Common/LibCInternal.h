// Pieces the C library's files share among themselves.
#ifndef ORVANE_LIBC_INTERNAL_H_
#define ORVANE_LIBC_INTERNAL_H_

#include "LibC.h"

// Where formatted output goes, one code unit at a time (a byte for the
// narrow formats, a UCS-2 unit for the wide ones). Count: units produced.
struct FORMAT_SINK {
  VOID (*Put)(FORMAT_SINK *Sink, UINT32 Unit);
  UINTN Count;
};

// A va_list in a structure, so it can be passed on by address on every ABI.
struct FORMAT_ARGUMENTS {
  va_list Args;
};

// printf's formats, with the host C library's meanings.
VOID FormatNarrow(FORMAT_SINK *Sink, const CHAR8 *Format, FORMAT_ARGUMENTS *Arguments);
// Print's formats: PrintLib's syntax, each "\n" of the format given as "\r\n".
VOID FormatWide(FORMAT_SINK *Sink, const CHAR16 *Format, FORMAT_ARGUMENTS *Arguments);

namespace OrvaneLibC {
// Writes Count bytes of UTF-8 to Stream (buffered as the stream says).
VOID StreamWrite(FILE *Stream, const CHAR8 *Bytes, UINTN Count);
}  // namespace OrvaneLibC

#endif  // ORVANE_LIBC_INTERNAL_H_
