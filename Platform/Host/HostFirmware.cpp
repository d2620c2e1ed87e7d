#include "HostFirmware.h"

#include <cstdlib>
#include <cstring>

EFI_HANDLE         gImageHandle = nullptr;
EFI_SYSTEM_TABLE  *gST          = nullptr;
EFI_BOOT_SERVICES *gBS          = nullptr;

HOST_FIRMWARE *HostFirmwareCurrent(VOID) {
  if (gBS == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<HOST_BOOT_SERVICES *>(gBS)->Firmware;
}

static EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  HOST_POOL *Pool = &HostFirmwareCurrent()->Pool;
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Pool->FailAfter != 0 && --Pool->FailAfter == 0) {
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
  Pool->Live[Block] = HOST_POOL_BLOCK{PoolType, Size};
  Pool->Allocations++;
  Pool->LiveBytes += Size;
  if (Pool->LiveBytes > Pool->PeakBytes) {
    Pool->PeakBytes = Pool->LiveBytes;
  }
  *Buffer = Block;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HostFreePool(VOID *Buffer) {
  HOST_POOL *Pool = &HostFirmwareCurrent()->Pool;
  auto Found = Pool->Live.find(Buffer);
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

VOID HostFirmwareInstall(HOST_FIRMWARE *Firmware) {
  Firmware->SystemTable  = EFI_SYSTEM_TABLE();
  Firmware->BootServices = HOST_BOOT_SERVICES();
  Firmware->Pool         = HOST_POOL();
  Firmware->BootServices.Firmware           = Firmware;
  Firmware->BootServices.Table.AllocatePool = HostAllocatePool;
  Firmware->BootServices.Table.FreePool     = HostFreePool;
  Firmware->SystemTable.BootServices        = &Firmware->BootServices.Table;
  gST          = &Firmware->SystemTable;
  gBS          = &Firmware->BootServices.Table;
  gImageHandle = Firmware;
}

VOID HostFirmwareUninstall(HOST_FIRMWARE *Firmware) {
  for (auto &Block : Firmware->Pool.Live) {
    std::free(Block.first);
  }
  Firmware->Pool.Live.clear();
  gST          = nullptr;
  gBS          = nullptr;
  gImageHandle = nullptr;
}

VOID HostPoolFailAllocation(HOST_FIRMWARE *Firmware, UINTN N) { Firmware->Pool.FailAfter = N; }
