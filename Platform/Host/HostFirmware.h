// A stand-in firmware for host builds: the same tables as real firmware,
// filled with services that record what they were asked so tests can assert
// on it. Install one, run the code under test, read the record, uninstall.
#ifndef ORVANE_HOST_FIRMWARE_H_
#define ORVANE_HOST_FIRMWARE_H_

#include <cstddef>
#include <map>

#include "Uefi.h"

// Fill of every new pool block: non-zero so a test sees any byte left unwritten.
#define HOST_POOL_FILL 0xA5

typedef struct {
  EFI_MEMORY_TYPE PoolType;
  UINTN           Size;
} HOST_POOL_BLOCK;

typedef struct {
  std::map<VOID *, HOST_POOL_BLOCK> Live;  // blocks not yet freed
  UINTN   Allocations;                     // successful AllocatePool calls
  UINTN   Frees;                           // successful FreePool calls
  UINTN   BadFrees;                        // FreePool of a pointer the pool never gave
  UINTN   LiveBytes;
  UINTN   PeakBytes;                       // largest LiveBytes seen
  UINTN   FailAfter;                       // 0: never fail; N: the Nth next allocation fails
  BOOLEAN SkipFill;                        // leave new blocks as malloc gives them (host tools: a
                                           // picture-sized block then costs no memory until written)
} HOST_POOL;

struct HOST_FIRMWARE;

// The boot services table with a way back to its stand-in: services such as
// AllocatePool get no This pointer, and the stand-in keeps no globals of its own.
typedef struct {
  EFI_BOOT_SERVICES Table;  // first, so gBS points at the whole structure
  HOST_FIRMWARE    *Firmware;
} HOST_BOOT_SERVICES;

typedef struct HOST_FIRMWARE {
  EFI_SYSTEM_TABLE   SystemTable;
  HOST_BOOT_SERVICES BootServices;
  HOST_POOL          Pool;
} HOST_FIRMWARE;

// Points gST, gBS and gImageHandle at Firmware's tables; the pool starts empty.
VOID HostFirmwareInstall(HOST_FIRMWARE *Firmware);
// Releases whatever the pool still holds and clears the global tables.
VOID HostFirmwareUninstall(HOST_FIRMWARE *Firmware);
// The stand-in behind gBS (null when none is installed).
HOST_FIRMWARE *HostFirmwareCurrent(VOID);

// Makes the Nth next allocation fail with EFI_OUT_OF_RESOURCES (1: the next one).
VOID HostPoolFailAllocation(HOST_FIRMWARE *Firmware, UINTN N);

#endif  // ORVANE_HOST_FIRMWARE_H_
