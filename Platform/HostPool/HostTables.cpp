// The firmware's global tables of every host build: the stand-in firmware
// (Platform/Host) and the host tools' pool (HostPool.cpp) point them at
// their own tables.
#include "Uefi.h"

EFI_HANDLE         gImageHandle = nullptr;
EFI_SYSTEM_TABLE  *gST          = nullptr;
EFI_BOOT_SERVICES *gBS          = nullptr;
