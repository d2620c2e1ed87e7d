// Image services of the stand-in firmware: loading and starting an
// application as the shell or a boot manager does, and the protocols a
// caller puts on the new image's handle.
#include <cstring>

#include "HostFirmware.h"

EFI_DEVICE_PATH_PROTOCOL *EFIAPI HostGetDevicePathFromFilePath(const CHAR16 *Path) {
  VOID *Block = nullptr;
  // Allocating through gBS puts the block under the pool's failure settings and leak counts; the
  // caller releases it with FreePool. A null Path returns before anything is allocated.
  if (Path == nullptr || EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_DEVICE_PATH_PROTOCOL), &Block))) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *End = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Block);
  *End = EFI_DEVICE_PATH_PROTOCOL{0x7F, 0xFF, {4, 0}};
  // HostLoadImage finds the path by the block's address, not its contents, so a copy of the device
  // path is not recognised.
  HostFirmwareCurrent()->Images.DevicePaths[Block] = Path;
  return End;
}

static EFI_STATUS EFIAPI HostLoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                       EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer, UINTN,
                                       EFI_HANDLE *ImageHandle) {
  HOST_IMAGES *Images = &HostFirmwareCurrent()->Images;
  auto         Found  = Images->DevicePaths.find(DevicePath);
  // Misuse by the caller is counted in BadCalls, unlike the failure a test asks for through
  // LoadStatus below.
  if (BootPolicy || ParentImageHandle != gImageHandle || SourceBuffer != nullptr || Found == Images->DevicePaths.end() ||
      ImageHandle == nullptr) {
    Images->BadCalls++;
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Images->LoadStatus)) {
    return Images->LoadStatus;
  }
  Images->Loaded.push_back(Found->second);
  // The element's address serves as the handle. A deque does not move its elements on push_back,
  // and none is removed here, so earlier handles stay valid and distinct.
  Images->Handles.push_back(0);
  *ImageHandle = &Images->Handles.back();
  Images->Live.insert(*ImageHandle);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostStartImage(EFI_HANDLE ImageHandle, UINTN *, CHAR16 **) {
  HOST_FIRMWARE *Firmware = HostFirmwareCurrent();
  if (Firmware->Images.Live.count(ImageHandle) == 0) {
    Firmware->Images.BadCalls++;
    return EFI_INVALID_PARAMETER;
  }
  const EFI_GUID              ParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
  std::vector<std::u16string> Arguments;
  // The arguments are copied out before Body runs, so the loop is finished when Body adds or
  // removes protocols, which would invalidate its iterator. Without a parameters protocol on the
  // handle the list stays empty.
  for (const HOST_PROTOCOL &Entry : Firmware->Protocols) {
    if (Entry.Handle == ImageHandle && HostSameGuid(Entry.Guid, ParametersGuid)) {
      const EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Entry.Interface);
      for (UINTN Index = 0; Index < Parameters->Argc; Index++) {
        Arguments.push_back(Parameters->Argv[Index]);
      }
    }
  }
  Firmware->Images.Started.push_back(Arguments);
  // With no Body set, the start counts as a success.
  const EFI_STATUS Status = Firmware->Images.Body ? Firmware->Images.Body(Arguments) : EFI_SUCCESS;
  // The handle stays live while Body runs. Afterwards it is dropped whatever the status, so
  // starting it again is a bad call; protocols on it remain until uninstalled.
  Firmware->Images.Live.erase(ImageHandle);  // an application is unloaded when it ends
  return Status;
}

static EFI_STATUS EFIAPI HostUnloadImage(EFI_HANDLE ImageHandle) {
  // erase returns how many entries it removed, so a handle that is unknown or already unloaded
  // gives the error, without adding to BadCalls.
  return HostFirmwareCurrent()->Images.Live.erase(ImageHandle) == 1 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

static EFI_STATUS EFIAPI HostInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE,
                                                      VOID *Interface) {
  // A null *Handle is refused: no new handle is made here, so protocols can only be added to an
  // existing one.
  if (Handle == nullptr || *Handle == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HostFirmwareAddProtocol(HostFirmwareCurrent(), *Handle, *Protocol, Interface);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  std::vector<HOST_PROTOCOL> &Protocols = HostFirmwareCurrent()->Protocols;
  for (auto Entry = Protocols.begin(); Entry != Protocols.end(); ++Entry) {
    // The interface must match too, so a caller cannot remove an entry that has since been
    // replaced by another instance.
    if (Entry->Handle == Handle && HostSameGuid(Entry->Guid, *Protocol) && Entry->Interface == Interface) {
      Protocols.erase(Entry);
      // Return at once, since erase has invalidated Entry.
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Writes into the table that HostFirmwareInstall has just reset; the Images record is cleared
// there, not here.
VOID HostImagesInstall(HOST_FIRMWARE *Firmware) {
  EFI_BOOT_SERVICES *Table          = &Firmware->BootServices.Table;
  Table->LoadImage                  = HostLoadImage;
  Table->StartImage                 = HostStartImage;
  Table->UnloadImage                = HostUnloadImage;
  Table->InstallProtocolInterface   = HostInstallProtocolInterface;
  Table->UninstallProtocolInterface = HostUninstallProtocolInterface;
}
