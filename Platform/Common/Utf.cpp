/*
 * Converts text between UTF-16 and UTF-8, one code point at a time. Ucs2ToUtf8 joins surrogate
 * pairs and hands each code point to EncodeUtf8; Utf8ToUcs2 takes characters from DecodeUtf8 and
 * splits values above 0xFFFF into pairs. Ill-formed input becomes U+FFFD instead of an error. No
 * state is kept between calls, so a caller that converts in chunks must pass the bytes beyond
 * *Consumed again.
 */
#include "Utf.h"

namespace {

const UINT32 kReplacement = 0xFFFD;

inline BOOLEAN IsHighSurrogate(UINT32 Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
inline BOOLEAN IsLowSurrogate(UINT32 Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

UINTN EncodeUtf8(UINT32 CodePoint, CHAR8 *Destination) {
  UINT8 Bytes[4];
  UINTN Length;
  if (CodePoint < 0x80) {
    Bytes[0] = (UINT8)CodePoint;
    Length   = 1;
  } else if (CodePoint < 0x800) {
    Bytes[0] = (UINT8)(0xC0 | (CodePoint >> 6));
    Bytes[1] = (UINT8)(0x80 | (CodePoint & 0x3F));
    Length   = 2;
  } else if (CodePoint < 0x10000) {
    Bytes[0] = (UINT8)(0xE0 | (CodePoint >> 12));
    Bytes[1] = (UINT8)(0x80 | ((CodePoint >> 6) & 0x3F));
    Bytes[2] = (UINT8)(0x80 | (CodePoint & 0x3F));
    Length   = 3;
  } else {
    Bytes[0] = (UINT8)(0xF0 | (CodePoint >> 18));
    Bytes[1] = (UINT8)(0x80 | ((CodePoint >> 12) & 0x3F));
    Bytes[2] = (UINT8)(0x80 | ((CodePoint >> 6) & 0x3F));
    Bytes[3] = (UINT8)(0x80 | (CodePoint & 0x3F));
    Length   = 4;
  }
  if (Destination != nullptr) {
    for (UINTN Index = 0; Index < Length; Index++) {
      Destination[Index] = (CHAR8)Bytes[Index];
    }
  }
  return Length;
}

// One character from Source (Available > 0 bytes). *Length: the bytes it
// takes, or 0 when a valid start is cut off by the end of the data.
UINT32 DecodeUtf8(const UINT8 *Source, UINTN Available, UINTN *Length) {
  const UINT8 Lead = Source[0];
  UINTN  Needed;
  UINT32 CodePoint;
  UINT8  Low  = 0x80;  // the range of the first continuation byte rules out
  UINT8  High = 0xBF;  // overlong forms, encoded surrogates and values past U+10FFFF
  if (Lead < 0x80) {
    *Length = 1;
    return Lead;
  } else if (Lead >= 0xC2 && Lead <= 0xDF) {
    Needed    = 1;
    CodePoint = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Needed    = 2;
    CodePoint = Lead & 0x0F;
    Low       = Lead == 0xE0 ? 0xA0 : 0x80;
    // ED A0 80 would decode to the surrogate 0xD800; with High at 0x9F the second byte is refused.
    High      = Lead == 0xED ? 0x9F : 0xBF;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Needed    = 3;
    CodePoint = Lead & 0x07;
    Low       = Lead == 0xF0 ? 0x90 : 0x80;
    // F4 90 80 80 would give 0x110000, one past the last code point.
    High      = Lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    *Length = 1;
    return kReplacement;
  }
  for (UINTN Index = 1; Index <= Needed; Index++) {
    if (Index >= Available) {
      *Length = 0;
      return kReplacement;
    }
    const UINT8 Byte = Source[Index];
    // The offending byte is not counted in *Length, because it may start the next character: E2 41
    // gives U+FFFD for one byte, then 'A' is decoded on its own.
    if (Byte < Low || Byte > High) {
      *Length = Index;
      return kReplacement;
    }
    Low       = 0x80;
    High      = 0xBF;
    // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    CodePoint = (CodePoint << 6) | (Byte & 0x3F);
  }
  *Length = Needed + 1;
  return CodePoint;
}

}  // namespace

// A null Destination only measures. The result leaves out the terminator, so the buffer needs one
// byte more than that.
UINTN Ucs2ToUtf8(const CHAR16 *Source, CHAR8 *Destination) {
  UINTN Written = 0;
  for (UINTN Index = 0; Source[Index] != 0; Index++) {
    UINT32 CodePoint = Source[Index];
    // Index + 1 stays within the string: the current unit is not zero, so the next one is at worst
    // the terminator.
    if (IsHighSurrogate(CodePoint) && IsLowSurrogate(Source[Index + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      CodePoint = 0x10000 + ((CodePoint - 0xD800) << 10) + (Source[Index + 1] - 0xDC00u);
      Index++;
    } else if (IsHighSurrogate(CodePoint) || IsLowSurrogate(CodePoint)) {
      CodePoint = kReplacement;
    }
    Written += EncodeUtf8(CodePoint, Destination == nullptr ? nullptr : Destination + Written);
  }
  if (Destination != nullptr) {
    Destination[Written] = 0;
  }
  return Written;
}

UINTN Utf8ToUcs2(const CHAR8 *Source, UINTN SourceLength, BOOLEAN Final, CHAR16 *Destination,
                 UINTN DestinationCount, UINTN *Consumed) {
  const UINT8 *Bytes   = reinterpret_cast<const UINT8 *>(Source);
  UINTN        Read    = 0;
  UINTN        Written = 0;
  while (Read < SourceLength) {
    UINTN  Length;
    UINT32 CodePoint = DecodeUtf8(Bytes + Read, SourceLength - Read, &Length);
    if (Length == 0) {
      if (!Final) {
        break;
      }
      Length = SourceLength - Read;  // the cut-off tail is one ill-formed part
    }
    const UINTN Units = CodePoint > 0xFFFF ? 2 : 1;
    // Stopping before Read moves keeps a pair from being split; the character is decoded again on
    // the next call.
    if (DestinationCount - Written < Units) {
      break;
    }
    if (Units == 2) {
      Destination[Written++] = (CHAR16)(0xD800 + ((CodePoint - 0x10000) >> 10));
      Destination[Written++] = (CHAR16)(0xDC00 + ((CodePoint - 0x10000) & 0x3FF));
    } else {
      Destination[Written++] = (CHAR16)CodePoint;
    }
    Read += Length;
  }
  *Consumed = Read;
  return Written;
}
