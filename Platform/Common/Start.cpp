// Start-up: from the shell's UCS-2 arguments to main and back to a status.
#include "LibC.h"
#include "Utf.h"

namespace {

// The shell's arguments on the image handle: the shell parameters protocol,
// else the older shell interface. FALSE outside a shell.
BOOLEAN ShellArguments(CHAR16 ***Argv, UINTN *Argc) {
  EFI_GUID ParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
  EFI_GUID InterfaceGuid  = SHELL_INTERFACE_PROTOCOL_GUID;
  VOID    *Interface      = nullptr;
  if (!EFI_ERROR(gBS->OpenProtocol(gImageHandle, &ParametersGuid, &Interface, gImageHandle, nullptr,
                                   EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    *Argv = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Interface)->Argv;
    *Argc = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Interface)->Argc;
    return TRUE;
  }
  if (!EFI_ERROR(gBS->OpenProtocol(gImageHandle, &InterfaceGuid, &Interface, gImageHandle, nullptr,
                                   EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    *Argv = static_cast<EFI_SHELL_INTERFACE *>(Interface)->Argv;
    *Argc = static_cast<EFI_SHELL_INTERFACE *>(Interface)->Argc;
    return TRUE;
  }
  return FALSE;
}

// main's result as the image's status. main returns a status's low 32 bits,
// so a failure would come back without its error bit and read as a warning
// (3 is EFI_WARN_WRITE_FAILURE) to a caller testing it with EFI_ERROR: every
// non-zero result leaves as an error. A negative result keeps its
// sign-widened value, which is one already; 1 is EFI_ABORTED.
EFI_STATUS ImageStatus(int Result) {
  if (Result == 0) {
    return EFI_SUCCESS;
  }
  if (Result == 1) {
    return EFI_ABORTED;
  }
  if (Result < 0) {
    return (EFI_STATUS)(INTN)Result;
  }
  return ENCODE_ERROR((UINT32)Result);
}

}  // namespace

EFI_STATUS OrvaneStart(VOID) {
  using namespace OrvaneLibC;
  CHAR16 **WideArgv = nullptr;
  UINTN    Argc     = 0;
  if (!ShellArguments(&WideArgv, &Argc)) {
    return EFI_UNSUPPORTED;
  }
  if (Argc > 0xFFFF) {  // keeps (Argc + 1) * sizeof(char *) and main's int argc in range
    return EFI_INVALID_PARAMETER;
  }
  char **Argv = static_cast<char **>(malloc((Argc + 1) * sizeof(char *)));
  if (Argv == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Converted = 0;
  for (; Converted < Argc; Converted++) {
    Argv[Converted] = static_cast<char *>(malloc(Ucs2ToUtf8(WideArgv[Converted], nullptr) + 1));
    if (Argv[Converted] == nullptr) {
      break;
    }
    Ucs2ToUtf8(WideArgv[Converted], Argv[Converted]);
  }
  Argv[Converted] = nullptr;
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Converted == Argc) {
    Status = ImageStatus(OrvaneMain((int)Argc, Argv));
  }
  fflush(nullptr);
  for (UINTN Index = 0; Index < Converted; Index++) {
    free(Argv[Index]);
  }
  free(Argv);
  return Status;
}
