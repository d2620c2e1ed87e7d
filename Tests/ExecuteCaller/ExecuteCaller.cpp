// A test tool that starts a program the way other callers do and prints the
// status it ended with in full, error bit included (the shell's %lasterror%
// leaves that bit out):
//   ExecuteCaller.efi COMMAND [ARGUMENTS...]
//     through the shell protocol's Execute, and prints its StatusCode;
//   ExecuteCaller.efi -start IMAGE [ARGUMENTS...]
//     as a boot manager or another application does: LoadImage, the shell
//     parameters protocol (IMAGE ARGUMENTS) on the new handle as the shell
//     puts it there, StartImage; prints the status StartImage gave.
//   ExecuteCaller.efi -sse-off (COMMAND | -start IMAGE) [ARGUMENTS...]
//     either, with SSE off while the program translates its picture
//     (SseOffWindow.h; x86 firmware images only); says before the status whether
//     it stayed off.
#include "Boot.h"
#include "LibC.h"
#include "Utf.h"
// The SSE-off window needs ring 0 and x86's CR4: the x86 firmware images only.
#if ORVANE_FIRMWARE_IMAGE && (defined(__x86_64__) || defined(__i386__))
#define ORVANE_SSE_OFF_WINDOW 1
#include "SseOffWindow.h"
#else
#define ORVANE_SSE_OFF_WINDOW 0
#endif

namespace {

UINTN Length(const char *Text) {
  UINTN Count = 0;
  while (Text[Count] != '\0') {
    Count++;
  }
  return Count;
}

BOOLEAN SameText(const char *A, const char *B) {
  for (; *A != '\0' && *A == *B; A++, B++) {
  }
  return *A == *B;
}

// A pool copy of Text in UCS-2 (UTF-8 takes at least as many bytes as UCS-2
// takes code units); null without memory.
CHAR16 *Wide(const char *Text) {
  const UINTN Bytes = Length(Text);
  CHAR16     *Copy  = static_cast<CHAR16 *>(OrvaneLibC::malloc((Bytes + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    UINTN Consumed = 0;
    Copy[Utf8ToUcs2(Text, Bytes, TRUE, Copy, Bytes, &Consumed)] = 0;
  }
  return Copy;
}

BOOLEAN NeedsQuotes(const char *Argument) {
  if (*Argument == '\0') {
    return TRUE;
  }
  for (; *Argument != '\0'; Argument++) {
    if (*Argument == ' ') {
      return TRUE;
    }
  }
  return FALSE;
}

// The arguments one blank apart in Line (null: only measure); one that is
// empty or holds a blank goes in double quotes, so the command sees the
// arguments this caller was given. Returns the bytes, terminator not counted.
UINTN JoinArguments(int Argc, char *Argv[], char *Line) {
  UINTN Count = 0;
  for (int Index = 0; Index < Argc; Index++) {
    const BOOLEAN Quoted  = NeedsQuotes(Argv[Index]);
    const char   *Parts[] = {Index > 0 ? " " : "", Quoted ? "\"" : "", Argv[Index], Quoted ? "\"" : ""};
    for (const char *Part : Parts) {
      for (; *Part != '\0'; Part++, Count++) {
        if (Line != nullptr) {
          Line[Count] = *Part;
        }
      }
    }
  }
  if (Line != nullptr) {
    Line[Count] = '\0';
  }
  return Count;
}

EFI_STATUS OutOfMemory() {
  OrvaneLibC::printf("Memory allocate error\n");
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS ThroughExecute(EFI_SHELL_PROTOCOL *Shell, int Argc, char *Argv[], EFI_STATUS *StatusCode) {
  using namespace OrvaneLibC;
  // At most 0xFFFF arguments (start-up's limit), each well under 2 GiB.
  char *Line = static_cast<char *>(malloc(JoinArguments(Argc, Argv, nullptr) + 1));
  if (Line == nullptr) {
    return OutOfMemory();
  }
  JoinArguments(Argc, Argv, Line);
  CHAR16 *CommandLine = Wide(Line);
  free(Line);
  if (CommandLine == nullptr) {
    return OutOfMemory();
  }
  const EFI_STATUS Status = Shell->Execute(&gImageHandle, CommandLine, nullptr, StatusCode);
  free(CommandLine);
  if (EFI_ERROR(Status)) {
    Print(u"Execute error! [%r]\n", Status);
  }
  return Status;
}

EFI_STATUS ThroughStartImage(EFI_SHELL_PROTOCOL *Shell, int Argc, char *Argv[], EFI_STATUS *StatusCode) {
  using namespace OrvaneLibC;
  CHAR16 **WideArgv = static_cast<CHAR16 **>(malloc((UINTN)Argc * sizeof(CHAR16 *)));
  if (WideArgv == nullptr) {
    return OutOfMemory();
  }
  int Converted = 0;
  while (Converted < Argc && (WideArgv[Converted] = Wide(Argv[Converted])) != nullptr) {
    Converted++;
  }
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Converted < Argc) {
    OutOfMemory();
  } else {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = Shell->GetDevicePathFromFilePath(WideArgv[0]);
    EFI_HANDLE                Image      = nullptr;
    Status = DevicePath == nullptr ? EFI_NOT_FOUND : gBS->LoadImage(FALSE, gImageHandle, DevicePath, nullptr, 0, &Image);
    if (DevicePath != nullptr) {
      gBS->FreePool(DevicePath);
    }
    if (EFI_ERROR(Status)) {
      Print(u"LoadImage error! [%r]\n", Status);
    } else {
      // The standard handles are this caller's own, as the shell would hand them on.
      EFI_GUID                       ParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
      EFI_SHELL_PARAMETERS_PROTOCOL  Parameters     = {WideArgv, (UINTN)Argc, nullptr, nullptr, nullptr};
      EFI_SHELL_PARAMETERS_PROTOCOL *Own            = nullptr;
      if (!EFI_ERROR(gBS->OpenProtocol(gImageHandle, &ParametersGuid, (VOID **)&Own, gImageHandle, nullptr,
                                       EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
        Parameters.StdIn  = Own->StdIn;
        Parameters.StdOut = Own->StdOut;
        Parameters.StdErr = Own->StdErr;
      }
      Status = gBS->InstallProtocolInterface(&Image, &ParametersGuid, EFI_NATIVE_INTERFACE, &Parameters);
      if (EFI_ERROR(Status)) {
        Print(u"InstallProtocolInterface error! [%r]\n", Status);
        gBS->UnloadImage(Image);
      } else {
        *StatusCode = gBS->StartImage(Image, nullptr, nullptr);
        // The ended application is unloaded; its handle lasts while this is on it.
        gBS->UninstallProtocolInterface(Image, &ParametersGuid, &Parameters);
      }
    }
  }
  for (int Index = 0; Index < Converted; Index++) {
    free(WideArgv[Index]);
  }
  free(WideArgv);
  return Status;
}

}  // namespace

// A shell tool: outside a shell there is nothing to run a command with.
EFI_STATUS BootMain(int, char *[]) { return EFI_UNSUPPORTED; }

int main(int argc, char *argv[]) {
  const BOOLEAN SseOff = argc > 1 && SameText(argv[1], "-sse-off");
  const BOOLEAN Start  = argc > 1 + SseOff && SameText(argv[1 + SseOff], "-start");
  const int     First  = 1 + SseOff + Start;
  if (argc <= First) {
    OrvaneLibC::printf("Usage: ExecuteCaller.efi [-sse-off] COMMAND [ARGUMENTS...]\n"
                       "       ExecuteCaller.efi [-sse-off] -start IMAGE [ARGUMENTS...]\n");
    return (int)EFI_INVALID_PARAMETER;
  }
#if !ORVANE_SSE_OFF_WINDOW
  if (SseOff) {
    OrvaneLibC::printf("-sse-off runs in the x86 firmware images only\n");
    return (int)EFI_UNSUPPORTED;
  }
#endif
  EFI_GUID            ShellGuid = EFI_SHELL_PROTOCOL_GUID;
  EFI_SHELL_PROTOCOL *Shell     = nullptr;
  EFI_STATUS          Status    = gBS->LocateProtocol(&ShellGuid, nullptr, (VOID **)&Shell);
  if (EFI_ERROR(Status)) {
    Print(u"Loading Shell_Protocol error! [%r]\n", Status);
    return (int)Status;
  }
  EFI_STATUS StatusCode = EFI_SUCCESS;
#if ORVANE_SSE_OFF_WINDOW
  if (SseOff) {
    OpenSseOffWindowAtTranslation();
  }
#endif
  Status = (Start ? ThroughStartImage : ThroughExecute)(Shell, argc - First, argv + First, &StatusCode);
#if ORVANE_SSE_OFF_WINDOW
  if (SseOff) {
    // Short: the line must stay left of a picture drawn at column 320.
    static const char *const kSaid[] = {
        "SSE window: never opened",         // SseOffWindowNeverOpened
        "SSE window: no Blt closed it",     // SseOffWindowNotClosed
        "SSE window: off until Blt",        // SseOffWindowHeld
        "SSE window: on again before Blt",  // SseOffWindowBroken
    };
    OrvaneLibC::printf("%s\n", kSaid[CloseSseOffWindow()]);
  }
#endif
  if (EFI_ERROR(Status)) {
    return (int)Status;
  }
  OrvaneLibC::printf("StatusCode 0x%0*llX\n", (int)(2 * sizeof(StatusCode)), (unsigned long long)StatusCode);
  return 0;
}
