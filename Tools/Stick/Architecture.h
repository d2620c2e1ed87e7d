// The UEFI architectures orvane-stick knows, told from an image's PE header:
// the name users give (--arch) and the removable-media loader's file name.
#ifndef ORVANE_STICK_ARCHITECTURE_H_
#define ORVANE_STICK_ARCHITECTURE_H_

#include <string>
#include <vector>

#include "Uefi.h"

typedef struct {
  UINT16      Machine;      // the PE/COFF header's Machine field
  const char *Name;         // "x64": BOOTX64.EFI's suffix in lower case, as Debian's efi-shell-x64 names it
  const char *LinuxMachine; // uname's machine for this firmware on Linux, for --esp's default
  UINT32      FirmwareBits; // /sys/firmware/efi/fw_platform_size of such firmware
} STICK_ARCHITECTURE;

// The row of an image's Machine, or nullptr for one UEFI gives no
// removable-media name.
const STICK_ARCHITECTURE *ArchitectureOfMachine(UINT16 Machine);

// The row named Name ("x64"), or nullptr.
const STICK_ARCHITECTURE *ArchitectureNamed(const std::string &Name);

// "x64, aa64, ..." of every row, for messages.
std::string ArchitectureNames();

// "\EFI\BOOT\BOOTX64.EFI"'s file name for the row: BOOT + NAME + .EFI.
std::string RemovableLoaderName(const STICK_ARCHITECTURE *Architecture);

// Reads the Machine field of the PE image at Path. Returns an empty string or
// the one line telling why Path is no PE image.
std::string ReadPeMachine(const std::string &Path, UINT16 *Machine);

// The firmware architecture of the machine the tool runs on: uname's machine
// and SysfsRoot/firmware/efi/fw_platform_size (a 64-bit x86 processor may run
// 32-bit firmware). Returns an empty string or the one line.
std::string ThisMachineArchitecture(const std::string &SysfsRoot, const STICK_ARCHITECTURE **Architecture);

#endif  // ORVANE_STICK_ARCHITECTURE_H_
