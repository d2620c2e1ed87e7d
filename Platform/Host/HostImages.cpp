// Image services of the stand-in firmware: loading and starting an
// application as the shell or a boot manager does, and the protocols a
// caller puts on the new image's handle.
#include <cstring>

#include "HostFirmware.h"

EFI_DEVICE_PATH_PROTOCOL *EFIAPI HostGetDevicePathFromFilePath(const CHAR16 *Path) {
  VOID *Block = nullptr;
  if (Path == nullptr || EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_DEVICE_PATH_PROTOCOL), &Block))) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *End = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Block);
  *End = EFI_DEVICE_PATH_PROTOCOL{0x7F, 0xFF, {4, 0}};
  // The block holds no path text; its address is the key that HostLoadImage looks up. If the pool
  // hands out the same address again, the new path replaces the old one.
  HostFirmwareCurrent()->Images.DevicePaths[Block] = Path;
  return End;
}

// A path on the start-up volume (HostBootInstall): its device's path, one path
// name node, an end node. Empty when DevicePath is not such a path.
static std::u16string VolumeFilePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  const std::vector<UINT8> &Device = HostFirmwareCurrent()->Boot.DevicePath;
  const UINT8              *Bytes  = reinterpret_cast<const UINT8 *>(DevicePath);
  const size_t              Prefix = Device.size() - 4;
  // The empty test has to come first: before HostBootInstall there is no device path, and Prefix
  // has wrapped around. Otherwise Prefix is 20, the device node without its end node, and the path
  // name node has to follow right there.
  if (Device.empty() || std::memcmp(Bytes, Device.data(), Prefix) != 0 || Bytes[Prefix] != MEDIA_DEVICE_PATH ||
      Bytes[Prefix + 1] != MEDIA_FILEPATH_DP) {
    return u"";
  }
  const size_t   Length = Bytes[Prefix + 2] | Bytes[Prefix + 3] << 8;
  std::u16string Path;
  // Offset starts behind the four header bytes, and Offset + 1 < Length keeps both bytes of a unit
  // inside the node. For "\A" the length is 10: units are read at 4 and 6, and the null at 8 stops
  // the loop.
  for (size_t Offset = 4; Offset + 1 < Length && (Bytes[Prefix + Offset] | Bytes[Prefix + Offset + 1]) != 0; Offset += 2) {
    Path += (char16_t)(Bytes[Prefix + Offset] | Bytes[Prefix + Offset + 1] << 8);
  }
  const UINT8 *End = Bytes + Prefix + Length;
  // The end node has to follow at once, so a path split over several nodes gives an empty result.
  return End[0] == END_DEVICE_PATH_TYPE && End[1] == END_ENTIRE_DEVICE_PATH ? Path : u"";
}

static EFI_STATUS EFIAPI HostLoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                       EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer, UINTN,
                                       EFI_HANDLE *ImageHandle) {
  HOST_FIRMWARE *Firmware = HostFirmwareCurrent();
  HOST_IMAGES   *Images   = &Firmware->Images;
  auto           Found    = Images->DevicePaths.find(DevicePath);
  const std::u16string Path =
      Found != Images->DevicePaths.end() ? Found->second : DevicePath == nullptr ? u"" : VolumeFilePath(DevicePath);
  // Misuse is counted before LoadStatus is looked at, so a planned failure does not hide it. A
  // null or unrecognised device path arrives here as an empty Path.
  if (BootPolicy || ParentImageHandle != gImageHandle || SourceBuffer != nullptr || Path.empty() ||
      ImageHandle == nullptr) {
    Images->BadCalls++;
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Images->LoadStatus)) {
    return Images->LoadStatus;
  }
  // Only volume paths are checked for a file; one from HostGetDevicePathFromFilePath loads without
  // looking at the shell's files.
  if (Found == Images->DevicePaths.end() && Firmware->Boot.Files.count(HostUpperCase(Path)) == 0) {
    return EFI_NOT_FOUND;
  }
  Images->Loaded.push_back(Path);
  // The new byte's address is the handle. Deques keep it, and the LoadedImages entry below, in
  // place as more images load. Neither is removed on unload, so a handle is not reused before the
  // next HostFirmwareInstall.
  Images->Handles.push_back(0);
  *ImageHandle = &Images->Handles.back();
  Images->Live.insert(*ImageHandle);
  // Starts out with no load options; the caller sets them through the protocol before StartImage.
  Images->LoadedImages.push_back(EFI_LOADED_IMAGE_PROTOCOL());
  Images->LoadedImages.back().ParentHandle = gImageHandle;
  HostFirmwareAddProtocol(Firmware, *ImageHandle, EFI_GUID(EFI_LOADED_IMAGE_PROTOCOL_GUID), &Images->LoadedImages.back());
  return EFI_SUCCESS;
}

// Forgets the image and takes the loaded image protocol off its handle.
static BOOLEAN HostImagesUnload(HOST_FIRMWARE *Firmware, EFI_HANDLE ImageHandle) {
  const EFI_GUID              LoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  std::vector<HOST_PROTOCOL> &Protocols       = Firmware->Protocols;
  for (auto Entry = Protocols.begin(); Entry != Protocols.end(); ++Entry) {
    if (Entry->Handle == ImageHandle && HostSameGuid(Entry->Guid, LoadedImageGuid)) {
      Protocols.erase(Entry);
      // Leaving the loop is required, since the erase made Entry invalid. Protocols that the
      // caller put on the handle stay until it uninstalls them.
      break;
    }
  }
  return Firmware->Images.Live.erase(ImageHandle) == 1;
}

static EFI_STATUS EFIAPI HostStartImage(EFI_HANDLE ImageHandle, UINTN *, CHAR16 **) {
  HOST_FIRMWARE *Firmware = HostFirmwareCurrent();
  // A handle can be started once: it leaves Live when the image ends, so a second start is counted
  // as a bad call.
  if (Firmware->Images.Live.count(ImageHandle) == 0) {
    Firmware->Images.BadCalls++;
    return EFI_INVALID_PARAMETER;
  }
  const EFI_GUID              ParametersGuid  = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
  const EFI_GUID              LoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  std::vector<std::u16string> Arguments;
  std::vector<UINT8>          Options;
  // Arguments and options are copied out before Body runs, as Body may add or remove protocols,
  // which would upset a walk over this vector. Without shell parameters on the handle, Arguments
  // stays empty.
  for (const HOST_PROTOCOL &Entry : Firmware->Protocols) {
    if (Entry.Handle == ImageHandle && HostSameGuid(Entry.Guid, LoadedImageGuid)) {
      const EFI_LOADED_IMAGE_PROTOCOL *Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Entry.Interface);
      const UINT8 *Bytes = static_cast<const UINT8 *>(Image->LoadOptions);
      // Null load options give an empty range, whatever LoadOptionsSize says.
      Options.assign(Bytes, Bytes + (Bytes == nullptr ? 0 : Image->LoadOptionsSize));
    }
    if (Entry.Handle == ImageHandle && HostSameGuid(Entry.Guid, ParametersGuid)) {
      const EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Entry.Interface);
      for (UINTN Index = 0; Index < Parameters->Argc; Index++) {
        Arguments.push_back(Parameters->Argv[Index]);
      }
    }
  }
  // Recorded before Body runs, so the start is on record even while Body itself looks at it.
  Firmware->Images.Started.push_back(Arguments);
  Firmware->Images.StartedOptions.push_back(Options);
  // With no Body set, the start simply succeeds.
  const EFI_STATUS Status = Firmware->Images.Body ? Firmware->Images.Body(Arguments) : EFI_SUCCESS;
  HostImagesUnload(Firmware, ImageHandle);  // an application is unloaded when it ends
  return Status;
}

// For an image that was loaded but not started; after a start it is already unloaded and this
// gives EFI_INVALID_PARAMETER.
static EFI_STATUS EFIAPI HostUnloadImage(EFI_HANDLE ImageHandle) {
  return HostImagesUnload(HostFirmwareCurrent(), ImageHandle) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

static EFI_STATUS EFIAPI HostInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE,
                                                      VOID *Interface) {
  // Creating a new handle, which UEFI does for a null *Handle, is not supported.
  if (Handle == nullptr || *Handle == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Installing the same protocol twice on a handle replaces the interface and still succeeds.
  HostFirmwareAddProtocol(HostFirmwareCurrent(), *Handle, *Protocol, Interface);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  std::vector<HOST_PROTOCOL> &Protocols = HostFirmwareCurrent()->Protocols;
  for (auto Entry = Protocols.begin(); Entry != Protocols.end(); ++Entry) {
    // The interface has to match as well, so a caller cannot remove an entry that has since been
    // replaced by another interface.
    if (Entry->Handle == Handle && HostSameGuid(Entry->Guid, *Protocol) && Entry->Interface == Interface) {
      Protocols.erase(Entry);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

VOID HostImagesInstall(HOST_FIRMWARE *Firmware) {
  EFI_BOOT_SERVICES *Table          = &Firmware->BootServices.Table;
  Table->LoadImage                  = HostLoadImage;
  Table->StartImage                 = HostStartImage;
  Table->UnloadImage                = HostUnloadImage;
  Table->InstallProtocolInterface   = HostInstallProtocolInterface;
  Table->UninstallProtocolInterface = HostUninstallProtocolInterface;
}
