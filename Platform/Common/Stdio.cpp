// Streams, the heap and formatted output. Files go through the shell
// protocol's file functions inside a shell, through the image's own volume
// outside one; the console streams through gST's text outputs.
#include "LibCInternal.h"
#include "Utf.h"

namespace OrvaneLibC {

typedef enum {
  StreamInput,   // standard input: nothing to read from the console here
  StreamOutput,  // gST->ConOut, flushed at each newline
  StreamError,   // gST->StdErr, flushed at each newline and after each call
  StreamFile     // a file, through its FILE_ACCESS
} STREAM_KIND;

// What a file stream needs of where its file lives.
struct FILE_ACCESS {
  EFI_STATUS (*GetSize)(FILE *Stream, UINT64 *Size);
  EFI_STATUS (*GetPosition)(FILE *Stream, UINT64 *Position);
  EFI_STATUS (*SetPosition)(FILE *Stream, UINT64 Position);
  EFI_STATUS (*Read)(FILE *Stream, UINTN *ReadSize, VOID *Buffer);
  EFI_STATUS (*Close)(FILE *Stream);
};

struct FILE {
  STREAM_KIND         Kind;
  const FILE_ACCESS  *Access;  // StreamFile
  EFI_SHELL_PROTOCOL *Shell;   // StreamFile inside a shell
  VOID               *Handle;  // StreamFile: the shell's file handle, or an EFI_FILE_PROTOCOL
  UINTN               Used;    // console streams: bytes waiting in Buffer
  CHAR8               Buffer[128];
};

namespace {

FILE StdInStream  = {StreamInput, nullptr, nullptr, nullptr, 0, {}};
FILE StdOutStream = {StreamOutput, nullptr, nullptr, nullptr, 0, {}};
FILE StdErrStream = {StreamError, nullptr, nullptr, nullptr, 0, {}};

const FILE_ACCESS kShellFiles = {
    [](FILE *Stream, UINT64 *Size) { return Stream->Shell->GetFileSize(Stream->Handle, Size); },
    [](FILE *Stream, UINT64 *Position) { return Stream->Shell->GetFilePosition(Stream->Handle, Position); },
    [](FILE *Stream, UINT64 Position) { return Stream->Shell->SetFilePosition(Stream->Handle, Position); },
    [](FILE *Stream, UINTN *ReadSize, VOID *Buffer) { return Stream->Shell->ReadFile(Stream->Handle, ReadSize, Buffer); },
    [](FILE *Stream) { return Stream->Shell->CloseFile(Stream->Handle); },
};

EFI_FILE_PROTOCOL *VolumeFile(FILE *Stream) { return static_cast<EFI_FILE_PROTOCOL *>(Stream->Handle); }

const FILE_ACCESS kVolumeFiles = {
    [](FILE *Stream, UINT64 *Size) {
      EFI_FILE_INFO *Info = VolumeFileInfo(VolumeFile(Stream));
      if (Info == nullptr) {
        return EFI_DEVICE_ERROR;
      }
      *Size = Info->FileSize;
      free(Info);
      return EFI_SUCCESS;
    },
    [](FILE *Stream, UINT64 *Position) { return VolumeFile(Stream)->GetPosition(VolumeFile(Stream), Position); },
    [](FILE *Stream, UINT64 Position) { return VolumeFile(Stream)->SetPosition(VolumeFile(Stream), Position); },
    [](FILE *Stream, UINTN *ReadSize, VOID *Buffer) { return VolumeFile(Stream)->Read(VolumeFile(Stream), ReadSize, Buffer); },
    [](FILE *Stream) { return VolumeFile(Stream)->Close(VolumeFile(Stream)); },
};

// A stream over a file that is open, or null (the file closed) when it is a
// directory, its information cannot be had or there is no memory.
FILE *FileStream(const FILE_ACCESS *Access, EFI_SHELL_PROTOCOL *Shell, VOID *Handle, BOOLEAN Directory) {
  FILE *Stream = Directory ? nullptr : static_cast<FILE *>(malloc(sizeof(FILE)));
  FILE  Closing = {StreamFile, Access, Shell, Handle, 0, {}};
  if (Stream == nullptr) {
    Access->Close(&Closing);
    return nullptr;
  }
  *Stream = Closing;
  return Stream;
}

// Inside a shell: the path as the shell resolves it (mapped names, its
// current folder).
FILE *OpenShellFile(const char *Path) {
  EFI_GUID            ShellGuid = EFI_SHELL_PROTOCOL_GUID;
  EFI_SHELL_PROTOCOL *Shell     = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&ShellGuid, nullptr, reinterpret_cast<VOID **>(&Shell)))) {
    return nullptr;
  }
  // Each UTF-8 byte gives at most one UCS-2 unit.
  UINTN Length = 0;
  while (Path[Length] != 0) {
    Length++;
  }
  if (Length > 0xFFFF) {
    return nullptr;
  }
  CHAR16 *WidePath = static_cast<CHAR16 *>(malloc((Length + 1) * sizeof(CHAR16)));
  if (WidePath == nullptr) {
    return nullptr;
  }
  UINTN       Consumed;
  const UINTN Units = Utf8ToUcs2(Path, Length, TRUE, WidePath, Length, &Consumed);
  for (UINTN Index = 0; Index < Units; Index++) {
    WidePath[Index] = WidePath[Index] == '/' ? u'\\' : WidePath[Index];
  }
  WidePath[Units] = 0;
  SHELL_FILE_HANDLE Handle = nullptr;
  EFI_STATUS        Status = Shell->OpenFileByName(WidePath, &Handle, EFI_FILE_MODE_READ);
  free(WidePath);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  // A directory opens like a file; reading it would give directory entries.
  EFI_FILE_INFO *Info      = Shell->GetFileInfo(Handle);
  const BOOLEAN  Directory = Info == nullptr || (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  if (Info != nullptr) {
    gBS->FreePool(Info);
  }
  return FileStream(&kShellFiles, Shell, Handle, Directory);
}

// Outside a shell: on the image's own volume, relative to its folder.
FILE *OpenVolumeFile(const char *Path) {
  CHAR16            *VolumePath = ImageRelativePath(Path);
  EFI_FILE_PROTOCOL *Root       = nullptr;
  EFI_FILE_PROTOCOL *File       = nullptr;
  EFI_STATUS         Status     = VolumePath == nullptr ? EFI_OUT_OF_RESOURCES : OpenImageVolume(&Root);
  if (!EFI_ERROR(Status)) {
    Status = Root->Open(Root, &File, VolumePath, EFI_FILE_MODE_READ, 0);
    Root->Close(Root);
  }
  free(VolumePath);
  if (EFI_ERROR(Status)) {
    return nullptr;
  }
  EFI_FILE_INFO *Info      = VolumeFileInfo(File);
  const BOOLEAN  Directory = Info == nullptr || (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  free(Info);
  return FileStream(&kVolumeFiles, nullptr, File, Directory);
}

// Writes the stream's buffer to its console, each "\n" as "\r\n". A UTF-8
// sequence cut off at the end stays in the buffer unless Final.
VOID FlushConsole(FILE *Stream, BOOLEAN Final) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = Stream->Kind == StreamOutput ? gST->ConOut : gST->StdErr;
  UINTN Start = 0;
  while (Start < Stream->Used) {
    UINTN End = Start;
    while (End < Stream->Used && Stream->Buffer[End] != '\n') {
      End++;
    }
    const BOOLEAN Newline = End < Stream->Used;
    CHAR16 Wide[sizeof(Stream->Buffer) + 3];
    UINTN  Consumed;
    UINTN  Units = Utf8ToUcs2(Stream->Buffer + Start, End - Start, Final || Newline, Wide,
                              sizeof(Stream->Buffer), &Consumed);
    if (Newline) {
      Wide[Units++] = '\r';
      Wide[Units++] = '\n';
      Consumed++;
    }
    Wide[Units] = 0;
    if (Console != nullptr && Units > 0) {
      Console->OutputString(Console, Wide);
    }
    Start += Consumed;
    if (!Newline) {
      break;
    }
  }
  // What is left is the start of a character that the next bytes complete.
  memmove(Stream->Buffer, Stream->Buffer + Start, Stream->Used - Start);
  Stream->Used -= Start;
}

struct STREAM_SINK {
  FORMAT_SINK Sink;
  FILE       *Stream;
};

VOID PutToStream(FORMAT_SINK *Sink, UINT32 Unit) {
  const CHAR8 Byte = (CHAR8)Unit;
  Sink->Count++;
  StreamWrite(reinterpret_cast<STREAM_SINK *>(Sink)->Stream, &Byte, 1);
}

int FormatToStream(FILE *Stream, const CHAR8 *Format, FORMAT_ARGUMENTS *Arguments) {
  if (Stream == nullptr || Stream->Kind == StreamInput || Stream->Kind == StreamFile) {
    return -1;  // files are opened for reading only
  }
  STREAM_SINK Sink = {{PutToStream, 0}, Stream};
  FormatNarrow(&Sink.Sink, Format, Arguments);
  if (Stream->Kind == StreamError) {
    fflush(Stream);
  }
  return (int)Sink.Sink.Count;
}

struct BUFFER_SINK {
  FORMAT_SINK Sink;
  CHAR8      *Buffer;
  size_t      Size;
};

VOID PutToBuffer(FORMAT_SINK *Sink, UINT32 Unit) {
  BUFFER_SINK *Self = reinterpret_cast<BUFFER_SINK *>(Sink);
  if (Self->Sink.Count + 1 < Self->Size) {
    Self->Buffer[Self->Sink.Count] = (CHAR8)Unit;
  }
  Self->Sink.Count++;
}

}  // namespace

FILE *const stdin  = &StdInStream;
FILE *const stdout = &StdOutStream;
FILE *const stderr = &StdErrStream;

VOID StreamWrite(FILE *Stream, const CHAR8 *Bytes, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Stream->Used == sizeof(Stream->Buffer)) {
      FlushConsole(Stream, FALSE);
    }
    Stream->Buffer[Stream->Used++] = Bytes[Index];
    if (Bytes[Index] == '\n') {
      FlushConsole(Stream, FALSE);
    }
  }
}

int fflush(FILE *Stream) {
  if (Stream == nullptr) {  // every stream with output waiting: the console ones
    fflush(stdout);
    return fflush(stderr);
  }
  if (Stream->Kind == StreamOutput || Stream->Kind == StreamError) {
    FlushConsole(Stream, TRUE);
  }
  return 0;
}

FILE *fopen(const char *Path, const char *Mode) {
  if (Path == nullptr || Mode == nullptr || Mode[0] != 'r' ||
      !(Mode[1] == 0 || (Mode[1] == 'b' && Mode[2] == 0))) {
    return nullptr;
  }
  return ShellArguments(nullptr, nullptr) ? OpenShellFile(Path) : OpenVolumeFile(Path);
}

int fseek(FILE *Stream, INT64 Offset, int Whence) {
  if (Stream == nullptr || Stream->Kind != StreamFile) {
    return -1;
  }
  UINT64     Base   = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Whence == SEEK_CUR) {
    Status = Stream->Access->GetPosition(Stream, &Base);
  } else if (Whence == SEEK_END) {
    Status = Stream->Access->GetSize(Stream, &Base);
  } else if (Whence != SEEK_SET) {
    return -1;
  }
  if (EFI_ERROR(Status)) {
    return -1;
  }
  // The new position must be neither before the start nor past 63 bits.
  const UINT64 Magnitude = Offset < 0 ? 0 - (UINT64)Offset : (UINT64)Offset;
  if (Offset < 0 ? Magnitude > Base : Base > 0x7FFFFFFFFFFFFFFFULL - Magnitude) {
    return -1;
  }
  const UINT64 Position = Offset < 0 ? Base - Magnitude : Base + Magnitude;
  return EFI_ERROR(Stream->Access->SetPosition(Stream, Position)) ? -1 : 0;
}

INT64 ftell(FILE *Stream) {
  UINT64 Position;
  if (Stream == nullptr || Stream->Kind != StreamFile ||
      EFI_ERROR(Stream->Access->GetPosition(Stream, &Position)) ||
      Position > 0x7FFFFFFFFFFFFFFFULL) {
    return -1;
  }
  return (INT64)Position;
}

size_t fread(VOID *Buffer, size_t Size, size_t Count, FILE *Stream) {
  if (Buffer == nullptr || Stream == nullptr || Stream->Kind != StreamFile || Size == 0 || Count == 0 ||
      Count > (size_t)-1 / Size) {
    return 0;
  }
  const UINTN Wanted = Size * Count;
  UINTN       Done   = 0;
  // The shell may hand back less than asked; keep going until the end of the file.
  while (Done < Wanted) {
    UINTN ReadSize = Wanted - Done;
    if (EFI_ERROR(Stream->Access->Read(Stream, &ReadSize, static_cast<UINT8 *>(Buffer) + Done)) ||
        ReadSize == 0 || ReadSize > Wanted - Done) {
      break;
    }
    Done += ReadSize;
  }
  return Done / Size;
}

int fclose(FILE *Stream) {
  if (Stream == nullptr) {
    return -1;
  }
  if (Stream->Kind != StreamFile) {
    return fflush(Stream);
  }
  const EFI_STATUS Status = Stream->Access->Close(Stream);
  free(Stream);
  return EFI_ERROR(Status) ? -1 : 0;
}

VOID *malloc(size_t Size) {
  VOID *Block = nullptr;
  if (Size == 0 || EFI_ERROR(gBS->AllocatePool(EfiLoaderData, Size, &Block))) {
    return nullptr;
  }
  return Block;
}

VOID free(VOID *Block) {
  if (Block != nullptr) {
    gBS->FreePool(Block);
  }
}

int printf(const char *Format, ...) {
  FORMAT_ARGUMENTS Arguments;
  va_start(Arguments.Args, Format);
  const int Count = FormatToStream(stdout, Format, &Arguments);
  va_end(Arguments.Args);
  return Count;
}

int fprintf(FILE *Stream, const char *Format, ...) {
  FORMAT_ARGUMENTS Arguments;
  va_start(Arguments.Args, Format);
  const int Count = FormatToStream(Stream, Format, &Arguments);
  va_end(Arguments.Args);
  return Count;
}

int vsnprintf(char *Buffer, size_t Size, const char *Format, va_list Args) {
  BUFFER_SINK      Sink = {{PutToBuffer, 0}, Buffer, Size};
  FORMAT_ARGUMENTS Arguments;
  va_copy(Arguments.Args, Args);
  FormatNarrow(&Sink.Sink, Format, &Arguments);
  va_end(Arguments.Args);
  if (Size > 0) {
    Buffer[Sink.Sink.Count < Size ? Sink.Sink.Count : Size - 1] = 0;
  }
  return (int)Sink.Sink.Count;
}

int snprintf(char *Buffer, size_t Size, const char *Format, ...) {
  va_list Args;
  va_start(Args, Format);
  const int Count = vsnprintf(Buffer, Size, Format, Args);
  va_end(Args);
  return Count;
}

}  // namespace OrvaneLibC
