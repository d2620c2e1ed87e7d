// ExecuteCaller.efi COMMAND [ARGUMENTS...]: runs the command line through the
// shell protocol's Execute, as a boot manager or another application starts
// a program, and prints the status the command ended with in full, error bit
// included (the shell's %lasterror% leaves that bit out). A test tool.
#include "LibC.h"
#include "Utf.h"

namespace {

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

// The arguments after the caller's own name, one blank apart, in UTF-8 in
// Line (null: only measure); one that is empty or holds a blank goes in
// double quotes, so the command sees the arguments this caller was given.
// Returns the bytes, the terminator not counted.
UINTN JoinArguments(int Argc, char *Argv[], char *Line) {
  UINTN Length = 0;
  for (int Index = 1; Index < Argc; Index++) {
    const BOOLEAN Quoted = NeedsQuotes(Argv[Index]);
    const char   *Parts[] = {Index > 1 ? " " : "", Quoted ? "\"" : "", Argv[Index], Quoted ? "\"" : ""};
    for (const char *Part : Parts) {
      for (; *Part != '\0'; Part++, Length++) {
        if (Line != nullptr) {
          Line[Length] = *Part;
        }
      }
    }
  }
  if (Line != nullptr) {
    Line[Length] = '\0';
  }
  return Length;
}

}  // namespace

int main(int argc, char *argv[]) {
  using namespace OrvaneLibC;
  if (argc < 2) {
    printf("Usage: ExecuteCaller.efi COMMAND [ARGUMENTS...]\n");
    return (int)EFI_INVALID_PARAMETER;
  }
  EFI_GUID            ShellGuid = EFI_SHELL_PROTOCOL_GUID;
  EFI_SHELL_PROTOCOL *Shell     = nullptr;
  EFI_STATUS          Status    = gBS->LocateProtocol(&ShellGuid, nullptr, (VOID **)&Shell);
  if (EFI_ERROR(Status)) {
    Print(u"Loading Shell_Protocol error! [%r]\n", Status);
    return (int)Status;
  }
  // Every argument fits in 0xFFFF of them, each well under 2 GiB: the sum
  // stays in range. UTF-8 takes at least as many bytes as UCS-2 code units.
  const UINTN Length = JoinArguments(argc, argv, nullptr);
  char       *Line   = static_cast<char *>(malloc(Length + 1));
  CHAR16     *Wide   = static_cast<CHAR16 *>(malloc((Length + 1) * sizeof(CHAR16)));
  if (Line == nullptr || Wide == nullptr) {
    free(Line);
    free(Wide);
    printf("Memory allocate error\n");
    return (int)EFI_OUT_OF_RESOURCES;
  }
  JoinArguments(argc, argv, Line);
  UINTN Consumed = 0;
  Wide[Utf8ToUcs2(Line, Length, TRUE, Wide, Length, &Consumed)] = 0;
  free(Line);

  EFI_STATUS StatusCode = EFI_SUCCESS;
  Status                = Shell->Execute(&gImageHandle, Wide, nullptr, &StatusCode);
  free(Wide);
  if (EFI_ERROR(Status)) {
    Print(u"Execute error! [%r]\n", Status);
    return (int)Status;
  }
  printf("StatusCode 0x%016llX\n", (unsigned long long)StatusCode);
  return 0;
}
