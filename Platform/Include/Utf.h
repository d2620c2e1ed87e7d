// Conversions between the shell's and console's UCS-2 and the C library's
// UTF-8. Characters above U+FFFF travel as surrogate pairs on the UCS-2 side;
// anything that cannot be converted becomes U+FFFD.
#ifndef ORVANE_UTF_H_
#define ORVANE_UTF_H_

#include "Uefi.h"

// Writes the UTF-8 form of the null-terminated Source and a terminating null
// to Destination (null: only measure). Returns the bytes, terminator not
// counted. A surrogate pair gives one 4-byte sequence, a lone surrogate U+FFFD.
UINTN Ucs2ToUtf8(const CHAR16 *Source, CHAR8 *Destination);

// Decodes SourceLength bytes of UTF-8 into at most DestinationCount code
// units and returns how many it wrote; *Consumed gets the bytes used. Each
// ill-formed part (the longest valid start of a sequence, or one byte)
// becomes one U+FFFD. It stops early when the next character does not fit,
// or, unless Final, before a sequence cut off by the end of Source (the
// caller keeps those bytes for the next call).
UINTN Utf8ToUcs2(const CHAR8 *Source, UINTN SourceLength, BOOLEAN Final, CHAR16 *Destination,
                 UINTN DestinationCount, UINTN *Consumed);

#endif  // ORVANE_UTF_H_
