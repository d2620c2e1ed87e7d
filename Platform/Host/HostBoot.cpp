// The stand-in firmware's side of a start without a shell: the loaded
// image's options and path, its volume, keys, timers and the watchdog.
#include "HostFirmware.h"

// Goes through gBS on each call, so the services below work only between HostFirmwareInstall and
// HostFirmwareUninstall.
static HOST_BOOT *Boot(VOID) { return &HostFirmwareCurrent()->Boot; }

// A file of the volume: the root when File is null.
typedef struct {
  EFI_FILE_PROTOCOL Protocol;  // first: This leads back here
  HOST_FILE        *File;
  UINT64            Position;
} HOST_VOLUME_FILE;

// The set lookup comes before the cast, so a closed or foreign pointer is refused without being
// read. The cast itself holds because Protocol is the first member.
static HOST_VOLUME_FILE *FindOpen(EFI_FILE_PROTOCOL *This) {
  return Boot()->Open.count(This) == 1 ? reinterpret_cast<HOST_VOLUME_FILE *>(This) : nullptr;
}

// Only names from the root, "\" between them, no "." or ".." and no empty
// name, as the code under test must hand them over: a file system that
// resolved them itself would hide a fault.
static BOOLEAN PlainPath(const std::u16string &Path) {
  // A relative name is refused here too, since a path has to start at the root.
  if (Path.empty() || Path[0] != u'\\') {
    return FALSE;
  }
  size_t Start = 1;
  // The root "\" alone skips the loop and passes. Start may equal the size so that a trailing
  // separator is caught: "\EFI\" reaches Start 5, finds an empty name and fails. "\EFI\A.BMP"
  // checks "EFI" from 1, then "A.BMP" from 5, and passes.
  while (Start <= Path.size() && Path.size() > 1) {
    const size_t       End  = Path.find(u'\\', Start);
    const std::u16string Name = Path.substr(Start, End == std::u16string::npos ? std::u16string::npos : End - Start);
    if (Name.empty() || Name == u"." || Name == u".." || Name.find(u'/') != std::u16string::npos) {
      return FALSE;
    }
    if (End == std::u16string::npos) {
      break;
    }
    Start = End + 1;
  }
  return TRUE;
}

static EFI_STATUS EFIAPI HostFileClose(EFI_FILE_PROTOCOL *This) {
  HOST_VOLUME_FILE *File = FindOpen(This);
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The pointer leaves Open before the delete; otherwise HostBootUninstall would delete it again.
  Boot()->Open.erase(This);
  delete File;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostFileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  HOST_VOLUME_FILE *File = FindOpen(This);
  // The root has no HOST_FILE, so reading it fails just as reading a directory does. At the end of
  // a file a read still succeeds, with *BufferSize 0: five stored bytes read through a four-byte
  // buffer give 4, 1, then 0.
  if (File == nullptr || File->File == nullptr || File->File->Directory || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BufferSize = HostFileCopy(File->File, &File->Position, *BufferSize, Buffer);
  return EFI_SUCCESS;
}

// Works on the root as well, where the position stays 0 because HostFileSetPosition refuses it.
static EFI_STATUS EFIAPI HostFileGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  HOST_VOLUME_FILE *File = FindOpen(This);
  if (File == nullptr || Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Position = File->Position;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostFileSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  HOST_VOLUME_FILE *File = FindOpen(This);
  if (File == nullptr || File->File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The end is the reported Size, which may lie beyond the bytes in Data. A position past the end
  // is accepted, and the next read then gives 0 bytes.
  File->Position = Position == ~0ULL ? File->File->Size : Position;  // all ones: the end of the file
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostFileGetInfo(EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer) {
  HOST_VOLUME_FILE *File     = FindOpen(This);
  const EFI_GUID    InfoGuid = EFI_FILE_INFO_ID;
  if (File == nullptr || Type == nullptr || BufferSize == nullptr || !HostSameGuid(*Type, InfoGuid)) {
    return EFI_INVALID_PARAMETER;
  }
  // Too small a buffer gets the needed size back, so a caller can ask with size 0, allocate and
  // call again. Buffer is not touched on that path and may be null.
  if (*BufferSize < sizeof(EFI_FILE_INFO)) {
    *BufferSize = sizeof(EFI_FILE_INFO);
    return EFI_BUFFER_TOO_SMALL;
  }
  // A null File passes through on purpose: HostFileDescribe reports it as the root directory.
  HostFileDescribe(File->File, static_cast<EFI_FILE_INFO *>(Buffer));
  *BufferSize = sizeof(EFI_FILE_INFO);
  return EFI_SUCCESS;
}

// Declared ahead because NewFile stores this function and the function itself calls NewFile.
static EFI_STATUS EFIAPI HostFileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                      UINT64 OpenMode, UINT64);

static EFI_FILE_PROTOCOL *NewFile(HOST_FILE *Data) {
  // The braces zero the whole structure: Position starts at 0 and protocol functions not set below
  // stay null. Open tracks the new object until HostFileClose or HostBootUninstall deletes it;
  // Data stays owned by the Files map.
  HOST_VOLUME_FILE *File = new HOST_VOLUME_FILE{};
  File->Protocol.Open        = HostFileOpen;
  File->Protocol.Close       = HostFileClose;
  File->Protocol.Read        = HostFileRead;
  File->Protocol.GetPosition = HostFileGetPosition;
  File->Protocol.SetPosition = HostFileSetPosition;
  File->Protocol.GetInfo     = HostFileGetInfo;
  File->File                 = Data;
  Boot()->Open.insert(&File->Protocol);
  return &File->Protocol;
}

static EFI_STATUS EFIAPI HostFileOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                                      UINT64 OpenMode, UINT64) {
  HOST_VOLUME_FILE *From = FindOpen(This);
  if (From == nullptr || NewHandle == nullptr || FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Recorded before the path is judged, so tests also see the names that are refused below.
  Boot()->Opened.push_back(FileName);
  // Only a root handle opens by name; a handle on a file or directory finds nothing.
  if (From->File != nullptr || !PlainPath(FileName)) {
    return EFI_NOT_FOUND;
  }
  // Tested before the lookup, so asking to write gives EFI_WRITE_PROTECTED even for a file that
  // does not exist.
  if (OpenMode != EFI_FILE_MODE_READ) {
    return EFI_WRITE_PROTECTED;
  }
  if (std::u16string(FileName) == u"\\") {
    *NewHandle = NewFile(nullptr);
    return EFI_SUCCESS;
  }
  // Keys are stored in upper case, so the name is folded the same way before the search. The
  // handle keeps the address of the map's entry, which std::map leaves in place when other files
  // are added.
  auto Found = Boot()->Files.find(HostUpperCase(FileName));
  if (Found == Boot()->Files.end()) {
    return EFI_NOT_FOUND;
  }
  *NewHandle = NewFile(&Found->second);
  return EFI_SUCCESS;
}

// Each call makes a separate root handle that the caller has to close.
static EFI_STATUS EFIAPI HostOpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *, EFI_FILE_PROTOCOL **Root) {
  if (Root == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Root = NewFile(nullptr);
  return EFI_SUCCESS;
}

// Asks through the table, so the answer matches OpenProtocol's, with null in *Interface when the
// handle lacks the protocol.
static EFI_STATUS EFIAPI HostHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  return gBS->OpenProtocol(Handle, Protocol, Interface, gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

// Counts the call only; waiting keys stay queued, so a test can queue them before the code under
// test resets the console.
static EFI_STATUS EFIAPI HostInputReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN) {
  Boot()->KeyResets++;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An empty queue leaves *Key untouched and does not count in KeysRead.
  if (Boot()->Keys.empty()) {
    return EFI_NOT_READY;
  }
  *Key = Boot()->Keys.front();
  Boot()->Keys.pop_front();
  Boot()->KeysRead++;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostCreateEvent(UINT32 Type, EFI_TPL, EFI_EVENT_NOTIFY Notify, VOID *, EFI_EVENT *Event) {
  // Only plain timer events are supported; one with a notify function is refused because nothing
  // here would ever call it.
  if (Type != EVT_TIMER || Notify != nullptr || Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The byte exists for its address, which serves as the event handle. A deque keeps the addresses
  // of its elements when it grows at the end; a vector would move them and break earlier handles.
  Boot()->Events.push_back(0);
  *Event = &Boot()->Events.back();
  Boot()->Timers[*Event] = 0;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostSetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  auto Found = Boot()->Timers.find(Event);
  // Only a relative delay on a live timer is taken; periodic timers and cancelling are refused.
  // The delay is just stored, for HostWaitForEvent to record.
  if (Found == Boot()->Timers.end() || Type != TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  Found->second = TriggerTime;
  return EFI_SUCCESS;
}

// A waiting key ends the wait at once; otherwise the timer does.
static EFI_STATUS EFIAPI HostWaitForEvent(UINTN Count, EFI_EVENT *Events, UINTN *Index) {
  HOST_BOOT *State = Boot();
  if (Count == 0 || Events == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Keys get a pass of their own, so a waiting key wins wherever it stands in the array. With
  // {timer, key} and a timer of 10000000, a waiting key gives Index 1 and records 0; without one,
  // Index is 0 and 10000000 is recorded. The key stays queued for HostReadKeyStroke.
  for (UINTN Which = 0; Which < Count; Which++) {
    if (Events[Which] == State->ConIn.WaitForKey && !State->Keys.empty()) {
      State->Waits.push_back(0);
      *Index = Which;
      return EFI_SUCCESS;
    }
  }
  // No time passes: the first timer listed ends the wait, even if a later one is shorter.
  for (UINTN Which = 0; Which < Count; Which++) {
    auto Found = State->Timers.find(Events[Which]);
    if (Found != State->Timers.end()) {
      State->Waits.push_back(Found->second);
      *Index = Which;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;  // nothing would ever end it
}

static EFI_STATUS EFIAPI HostCloseEvent(EFI_EVENT Event) {
  // The byte in Events stays behind, so the address is not handed out again and a second close of
  // the same event fails.
  return Boot()->Timers.erase(Event) == 1 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Only records the timeout; nothing here counts down or resets the machine.
static EFI_STATUS EFIAPI HostSetWatchdogTimer(UINTN Timeout, UINT64, UINTN, CHAR16 *) {
  Boot()->Watchdogs.push_back(Timeout);
  return EFI_SUCCESS;
}

VOID HostBootUninstall(HOST_FIRMWARE *Firmware) {
  // Deletes directly instead of calling HostFileClose, which would erase from the set while this
  // loop walks it. The set holds the addresses of Protocol members, which are also those of their
  // HOST_VOLUME_FILE.
  for (VOID *File : Firmware->Boot.Open) {
    delete static_cast<HOST_VOLUME_FILE *>(File);
  }
  Firmware->Boot.Open.clear();
}

std::vector<UINT8> HostTextOptions(const std::u16string &Text) {
  std::vector<UINT8> Bytes;
  // Each unit goes out low byte first, with the terminator included: "A" becomes 41 00 00 00 in
  // hex.
  for (char16_t Unit : Text + u'\0') {
    Bytes.push_back((UINT8)Unit);
    Bytes.push_back((UINT8)(Unit >> 8));
  }
  return Bytes;
}

// Needs HostFirmwareInstall first, which clears Boot, the protocol list and the services table,
// and sets the gImageHandle used below.
VOID HostBootInstall(HOST_FIRMWARE *Firmware, const std::u16string &ImagePath, const std::vector<UINT8> &Options) {
  HOST_BOOT *State = &Firmware->Boot;
  State->Options   = Options;
  State->FilePath.clear();
  if (!ImagePath.empty()) {
    // Four header bytes plus the text with its null, two bytes a unit. "\EFI\BOOT\BOOTX64.EFI" has
    // 21 units, so the length is 4 + 22 * 2 = 48, stored low byte first as 48, 0.
    const size_t Length = 4 + (ImagePath.size() + 1) * 2;
    State->FilePath = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, (UINT8)Length, (UINT8)(Length >> 8)};
    const std::vector<UINT8> Text = HostTextOptions(ImagePath);
    State->FilePath.insert(State->FilePath.end(), Text.begin(), Text.end());
  }
  State->FilePath.insert(State->FilePath.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH, 4, 0});
  // A hardware node of the vendor type, standing for the disk.
  State->DevicePath = {0x01, 0x04, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                       END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH, 4, 0};
  // The vectors are complete by now, and have to be: Image keeps raw pointers into them, and a
  // later insert could move their storage.
  State->Image                 = EFI_LOADED_IMAGE_PROTOCOL();
  State->Image.SystemTable     = &Firmware->SystemTable;
  State->Image.DeviceHandle    = &State->Device;
  State->Image.FilePath        = State->FilePath.data();
  State->Image.LoadOptionsSize = (UINT32)State->Options.size();
  State->Image.LoadOptions     = State->Options.empty() ? nullptr : State->Options.data();
  State->FileSystem.OpenVolume = HostOpenVolume;
  HostFirmwareAddProtocol(Firmware, gImageHandle, EFI_GUID(EFI_LOADED_IMAGE_PROTOCOL_GUID), &State->Image);
  HostFirmwareAddProtocol(Firmware, &State->Device, EFI_GUID(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID), &State->FileSystem);
  HostFirmwareAddProtocol(Firmware, &State->Device, EFI_GUID(EFI_DEVICE_PATH_PROTOCOL_GUID), State->DevicePath.data());
  State->ConIn.Reset         = HostInputReset;
  State->ConIn.ReadKeyStroke = HostReadKeyStroke;
  // The address only serves as a token for HostWaitForEvent to compare. It is not in Timers, so
  // setting a timer on it or closing it fails.
  State->ConIn.WaitForKey    = &State->ConIn;
  Firmware->SystemTable.ConIn = &State->ConIn;
  EFI_BOOT_SERVICES *Table    = &Firmware->BootServices.Table;
  Table->HandleProtocol       = HostHandleProtocol;
  Table->CreateEvent          = HostCreateEvent;
  Table->SetTimer             = HostSetTimer;
  Table->WaitForEvent         = HostWaitForEvent;
  Table->CloseEvent           = HostCloseEvent;
  Table->SetWatchdogTimer     = HostSetWatchdogTimer;
}

// Path is not checked here. HostFileOpen can reach the file only if it starts with "\" and has
// plain names.
HOST_FILE *HostVolumeAddFile(HOST_FIRMWARE *Firmware, const std::u16string &Path, const std::vector<UINT8> &Data) {
  return HostFileStore(&Firmware->Boot.Files, Path, Data);
}
