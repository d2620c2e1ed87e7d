// UEFI's text (UCS-2, little-endian: boot entries' descriptions, file paths
// and options) and the host's UTF-8, converted by iconv.
#ifndef ORVANE_STICK_UCS2_H_
#define ORVANE_STICK_UCS2_H_

#include <string>
#include <vector>

#include "Uefi.h"

// Size bytes of UCS-2 at Bytes (no terminator) as UTF-8; FALSE when they
// are no text (a lone surrogate, an odd size).
BOOLEAN Ucs2ToUtf8(const UINT8 *Bytes, size_t Size, std::string *Text);

// Text as UCS-2 without a terminator; FALSE when it is not UTF-8.
BOOLEAN Utf8ToUcs2(const std::string &Text, std::vector<UINT8> *Bytes);

#endif  // ORVANE_STICK_UCS2_H_
