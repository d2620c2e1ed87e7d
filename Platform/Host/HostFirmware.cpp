/*
 * Serves pool memory, protocol lookup and console text from one HOST_FIRMWARE that the caller
 * owns. HostFirmwareInstall resets that structure, fills its tables and points the global tables
 * at it; a service then finds its way back through gBS, or through This for the console. The pool
 * counts every block so tests can spot leaks and bad frees, and can be told to fail. Lookups walk
 * one list of handle, GUID and interface entries. The structure has to stay at its address until
 * HostFirmwareUninstall clears the globals.
 */
#include "HostFirmware.h"

#include <cstdlib>
#include <cstring>

HOST_FIRMWARE *HostFirmwareCurrent(VOID) {
  if (gBS == nullptr) {
    return nullptr;
  }
  // Holds only while gBS points at the Table inside a HOST_BOOT_SERVICES; a copy of the table on
  // its own would break it.
  return reinterpret_cast<HOST_BOOT_SERVICES *>(gBS)->Firmware;
}

static EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  HOST_POOL *Pool = &HostFirmwareCurrent()->Pool;
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The countdown runs first and ends at 0, which switches it off: with FailAfter 3, two calls
  // pass this test, the third fails and later ones go on. FailSize stays in force until it is
  // changed.
  if ((Pool->FailAfter != 0 && --Pool->FailAfter == 0) || (Pool->FailSize != 0 && Size == Pool->FailSize)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Exactly Size bytes, so a sanitizer sees any access past the end.
  VOID *Block = std::malloc(Size == 0 ? 1 : Size);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!Pool->SkipFill) {
    std::memset(Block, HOST_POOL_FILL, Size);
  }
  // Size is kept because FreePool gets only the pointer and has to take the same amount off
  // LiveBytes.
  Pool->Live[Block] = HOST_POOL_BLOCK{PoolType, Size};
  Pool->Allocations++;
  Pool->LiveBytes += Size;
  // Blocks of 100 and 50, then a free of the 100 and a new 20, leave LiveBytes at 70 and PeakBytes
  // at 150.
  if (Pool->LiveBytes > Pool->PeakBytes) {
    Pool->PeakBytes = Pool->LiveBytes;
  }
  *Buffer = Block;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostFreePool(VOID *Buffer) {
  HOST_POOL *Pool = &HostFirmwareCurrent()->Pool;
  auto Found = Pool->Live.find(Buffer);
  // A pointer that is not live, such as one freed twice, is counted and never reaches std::free.
  if (Found == Pool->Live.end()) {
    Pool->BadFrees++;
    return EFI_INVALID_PARAMETER;
  }
  Pool->LiveBytes -= Found->second.Size;
  Pool->Live.erase(Found);
  Pool->Frees++;
  std::free(Buffer);
  return EFI_SUCCESS;
}

BOOLEAN HostSameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

static EFI_STATUS EFIAPI HostLocateProtocol(EFI_GUID *Protocol, VOID *, VOID **Interface) {
  HOST_FIRMWARE *Firmware = HostFirmwareCurrent();
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  // Planned failures come before the real entries, so a protocol can be made to fail though it is
  // installed. *Interface is already null by then.
  for (const auto &Failure : Firmware->LocateFailures) {
    if (HostSameGuid(Failure.first, *Protocol)) {
      return Failure.second;
    }
  }
  for (const HOST_PROTOCOL &Entry : Firmware->Protocols) {
    if (HostSameGuid(Entry.Guid, *Protocol)) {
      *Interface = Entry.Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

static EFI_STATUS EFIAPI HostOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE,
                                          EFI_HANDLE, UINT32) {
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Handle and GUID both have to match. Planned failures from HostFirmwareFailLocate do not apply
  // here.
  for (const HOST_PROTOCOL &Entry : HostFirmwareCurrent()->Protocols) {
    if (Entry.Handle == Handle && HostSameGuid(Entry.Guid, *Protocol)) {
      *Interface = Entry.Interface;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_UNSUPPORTED;  // the handle does not carry the protocol
}

static EFI_STATUS EFIAPI HostOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  HOST_CONSOLE *Console = reinterpret_cast<HOST_CONSOLE *>(This);
  Console->Text += String;
  Console->Calls++;
  return EFI_SUCCESS;
}

static VOID InstallConsole(HOST_CONSOLE *Console) {
  *Console                       = HOST_CONSOLE();
  Console->Protocol.OutputString = HostOutputString;
  Console->Protocol.Mode         = &Console->Mode;
}

// Wipes all earlier state, so other installs, added files and failure settings have to come after
// it.
VOID HostFirmwareInstall(HOST_FIRMWARE *Firmware) {
  Firmware->SystemTable    = EFI_SYSTEM_TABLE();
  Firmware->BootServices   = HOST_BOOT_SERVICES();
  Firmware->Pool           = HOST_POOL();
  Firmware->Protocols.clear();
  Firmware->LocateFailures.clear();
  Firmware->GraphicsOutput = HOST_GRAPHICS_OUTPUT();
  Firmware->Shell          = HOST_SHELL();
  Firmware->Parameters     = HOST_SHELL_PARAMETERS();
  Firmware->Images         = HOST_IMAGES();
  Firmware->Boot           = HOST_BOOT();
  InstallConsole(&Firmware->ConOut);
  InstallConsole(&Firmware->StdErr);
  Firmware->BootServices.Firmware             = Firmware;
  Firmware->BootServices.Table.AllocatePool   = HostAllocatePool;
  Firmware->BootServices.Table.FreePool       = HostFreePool;
  Firmware->BootServices.Table.LocateProtocol = HostLocateProtocol;
  Firmware->BootServices.Table.OpenProtocol   = HostOpenProtocol;
  HostImagesInstall(Firmware);
  Firmware->SystemTable.BootServices          = &Firmware->BootServices.Table;
  Firmware->SystemTable.ConOut                = &Firmware->ConOut.Protocol;
  Firmware->SystemTable.StdErr                = &Firmware->StdErr.Protocol;
  gST          = &Firmware->SystemTable;
  gBS          = &Firmware->BootServices.Table;
  // The structure's own address serves as the image handle, as handles are only compared here.
  gImageHandle = Firmware;
}

VOID HostFirmwareUninstall(HOST_FIRMWARE *Firmware) {
  for (HOST_OPEN_FILE *File : Firmware->Shell.Open) {
    delete File;
  }
  Firmware->Shell.Open.clear();
  HostBootUninstall(Firmware);
  // Leftover blocks are freed without touching the counters, so LiveBytes and Frees still show a
  // leak after the uninstall.
  for (auto &Block : Firmware->Pool.Live) {
    std::free(Block.first);
  }
  Firmware->Pool.Live.clear();
  gST          = nullptr;
  gBS          = nullptr;
  gImageHandle = nullptr;
}

VOID HostPoolFailAllocation(HOST_FIRMWARE *Firmware, UINTN N) { Firmware->Pool.FailAfter = N; }

VOID HostPoolFailAllocationOfSize(HOST_FIRMWARE *Firmware, UINTN Size) { Firmware->Pool.FailSize = Size; }

VOID HostFirmwareAddProtocol(HOST_FIRMWARE *Firmware, EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface) {
  // Replacing in place keeps the entry's position, and with it which handle LocateProtocol finds
  // first. A new entry may move the vector's storage, so no reference into Protocols outlives this
  // call.
  for (HOST_PROTOCOL &Entry : Firmware->Protocols) {
    if (Entry.Handle == Handle && HostSameGuid(Entry.Guid, Guid)) {
      Entry.Interface = Interface;
      return;
    }
  }
  Firmware->Protocols.push_back(HOST_PROTOCOL{Handle, Guid, Interface});
}

VOID HostFirmwareFailLocate(HOST_FIRMWARE *Firmware, const EFI_GUID &Guid, EFI_STATUS Status) {
  // HostLocateProtocol stops at the first match, so the first status given for a GUID is the one
  // that counts.
  Firmware->LocateFailures.push_back({Guid, Status});
}
