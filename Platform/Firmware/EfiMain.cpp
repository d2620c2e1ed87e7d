// The firmware image's entry point and the C names the compiler emits calls to.
#include "LibC.h"

// Null until efi_main fills them from its arguments.
EFI_HANDLE         gImageHandle = nullptr;
EFI_SYSTEM_TABLE  *gST          = nullptr;
EFI_BOOT_SERVICES *gBS          = nullptr;

// The globals are set before OrvaneStart so that whatever it runs can use them. SystemTable must
// not be null, as it is read unchecked.
extern "C" EFI_STATUS EFIAPI efi_main(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gST          = SystemTable;
  gBS          = SystemTable->BootServices;
  return OrvaneStart();
}

extern "C" {
// C linkage keeps these names unmangled, so plain memcpy calls link here and are forwarded.
VOID *memcpy(VOID *Destination, const VOID *Source, OrvaneLibC::size_t Count) {
  return OrvaneLibC::memcpy(Destination, Source, Count);
}
VOID *memmove(VOID *Destination, const VOID *Source, OrvaneLibC::size_t Count) {
  return OrvaneLibC::memmove(Destination, Source, Count);
}
VOID *memset(VOID *Destination, int Value, OrvaneLibC::size_t Count) {
  return OrvaneLibC::memset(Destination, Value, Count);
}
int memcmp(const VOID *A, const VOID *B, OrvaneLibC::size_t Count) { return OrvaneLibC::memcmp(A, B, Count); }
}
