#include "Ucs2.h"

#include <iconv.h>

namespace {

// Converts all of In from one encoding to the other; FALSE on any byte iconv refuses.
BOOLEAN Convert(const char *To, const char *From, const char *In, size_t Size, std::string *Out) {
  iconv_t Converter = iconv_open(To, From);
  if (Converter == (iconv_t)-1) {
    return FALSE;
  }
  Out->assign(Size * 2 + 4, '\0');  // UTF-8 takes at most 3 bytes a UCS-2 unit, UCS-2 2 bytes a UTF-8 byte
  char   *Input = const_cast<char *>(In), *Output = &(*Out)[0];
  size_t  Left = Size, Room = Out->size();
  const BOOLEAN Done = iconv(Converter, &Input, &Left, &Output, &Room) != (size_t)-1 && Left == 0;
  iconv_close(Converter);
  Out->resize(Out->size() - Room);
  return Done;
}

}  // namespace

BOOLEAN Ucs2ToUtf8(const UINT8 *Bytes, size_t Size, std::string *Text) {
  return Size % 2 == 0 && Convert("UTF-8", "UTF-16LE", (const char *)Bytes, Size, Text);
}

BOOLEAN Utf8ToUcs2(const std::string &Text, std::vector<UINT8> *Bytes) {
  std::string Out;
  if (!Convert("UTF-16LE", "UTF-8", Text.data(), Text.size(), &Out)) {
    return FALSE;
  }
  Bytes->assign(Out.begin(), Out.end());
  return TRUE;
}
