// The UEFI architectures orvane-stick knows: the build's own rows
// (CMake/Architectures.cmake, compiled in as ArchitectureRows.h), each image
// told by its PE header.
#ifndef ORVANE_STICK_ARCHITECTURE_H_
#define ORVANE_STICK_ARCHITECTURE_H_

#include <string>
#include <vector>

#include "Uefi.h"

typedef struct {
  UINT16      Machine;       // the PE/COFF header's Machine field
  const char *Name;          // "x64": the row's name in lower case, as --arch and Debian's efi-shell-x64 name it
  const char *Image;         // "Orvane.efi", the build's file name for it
  const char *Removable;     // "BOOTX64.EFI", the removable-media loader's name in \EFI\BOOT
  UINT32      FirmwareBits;  // the width of its UINTN: /sys/firmware/efi/fw_platform_size of such firmware
} STICK_ARCHITECTURE;

// Every row, in the build's order.
const std::vector<STICK_ARCHITECTURE> &Architectures();

// The row named Name ("x64"), or nullptr.
const STICK_ARCHITECTURE *ArchitectureNamed(const std::string &Name);

// The row of an image's Machine, or nullptr.
const STICK_ARCHITECTURE *ArchitectureOfMachine(UINT16 Machine);

// "x64, aa64, ..." of every row, for messages.
std::string ArchitectureNames();

// Reads the Machine field of the PE image at Path. Returns an empty string or
// the one line telling why Path is no PE image.
std::string ReadPeMachine(const std::string &Path, UINT16 *Machine);

// The firmware architecture of the machine the tool runs on: uname's machine
// and SysfsRoot/firmware/efi/fw_platform_size (a 64-bit x86 processor may run
// 32-bit firmware). Returns an empty string or the one line.
std::string ThisMachineArchitecture(const std::string &SysfsRoot, const STICK_ARCHITECTURE **Architecture);

#endif  // ORVANE_STICK_ARCHITECTURE_H_
