// Outside a shell: waiting for a key, and starting the next image from the
// device this one came from.
#include "Boot.h"
#include "LibCInternal.h"
#include "Utf.h"

using namespace OrvaneLibC;

VOID WaitForKeyOrTimeout(UINT32 Seconds) {
  if (Seconds == 0) {
    return;
  }
  // A boot manager arms a watchdog (5 minutes in EDK II) before it starts an image.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  EFI_EVENT Timer = nullptr;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_APPLICATION, nullptr, nullptr, &Timer))) {
    return;
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Keys   = gST->ConIn;
  EFI_EVENT                       Events[2] = {Timer, Keys == nullptr ? nullptr : Keys->WaitForKey};
  UINTN                           Index  = 0;
  if (Keys != nullptr) {
    Keys->Reset(Keys, FALSE);  // a key pressed before (the boot menu's Enter) does not end the wait
  }
  if (!EFI_ERROR(gBS->SetTimer(Timer, TimerRelative, (UINT64)Seconds * 10000000)) &&
      !EFI_ERROR(gBS->WaitForEvent(Keys == nullptr ? 1 : 2, Events, &Index)) && Index == 1) {
    EFI_INPUT_KEY Key;
    Keys->ReadKeyStroke(Keys, &Key);  // taken, so the next program does not see it
  }
  gBS->CloseEvent(Timer);
}

namespace {

// The device path's bytes before its end node.
UINTN DevicePathSize(const UINT8 *Node) {
  UINTN Size = 0;
  for (;;) {
    const UINTN Length = Node[Size + 2] | (UINTN)Node[Size + 3] << 8;
    if (Node[Size] == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return Size;
    }
    Size += Length;
  }
}

// The device's path, a path name node holding Path and an end node: a pool
// block, null without memory or when Path does not fit in a node.
EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(const UINT8 *Device, const CHAR16 *Path) {
  UINTN Units = 0;
  while (Path[Units] != 0) {
    Units++;
  }
  const UINTN DeviceSize = DevicePathSize(Device);
  const UINTN NodeSize   = sizeof(EFI_DEVICE_PATH_PROTOCOL) + (Units + 1) * sizeof(CHAR16);
  if (NodeSize > 0xFFFF) {
    return nullptr;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(malloc(DeviceSize + NodeSize + sizeof(EFI_DEVICE_PATH_PROTOCOL)));
  if (Bytes == nullptr) {
    return nullptr;
  }
  memcpy(Bytes, Device, DeviceSize);
  UINT8 *Node = Bytes + DeviceSize;
  Node[0]     = MEDIA_DEVICE_PATH;
  Node[1]     = MEDIA_FILEPATH_DP;
  Node[2]     = (UINT8)NodeSize;
  Node[3]     = (UINT8)(NodeSize >> 8);
  memcpy(Node + sizeof(EFI_DEVICE_PATH_PROTOCOL), Path, (Units + 1) * sizeof(CHAR16));
  const UINT8 End[] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH, sizeof(EFI_DEVICE_PATH_PROTOCOL), 0};
  memcpy(Node + NodeSize, End, sizeof(End));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Bytes);
}

// Loads the image at Path on this image's device; *Child null on failure.
EFI_STATUS LoadImageAt(const char *Path, EFI_HANDLE *Child) {
  *Child                           = nullptr;
  const EFI_LOADED_IMAGE_PROTOCOL *Self = LoadedImageOf(gImageHandle);
  EFI_GUID                         DevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  VOID                            *Device         = nullptr;
  if (Self == nullptr || EFI_ERROR(gBS->HandleProtocol(Self->DeviceHandle, &DevicePathGuid, &Device))) {
    return EFI_NOT_FOUND;
  }
  CHAR16                   *VolumePath = ImageRelativePath(Path);
  EFI_DEVICE_PATH_PROTOCOL *FilePath =
      VolumePath == nullptr ? nullptr : FileDevicePath(static_cast<const UINT8 *>(Device), VolumePath);
  free(VolumePath);
  if (FilePath == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gBS->LoadImage(FALSE, gImageHandle, FilePath, nullptr, 0, Child);
  free(FilePath);
  // Security Violation leaves an image that may not be started: unloaded here.
  if (EFI_ERROR(Status) && *Child != nullptr) {
    gBS->UnloadImage(*Child);
    *Child = nullptr;
  }
  return Status;
}

}  // namespace

EFI_STATUS StartImageAt(const char *Path, const char *Options, BOOLEAN *Started) {
  *Started         = FALSE;
  EFI_HANDLE Child = nullptr;
  EFI_STATUS Status = LoadImageAt(Path, &Child);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Bytes = 0;
  while (Options[Bytes] != 0) {
    Bytes++;
  }
  // Each UTF-8 byte gives at most one UCS-2 unit; the size must fit the field.
  CHAR16 *Wide = Bytes == 0 || Bytes >= 0x7FFFFFFF ? nullptr : static_cast<CHAR16 *>(malloc((Bytes + 1) * sizeof(CHAR16)));
  EFI_LOADED_IMAGE_PROTOCOL *Image = LoadedImageOf(Child);
  if ((Bytes != 0 && Wide == nullptr) || Image == nullptr) {
    free(Wide);
    gBS->UnloadImage(Child);
    return Image == nullptr ? EFI_UNSUPPORTED : EFI_OUT_OF_RESOURCES;
  }
  if (Wide != nullptr) {
    UINTN       Consumed;
    const UINTN Units    = Utf8ToUcs2(Options, Bytes, TRUE, Wide, Bytes, &Consumed);
    Wide[Units]          = 0;
    Image->LoadOptions     = Wide;
    Image->LoadOptionsSize = (UINT32)((Units + 1) * sizeof(CHAR16));
  }
  *Started = TRUE;
  Status   = gBS->StartImage(Child, nullptr, nullptr);
  free(Wide);
  return Status;
}
