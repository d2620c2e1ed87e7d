// The small C library the application is written against, and the
// firmware's console print facility (Print). The same code runs in the
// firmware image and in host builds, where the stand-in firmware fills gST
// and gBS: everything goes through those tables.
//
// The C functions live in namespace OrvaneLibC so that host builds can link
// them beside the host's own C library (GoogleTest prints with it).
#ifndef ORVANE_LIBC_H_
#define ORVANE_LIBC_H_

#include <stdarg.h>

#include "Uefi.h"

// SEEK_* keep the host C library's values, so either definition may come first.
#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

namespace OrvaneLibC {

typedef __SIZE_TYPE__ size_t;

// A stream: a shell file opened by fopen, or one of the console streams.
struct FILE;

extern FILE *const stdin;
extern FILE *const stdout;  // line-buffered on the console, "\n" written as "\r\n"
extern FILE *const stderr;  // on the console's error output, flushed after every call

// Mode "r" or "rb" (reading is all the layer offers); the path is UTF-8, with
// "\" or "/" between names. Inside a shell (its protocols on the image
// handle) it is the shell's: a mapped name such as fs0:\pics\a.bmp, from the
// current volume's root, or relative to the current directory. Outside one it
// is on the volume the image was loaded from: from its root with a leading
// "\", else relative to the image's folder, ".." as in the shell. Null when
// the file cannot be opened or is a directory.
FILE  *fopen(const char *Path, const char *Mode);
// Offsets and positions are 64-bit on both targets (long is 32-bit in the
// firmware's ABI), so a file of 4 GiB or more reports its real length.
int    fseek(FILE *Stream, INT64 Offset, int Whence);
INT64  ftell(FILE *Stream);  // -1 when the position cannot be had
size_t fread(VOID *Buffer, size_t Size, size_t Count, FILE *Stream);
int    fclose(FILE *Stream);
int    fflush(FILE *Stream);  // null: standard output and error

// Over the pool (loader data). malloc(0) gives no block.
VOID *malloc(size_t Size);
VOID  free(VOID *Block);

// %d %i %u %x %X %s %c %%, flags '-' and '0', a width (digits or '*'),
// length modifiers l, ll and z. %s takes UTF-8.
#define ORVANE_PRINTF_FORMAT(F, A) __attribute__((format(printf, F, A)))
int printf(const char *Format, ...) ORVANE_PRINTF_FORMAT(1, 2);
int fprintf(FILE *Stream, const char *Format, ...) ORVANE_PRINTF_FORMAT(2, 3);
int snprintf(char *Buffer, size_t Size, const char *Format, ...) ORVANE_PRINTF_FORMAT(3, 4);
int vsnprintf(char *Buffer, size_t Size, const char *Format, va_list Args);

VOID *memcpy(VOID *Destination, const VOID *Source, size_t Count);
VOID *memmove(VOID *Destination, const VOID *Source, size_t Count);
VOID *memset(VOID *Destination, int Value, size_t Count);
int   memcmp(const VOID *A, const VOID *B, size_t Count);

}  // namespace OrvaneLibC

// The console print facility: a wide format with %s (wide), %a (narrow),
// %c (wide character), %d %u %x %X (32-bit; 64-bit with l), %r (a status by
// its UEFI name), %%, flags '-' and '0', a width. Each "\n" goes out as "\r\n".
// Returns the number of characters written.
UINTN Print(const CHAR16 *Format, ...);
// The same formatting into Buffer (BufferSize bytes), always terminated.
// Returns the characters stored, the terminator not counted.
UINTN UnicodeSPrint(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...);

// The start-up code calls the application's main under this name: C++
// forbids calling main, and host tests link it beside their own main.
#define main OrvaneMain
int main(int argc, char *argv[]);

// Start-up: takes the arguments from the shell on gImageHandle (the shell
// parameters protocol, else the older shell interface), converts them to
// UTF-8, calls main, flushes the streams, releases the arguments and turns
// main's result into the image's status: widened with its sign, 1 becoming
// EFI_ABORTED. Outside a shell it takes the words of the loaded image's load
// options instead and calls BootMain (Boot.h), whose status it returns.
// gST, gBS and gImageHandle must be set.
EFI_STATUS OrvaneStart(VOID);

#endif  // ORVANE_LIBC_H_
