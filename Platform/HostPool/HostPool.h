// The pool of the host tools: the translation allocates its BLT buffer with
// gBS->AllocatePool, which here is malloc. Nothing else is filled in and
// nothing is recorded; the tests' stand-in firmware that records what it is
// asked is Platform/Host.
#ifndef ORVANE_HOST_POOL_H_
#define ORVANE_HOST_POOL_H_

#include "Uefi.h"

// Fills AllocatePool and FreePool of Table (the rest stays zero) and points
// gBS at it. A new block is left as malloc gives it: a picture-sized buffer
// then costs no memory until it is written.
VOID HostPoolInstall(EFI_BOOT_SERVICES *Table);
// Clears gBS.
VOID HostPoolUninstall(VOID);

#endif  // ORVANE_HOST_POOL_H_
