// The console print facility: wide formats straight to gST->ConOut.
#include "LibCInternal.h"

namespace {

// Output gathers in a small buffer that goes to the console when full and
// at the end, so each call makes few OutputString calls and no large frame.
struct CONSOLE_SINK {
  FORMAT_SINK Sink;
  UINTN       Used;
  CHAR16      Buffer[128];
};

VOID FlushConsoleSink(CONSOLE_SINK *Self) {
  Self->Buffer[Self->Used] = 0;
  if (Self->Used > 0 && gST->ConOut != nullptr) {
    gST->ConOut->OutputString(gST->ConOut, Self->Buffer);
  }
  Self->Used = 0;
}

VOID PutToConsole(FORMAT_SINK *Sink, UINT32 Unit) {
  CONSOLE_SINK *Self = reinterpret_cast<CONSOLE_SINK *>(Sink);
  Self->Buffer[Self->Used++] = (CHAR16)Unit;
  Self->Sink.Count++;
  if (Self->Used == sizeof(Self->Buffer) / sizeof(Self->Buffer[0]) - 1) {
    FlushConsoleSink(Self);
  }
}

struct WIDE_BUFFER_SINK {
  FORMAT_SINK Sink;
  CHAR16     *Buffer;
  UINTN       Capacity;  // units, terminator included
};

// Stops storing one unit short of the capacity, keeping room for the terminator.
VOID PutToWideBuffer(FORMAT_SINK *Sink, UINT32 Unit) {
  WIDE_BUFFER_SINK *Self = reinterpret_cast<WIDE_BUFFER_SINK *>(Sink);
  if (Self->Sink.Count + 1 < Self->Capacity) {
    Self->Buffer[Self->Sink.Count++] = (CHAR16)Unit;
  }
}

}  // namespace

UINTN Print(const CHAR16 *Format, ...) {
  CONSOLE_SINK     Sink = {{PutToConsole, 0}, 0, {}};
  FORMAT_ARGUMENTS Arguments;
  va_start(Arguments.Args, Format);
  FormatWide(&Sink.Sink, Format, &Arguments);
  va_end(Arguments.Args);
  FlushConsoleSink(&Sink);
  return Sink.Sink.Count;
}

UINTN UnicodeSPrint(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  if (Buffer == nullptr || BufferSize < sizeof(CHAR16)) {
    return 0;
  }
  WIDE_BUFFER_SINK Sink = {{PutToWideBuffer, 0}, Buffer, BufferSize / sizeof(CHAR16)};
  FORMAT_ARGUMENTS Arguments;
  va_start(Arguments.Args, Format);
  FormatWide(&Sink.Sink, Format, &Arguments);
  va_end(Arguments.Args);
  Buffer[Sink.Sink.Count] = 0;
  return Sink.Sink.Count;
}
