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

// The shell's arguments on the image handle: the shell parameters protocol,
// else the older shell interface. FALSE outside a shell. Either pointer may
// be null when only the answer is wanted.
BOOLEAN ShellArguments(CHAR16 ***Argv, UINTN *Argc);

// Outside a shell (VolumeFiles.cpp). The image's own file path from its
// loaded image's FilePath, "\" between names and one in front; a pool block
// the caller frees, null when the path holds no file name, is longer than
// 65535 units, or without memory.
CHAR16 *ImageFilePath(VOID);
// Path (UTF-8) as a path from the root of the image's volume: relative to the
// image's folder unless it starts with "\" or "/", both separators, "." and
// ".." taken out (".." at the root stays there). A pool block, null when Path
// is too long or without memory.
CHAR16 *ImageRelativePath(const CHAR8 *Path);
// The loaded image protocol on Handle (an image's handle), null when it has none.
EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_HANDLE Handle);
// The root folder of the volume the image was loaded from.
EFI_STATUS OpenImageVolume(EFI_FILE_PROTOCOL **Root);
// The file's information (a pool block the caller frees), null when it cannot be had.
EFI_FILE_INFO *VolumeFileInfo(EFI_FILE_PROTOCOL *File);

// Whether A and B are the same text, ASCII letters of either case alike.
BOOLEAN SameNameIgnoringCase(const CHAR16 *A, const CHAR16 *B);

namespace OrvaneLibC {
// Writes Count bytes of UTF-8 to Stream (buffered as the stream says).
VOID StreamWrite(FILE *Stream, const CHAR8 *Bytes, UINTN Count);
}  // namespace OrvaneLibC

#endif  // ORVANE_LIBC_INTERNAL_H_
