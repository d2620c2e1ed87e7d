// The formatting behind printf and Print: one parser for flags and widths,
// one writer for padded numbers and strings; the two dialects differ only in
// their conversions.
#include "EfiStatusName.h"
#include "LibCInternal.h"

namespace {

typedef struct {
  BOOLEAN LeftAlign;  // '-'
  BOOLEAN ZeroPad;    // '0'
  UINTN   Width;
} FORMAT_SPEC;

// Reads flags and width after a '%'; returns the first character after them.
template <typename CHAR>
const CHAR *ParseSpec(const CHAR *Format, FORMAT_SPEC *Spec, FORMAT_ARGUMENTS *Arguments) {
  *Spec = FORMAT_SPEC();
  for (;; Format++) {
    if (*Format == '-') {
      Spec->LeftAlign = TRUE;
    } else if (*Format == '0') {
      Spec->ZeroPad = TRUE;
    } else {
      break;
    }
  }
  if (*Format == '*') {
    const int Width = va_arg(Arguments->Args, int);
    if (Width < 0) {  // a negative width from the arguments means '-'
      Spec->LeftAlign = TRUE;
      Spec->Width     = 0u - (UINTN)Width;
    } else {
      Spec->Width = (UINTN)Width;
    }
    return Format + 1;
  }
  for (; *Format >= '0' && *Format <= '9'; Format++) {
    // Widths past a screenful are clamped rather than wrapped.
    Spec->Width = Spec->Width > 0xFFFF ? Spec->Width : Spec->Width * 10 + (UINTN)(*Format - '0');
  }
  return Format;
}

VOID PutRepeated(FORMAT_SINK *Sink, UINT32 Unit, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Sink->Put(Sink, Unit);
  }
}

// A number: sign, zero padding or spaces to the width, digits.
VOID PutNumber(FORMAT_SINK *Sink, const FORMAT_SPEC *Spec, UINT64 Magnitude, BOOLEAN Negative, UINT32 Base,
               BOOLEAN Upper) {
  const CHAR8 *Alphabet = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  CHAR8        Digits[20];
  UINTN        Length = 0;
  do {
    Digits[Length++] = Alphabet[Magnitude % Base];
    Magnitude /= Base;
  } while (Magnitude != 0);
  const UINTN Used = Length + (Negative ? 1 : 0);
  const UINTN Pad  = Spec->Width > Used ? Spec->Width - Used : 0;
  if (!Spec->LeftAlign && !Spec->ZeroPad) {
    PutRepeated(Sink, ' ', Pad);
  }
  if (Negative) {
    Sink->Put(Sink, '-');
  }
  if (!Spec->LeftAlign && Spec->ZeroPad) {
    PutRepeated(Sink, '0', Pad);
  }
  while (Length > 0) {
    Sink->Put(Sink, (UINT8)Digits[--Length]);
  }
  if (Spec->LeftAlign) {
    PutRepeated(Sink, ' ', Pad);
  }
}

VOID PutSigned(FORMAT_SINK *Sink, const FORMAT_SPEC *Spec, INT64 Value) {
  const BOOLEAN Negative = Value < 0;
  PutNumber(Sink, Spec, Negative ? 0 - (UINT64)Value : (UINT64)Value, Negative, 10, FALSE);
}

// Narrow or wide units, padded with spaces to the width. Narrow bytes go to
// the sink unchanged (UTF-8 stays UTF-8; a wide sink widens each byte).
template <typename UNIT>
VOID PutUnits(FORMAT_SINK *Sink, const FORMAT_SPEC *Spec, const UNIT *Units, UINTN Length) {
  const UINTN Pad = Spec->Width > Length ? Spec->Width - Length : 0;
  if (!Spec->LeftAlign) {
    PutRepeated(Sink, ' ', Pad);
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Sink->Put(Sink, (UINT32)Units[Index]);
  }
  if (Spec->LeftAlign) {
    PutRepeated(Sink, ' ', Pad);
  }
}

template <typename UNIT>
VOID PutString(FORMAT_SINK *Sink, const FORMAT_SPEC *Spec, const UNIT *String) {
  static const UNIT Null[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (String == nullptr) {
    String = Null;
  }
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  PutUnits(Sink, Spec, String, Length);
}

}  // namespace

VOID FormatNarrow(FORMAT_SINK *Sink, const CHAR8 *Format, FORMAT_ARGUMENTS *Arguments) {
  while (*Format != 0) {
    if (*Format != '%') {
      Sink->Put(Sink, (UINT8)*Format++);
      continue;
    }
    const CHAR8 *Start = Format;
    FORMAT_SPEC  Spec;
    Format = ParseSpec(Format + 1, &Spec, Arguments);
    UINTN Longs = 0;  // 1: l, 2: ll
    BOOLEAN SizeT = FALSE;
    for (; *Format == 'l' && Longs < 2; Format++) {
      Longs++;
    }
    if (Longs == 0 && *Format == 'z') {
      SizeT = TRUE;
      Format++;
    }
    const CHAR8 Conversion = *Format;
    if (Conversion == 'd' || Conversion == 'i') {
      INT64 Value = SizeT ? (INT64)va_arg(Arguments->Args, __PTRDIFF_TYPE__)
                    : Longs == 2 ? va_arg(Arguments->Args, long long)
                    : Longs == 1 ? va_arg(Arguments->Args, long)
                                 : va_arg(Arguments->Args, int);
      PutSigned(Sink, &Spec, Value);
    } else if (Conversion == 'u' || Conversion == 'x' || Conversion == 'X') {
      UINT64 Value = SizeT ? va_arg(Arguments->Args, OrvaneLibC::size_t)
                     : Longs == 2 ? va_arg(Arguments->Args, unsigned long long)
                     : Longs == 1 ? va_arg(Arguments->Args, unsigned long)
                                  : va_arg(Arguments->Args, unsigned int);
      PutNumber(Sink, &Spec, Value, FALSE, Conversion == 'u' ? 10 : 16, Conversion == 'X');
    } else if (Conversion == 's') {
      PutString(Sink, &Spec, va_arg(Arguments->Args, const CHAR8 *));
    } else if (Conversion == 'c') {
      const UINT8 Character = (UINT8)va_arg(Arguments->Args, int);
      PutUnits(Sink, &Spec, &Character, 1);
    } else if (Conversion == '%') {
      Sink->Put(Sink, '%');
    } else {
      // Not a conversion this library knows: the text goes out as written.
      for (; Start < Format; Start++) {
        Sink->Put(Sink, (UINT8)*Start);
      }
      continue;
    }
    Format++;
  }
}

VOID FormatWide(FORMAT_SINK *Sink, const CHAR16 *Format, FORMAT_ARGUMENTS *Arguments) {
  while (*Format != 0) {
    if (*Format == '\n' || (*Format == '\r' && Format[1] == '\n')) {
      Sink->Put(Sink, '\r');
      Sink->Put(Sink, '\n');
      Format += *Format == '\r' ? 2 : 1;
      continue;
    }
    if (*Format != '%') {
      Sink->Put(Sink, *Format++);
      continue;
    }
    const CHAR16 *Start = Format;
    FORMAT_SPEC   Spec;
    Format = ParseSpec(Format + 1, &Spec, Arguments);
    BOOLEAN Long = FALSE;  // l or L: a 64-bit value
    if (*Format == 'l' || *Format == 'L') {
      Long = TRUE;
      Format++;
    }
    const CHAR16 Conversion = *Format;
    if (Conversion == 'd') {
      PutSigned(Sink, &Spec, Long ? va_arg(Arguments->Args, INT64) : va_arg(Arguments->Args, INT32));
    } else if (Conversion == 'u' || Conversion == 'x' || Conversion == 'X') {
      UINT64 Value = Long ? va_arg(Arguments->Args, UINT64) : va_arg(Arguments->Args, UINT32);
      // PrintLib's %X pads with zeros to the width, as if '0' were given.
      Spec.ZeroPad = Spec.ZeroPad || Conversion == 'X';
      PutNumber(Sink, &Spec, Value, FALSE, Conversion == 'u' ? 10 : 16, Conversion == 'X');
    } else if (Conversion == 's') {
      PutString(Sink, &Spec, va_arg(Arguments->Args, const CHAR16 *));
    } else if (Conversion == 'a') {
      PutString(Sink, &Spec, va_arg(Arguments->Args, const CHAR8 *));
    } else if (Conversion == 'c') {
      const CHAR16 Character = (CHAR16)va_arg(Arguments->Args, int);
      PutUnits(Sink, &Spec, &Character, 1);
    } else if (Conversion == 'r') {
      const EFI_STATUS Status = va_arg(Arguments->Args, EFI_STATUS);
      const CHAR8     *Name   = EfiStatusName(Status);
      if (Name != nullptr) {
        PutString(Sink, &Spec, Name);
      } else {
        const FORMAT_SPEC Hex = {FALSE, TRUE, 8};
        PutNumber(Sink, &Hex, (UINT32)Status, FALSE, 16, TRUE);
      }
    } else if (Conversion == '%') {
      Sink->Put(Sink, '%');
    } else {
      for (; Start < Format; Start++) {
        Sink->Put(Sink, *Start);
      }
      continue;
    }
    Format++;
  }
}
