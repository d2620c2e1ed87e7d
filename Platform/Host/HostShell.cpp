/*
 * Fakes the UEFI shell protocol over files held in memory, so code that calls the shell can run on
 * the host. HostShellInstall fills the protocol's slots; their functions get the current
 * firmware's HOST_SHELL from HostFirmwareCurrent. An opened file becomes a HOST_OPEN_FILE that
 * pairs a stored file with a read position, and its address is the handle the caller holds until
 * HostCloseFile. Names asked for and command lines are recorded, and fields of HOST_SHELL set
 * failures and short reads.
 */
#include "HostFirmware.h"

static std::u16string ResolvePath(const HOST_SHELL *Shell, const std::u16string &Path) {
  const std::u16string Upper = HostUpperCase(Path);
  if (Upper.find(u':') != std::u16string::npos) {
    return Upper;
  }
  const std::u16string Current = HostUpperCase(Shell->CurrentDirectory);
  if (!Upper.empty() && Upper[0] == u'\\') {
    return Current.substr(0, Current.find(u':') + 1) + Upper;
  }
  return Current + Upper;
}

// Looks the handle up by address before anything reads through it, so a null or already closed
// handle gives null instead of a stray access.
static HOST_OPEN_FILE *FindOpen(SHELL_FILE_HANDLE Handle) {
  HOST_SHELL *Shell = &HostFirmwareCurrent()->Shell;
  auto Found = Shell->Open.find(static_cast<HOST_OPEN_FILE *>(Handle));
  return Found == Shell->Open.end() ? nullptr : *Found;
}

static EFI_STATUS EFIAPI HostOpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode) {
  HOST_SHELL *Shell = &HostFirmwareCurrent()->Shell;
  if (FileName == nullptr || FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Recorded as the caller spelled it and before the lookup, so failed opens are listed too.
  Shell->Opened.push_back(FileName);
  auto Found = Shell->Files.find(ResolvePath(Shell, FileName));
  if (Found == Shell->Files.end()) {
    return EFI_NOT_FOUND;
  }
  if (OpenMode != EFI_FILE_MODE_READ) {
    return EFI_WRITE_PROTECTED;
  }
  // The handle points into the Files map, so the entry must stay there while the handle is open.
  HOST_OPEN_FILE *File = new HOST_OPEN_FILE{&Found->second, 0};
  Shell->Open.insert(File);
  *FileHandle = File;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostCloseFile(SHELL_FILE_HANDLE FileHandle) {
  HOST_OPEN_FILE *File = FindOpen(FileHandle);
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HostFirmwareCurrent()->Shell.Open.erase(File);
  delete File;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostReadFile(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer) {
  HOST_OPEN_FILE *File = FindOpen(FileHandle);
  if (File == nullptr || ReadSize == nullptr || File->File->Directory) {
    return EFI_INVALID_PARAMETER;
  }
  // A ReadLimit of 0 means no limit. With a limit of 512, a request for 2000 bytes is cut to 512,
  // and the caller must notice this from *ReadSize, since the status is still success.
  const UINTN Limit = HostFirmwareCurrent()->Shell.ReadLimit;
  *ReadSize = HostFileCopy(File->File, &File->Position, (Limit != 0 && Limit < *ReadSize) ? Limit : *ReadSize, Buffer);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostGetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 *Position) {
  HOST_OPEN_FILE *File = FindOpen(FileHandle);
  if (File == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (HostFirmwareCurrent()->Shell.FailPosition) {
    return EFI_DEVICE_ERROR;
  }
  *Position = File->Position;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostSetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 Position) {
  HOST_OPEN_FILE *File = FindOpen(FileHandle);
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  File->Position = Position == ~0ULL ? File->File->Size : Position;  // all ones: the end of the file
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostGetFileSize(SHELL_FILE_HANDLE FileHandle, UINT64 *Size) {
  HOST_OPEN_FILE *File = FindOpen(FileHandle);
  if (File == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Size = File->File->Size;
  return EFI_SUCCESS;
}

// A pool block, as the shell gives it: the caller frees it with FreePool.
static EFI_FILE_INFO *EFIAPI HostGetFileInfo(SHELL_FILE_HANDLE FileHandle) {
  HOST_OPEN_FILE *File = FindOpen(FileHandle);
  VOID           *Block = nullptr;
  // The handle is tested first, so a bad one allocates nothing.
  if (File == nullptr ||
      EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_FILE_INFO), &Block))) {
    return nullptr;
  }
  EFI_FILE_INFO *Info = static_cast<EFI_FILE_INFO *>(Block);
  HostFileDescribe(File->File, Info);
  return Info;
}

// Runs nothing: it records the command line and answers with the preset results. Unexpected
// arguments are counted, not refused.
static EFI_STATUS EFIAPI HostExecute(EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine, CHAR16 **Environment,
                                     EFI_STATUS *StatusCode) {
  HOST_SHELL *Shell = &HostFirmwareCurrent()->Shell;
  if (CommandLine == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Shell->Executed.push_back(CommandLine);
  if (ParentImageHandle == nullptr || *ParentImageHandle != gImageHandle || Environment != nullptr) {
    Shell->ExecuteUnexpectedArguments++;
  }
  // The command's own status is written only when the call itself did not fail, so ExecuteStatus
  // and ExecuteStatusCode can be set apart.
  if (!EFI_ERROR(Shell->ExecuteStatus) && StatusCode != nullptr) {
    *StatusCode = Shell->ExecuteStatusCode;
  }
  return Shell->ExecuteStatus;
}

VOID HostShellInstall(HOST_FIRMWARE *Firmware, const std::u16string &CurrentDirectory) {
  HOST_SHELL *Shell = &Firmware->Shell;
  Shell->CurrentDirectory         = CurrentDirectory;
  Shell->Protocol.Execute         = HostExecute;
  Shell->Protocol.GetDevicePathFromFilePath = HostGetDevicePathFromFilePath;
  Shell->Protocol.OpenFileByName  = HostOpenFileByName;
  Shell->Protocol.CloseFile       = HostCloseFile;
  Shell->Protocol.ReadFile        = HostReadFile;
  Shell->Protocol.GetFilePosition = HostGetFilePosition;
  Shell->Protocol.SetFilePosition = HostSetFilePosition;
  Shell->Protocol.GetFileSize     = HostGetFileSize;
  Shell->Protocol.GetFileInfo     = HostGetFileInfo;
  Shell->Protocol.MajorVersion    = 2;
  const EFI_GUID Guid = EFI_SHELL_PROTOCOL_GUID;
  // The shell's address serves as the handle here, while the parameters go on gImageHandle.
  HostFirmwareAddProtocol(Firmware, Shell, Guid, &Shell->Protocol);
}

HOST_FILE *HostShellAddFile(HOST_FIRMWARE *Firmware, const std::u16string &Path, const std::vector<UINT8> &Data) {
  return HostFileStore(&Firmware->Shell.Files, Path, Data);
}

// The strings are stored first because Argv points into them; changing Arguments later would leave
// those pointers stale. gImageHandle must already be set.
VOID HostShellSetArguments(HOST_FIRMWARE *Firmware, const std::vector<std::u16string> &Arguments) {
  HOST_SHELL_PARAMETERS *Parameters = &Firmware->Parameters;
  Parameters->Arguments = Arguments;
  Parameters->Argv.clear();
  for (std::u16string &Argument : Parameters->Arguments) {
    Parameters->Argv.push_back(&Argument[0]);
  }
  Parameters->Protocol.Argv = Parameters->Argv.data();
  Parameters->Protocol.Argc = Parameters->Argv.size();
  const EFI_GUID Guid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
  HostFirmwareAddProtocol(Firmware, gImageHandle, Guid, &Parameters->Protocol);
}
