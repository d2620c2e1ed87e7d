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
} FORMAT_FIELD;

// Reads flags and width after a '%'; returns the first character after them.
template <typename CHAR>
const CHAR *ParseField(const CHAR *Format, FORMAT_FIELD *Field, FORMAT_ARGUMENTS *Arguments) {
  *Field = FORMAT_FIELD();
  for (;; Format++) {
    if (*Format == '-') {
      Field->LeftAlign = TRUE;
    } else if (*Format == '0') {
      Field->ZeroPad = TRUE;
    } else {
      break;
    }
  }
  if (*Format == '*') {
    const int Width = va_arg(Arguments->Args, int);
    if (Width < 0) {  // a negative width from the arguments means '-'
      Field->LeftAlign = TRUE;
      Field->Width     = 0u - (UINTN)Width;
    } else {
      Field->Width = (UINTN)Width;
    }
    return Format + 1;
  }
  for (; *Format >= '0' && *Format <= '9'; Format++) {
    // Widths past a screenful are clamped rather than wrapped.
    Field->Width = Field->Width > 0xFFFF ? Field->Width : Field->Width * 10 + (UINTN)(*Format - '0');
  }
  return Format;
}

VOID PutRepeated(FORMAT_SINK *Sink, UINT32 Unit, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Sink->Put(Sink, Unit);
  }
}

// Divides *Value by Divisor (2 to 65536) and returns the remainder, in 32-bit
// steps over 16-bit pieces: IA32 has no 64-bit division, and the compiler's
// helper for one (__aulldiv) is not in a freestanding image.
UINT32 DivideInPlace(UINT64 *Value, UINT32 Divisor) {
  UINT64 Quotient  = 0;
  UINT32 Remainder = 0;
  for (int Shift = 48; Shift >= 0; Shift -= 16) {
    const UINT32 Part = (Remainder << 16) | (UINT32)((*Value >> Shift) & 0xFFFF);
    Quotient |= (UINT64)(Part / Divisor) << Shift;
    Remainder = Part % Divisor;
  }
  *Value = Quotient;
  return Remainder;
}

// A number: sign, zero padding or spaces to the width, digits.
VOID PutNumber(FORMAT_SINK *Sink, const FORMAT_FIELD *Field, UINT64 Magnitude, BOOLEAN Negative, UINT32 Base,
               BOOLEAN Upper) {
  const CHAR8 *Alphabet = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  CHAR8        Digits[20];
  UINTN        Length = 0;
  do {
    Digits[Length++] = Alphabet[DivideInPlace(&Magnitude, Base)];
  } while (Magnitude != 0);
  const UINTN Used = Length + (Negative ? 1 : 0);
  const UINTN Pad  = Field->Width > Used ? Field->Width - Used : 0;
  if (!Field->LeftAlign && !Field->ZeroPad) {
    PutRepeated(Sink, ' ', Pad);
  }
  if (Negative) {
    Sink->Put(Sink, '-');
  }
  if (!Field->LeftAlign && Field->ZeroPad) {
    PutRepeated(Sink, '0', Pad);
  }
  while (Length > 0) {
    Sink->Put(Sink, (UINT8)Digits[--Length]);
  }
  if (Field->LeftAlign) {
    PutRepeated(Sink, ' ', Pad);
  }
}

VOID PutSigned(FORMAT_SINK *Sink, const FORMAT_FIELD *Field, INT64 Value) {
  const BOOLEAN Negative = Value < 0;
  PutNumber(Sink, Field, Negative ? 0 - (UINT64)Value : (UINT64)Value, Negative, 10, FALSE);
}

// Narrow or wide units, padded with spaces to the width. Narrow bytes go to
// the sink unchanged (UTF-8 stays UTF-8; a wide sink widens each byte).
template <typename UNIT>
VOID PutUnits(FORMAT_SINK *Sink, const FORMAT_FIELD *Field, const UNIT *Units, UINTN Length) {
  const UINTN Pad = Field->Width > Length ? Field->Width - Length : 0;
  if (!Field->LeftAlign) {
    PutRepeated(Sink, ' ', Pad);
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Sink->Put(Sink, (UINT32)Units[Index]);
  }
  if (Field->LeftAlign) {
    PutRepeated(Sink, ' ', Pad);
  }
}

template <typename UNIT>
VOID PutString(FORMAT_SINK *Sink, const FORMAT_FIELD *Field, const UNIT *String) {
  static const UNIT Null[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
  if (String == nullptr) {
    String = Null;
  }
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  PutUnits(Sink, Field, String, Length);
}

}  // namespace

VOID FormatNarrow(FORMAT_SINK *Sink, const CHAR8 *Format, FORMAT_ARGUMENTS *Arguments) {
  while (*Format != 0) {
    if (*Format != '%') {
      Sink->Put(Sink, (UINT8)*Format++);
      continue;
    }
    const CHAR8 *Start = Format;
    FORMAT_FIELD  Field;
    Format = ParseField(Format + 1, &Field, Arguments);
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
      PutSigned(Sink, &Field, Value);
    } else if (Conversion == 'u' || Conversion == 'x' || Conversion == 'X') {
      UINT64 Value = SizeT ? va_arg(Arguments->Args, OrvaneLibC::size_t)
                     : Longs == 2 ? va_arg(Arguments->Args, unsigned long long)
                     : Longs == 1 ? va_arg(Arguments->Args, unsigned long)
                                  : va_arg(Arguments->Args, unsigned int);
      PutNumber(Sink, &Field, Value, FALSE, Conversion == 'u' ? 10 : 16, Conversion == 'X');
    } else if (Conversion == 's') {
      PutString(Sink, &Field, va_arg(Arguments->Args, const CHAR8 *));
    } else if (Conversion == 'c') {
      const UINT8 Character = (UINT8)va_arg(Arguments->Args, int);
      PutUnits(Sink, &Field, &Character, 1);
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
    FORMAT_FIELD   Field;
    Format = ParseField(Format + 1, &Field, Arguments);
    BOOLEAN Long = FALSE;  // l or L: a 64-bit value
    if (*Format == 'l' || *Format == 'L') {
      Long = TRUE;
      Format++;
    }
    const CHAR16 Conversion = *Format;
    if (Conversion == 'd') {
      PutSigned(Sink, &Field, Long ? va_arg(Arguments->Args, INT64) : va_arg(Arguments->Args, INT32));
    } else if (Conversion == 'u' || Conversion == 'x' || Conversion == 'X') {
      UINT64 Value = Long ? va_arg(Arguments->Args, UINT64) : va_arg(Arguments->Args, UINT32);
      // PrintLib's %X pads with zeros to the width, as if '0' were given.
      Field.ZeroPad = Field.ZeroPad || Conversion == 'X';
      PutNumber(Sink, &Field, Value, FALSE, Conversion == 'u' ? 10 : 16, Conversion == 'X');
    } else if (Conversion == 's') {
      PutString(Sink, &Field, va_arg(Arguments->Args, const CHAR16 *));
    } else if (Conversion == 'a') {
      PutString(Sink, &Field, va_arg(Arguments->Args, const CHAR8 *));
    } else if (Conversion == 'c') {
      const CHAR16 Character = (CHAR16)va_arg(Arguments->Args, int);
      PutUnits(Sink, &Field, &Character, 1);
    } else if (Conversion == 'r') {
      const EFI_STATUS Status = va_arg(Arguments->Args, EFI_STATUS);
      const CHAR8     *Name   = EfiStatusName(Status);
      if (Name != nullptr) {
        PutString(Sink, &Field, Name);
      } else {
        const FORMAT_FIELD Hex = {FALSE, TRUE, 8};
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
