/*
 * Backs the two pool services with the C library's heap, so code that allocates through gBS runs
 * in a host tool once the table is installed.
 */
#include "HostPool.h"

#include <cstdlib>

static EFI_STATUS EFIAPI HostToolAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Block = std::malloc(Size == 0 ? 1 : Size);  // malloc(0) may give null
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = Block;
  return EFI_SUCCESS;
}

// Null is an error here, although free itself would accept it.
static EFI_STATUS EFIAPI HostToolFreePool(VOID *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(Buffer);
  return EFI_SUCCESS;
}

VOID HostPoolInstall(EFI_BOOT_SERVICES *Table) {
  *Table              = EFI_BOOT_SERVICES();
  Table->AllocatePool = HostToolAllocatePool;
  Table->FreePool     = HostToolFreePool;
  gBS                 = Table;
}

VOID HostPoolUninstall(VOID) { gBS = nullptr; }
