/*
 * Matches firmware architectures with names, PE machine numbers and the running computer. The
 * table compiled in from ArchitectureRows.h is the one source of rows; the lookups return pointers
 * into it, or nullptr. ReadPeMachine gets the number from an image, and ThisMachineArchitecture
 * combines uname with the firmware's width from sysfs. Both of these return an empty string on
 * success, and on failure a message, with the output left unset.
 */
#include "Architecture.h"

#include <fstream>

#include <sys/utsname.h>

namespace {

// The firmware each processor Linux names (uname) can run, by PE machine.
const struct {
  const char *LinuxMachine;
  UINT16      Machine;
} kFirmwareOfProcessor[] = {
    {"x86_64", 0x8664}, {"x86_64", 0x014C}, {"i686", 0x014C},        {"aarch64", 0xAA64},
    {"armv7l", 0x01C2}, {"armv8l", 0x01C2}, {"riscv64", 0x5064},     {"loongarch64", 0x6264},
};

// Goes from the last byte to the first, so the result does not depend on the host's byte order:
// 0x64 0x86 gives 0x86, then 0x8664.
UINT32 ReadLittle(const unsigned char *Bytes, int Count) {
  UINT32 Value = 0;
  for (int Index = Count - 1; Index >= 0; Index--) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

}  // namespace

const std::vector<STICK_ARCHITECTURE> &Architectures() {
  // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
  static const std::vector<STICK_ARCHITECTURE> kRows = {
#include "ArchitectureRows.h"
  };
  return kRows;
}

const STICK_ARCHITECTURE *ArchitectureNamed(const std::string &Name) {
  for (const STICK_ARCHITECTURE &Row : Architectures()) {
    if (Name == Row.Name) {
      return &Row;
    }
  }
  return nullptr;
}

const STICK_ARCHITECTURE *ArchitectureOfMachine(UINT16 Machine) {
  for (const STICK_ARCHITECTURE &Row : Architectures()) {
    if (Row.Machine == Machine) {
      return &Row;
    }
  }
  return nullptr;
}

std::string ArchitectureNames() {
  std::string Names;
  for (const STICK_ARCHITECTURE &Row : Architectures()) {
    Names += (Names.empty() ? "" : ", ") + std::string(Row.Name);
  }
  return Names;
}

std::string ReadPeMachine(const std::string &Path, UINT16 *Machine) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    return "cannot read " + Path;
  }
  // The DOS header's "MZ" and, at 0x3C, where the "PE\0\0" signature lies;
  // the machine follows it.
  unsigned char Dos[64];
  if (!In.read((char *)Dos, sizeof(Dos)) || Dos[0] != 'M' || Dos[1] != 'Z') {
    return Path + " is no EFI image (no MZ header)";
  }
  unsigned char Signature[6];
  // An offset past the end makes the read below fail, which gives the "no PE header" line. The six
  // bytes are the four of the signature and the two of Machine.
  In.seekg(ReadLittle(Dos + 0x3C, 4));
  if (!In.read((char *)Signature, sizeof(Signature)) || Signature[0] != 'P' || Signature[1] != 'E' ||
      Signature[2] != 0 || Signature[3] != 0) {
    return Path + " is no EFI image (no PE header)";
  }
  *Machine = (UINT16)ReadLittle(Signature + 4, 2);
  return "";
}

std::string ThisMachineArchitecture(const std::string &SysfsRoot, const STICK_ARCHITECTURE **Architecture) {
  struct utsname Name;
  if (uname(&Name) != 0) {
    return "cannot tell this machine's architecture (uname failed); give --arch";
  }
  UINT32        Bits = 0;
  std::ifstream Size(SysfsRoot + "/firmware/efi/fw_platform_size");
  if (!(Size >> Bits)) {
    return "this machine did not start through UEFI (no " + SysfsRoot +
           "/firmware/efi/fw_platform_size); give --arch";
  }
  // The width decides between the two x86_64 entries: on 32-bit firmware a 64-bit row is passed
  // over and 0x014C is tried. A machine the build has no row for gives nullptr and is skipped.
  for (const auto &Pair : kFirmwareOfProcessor) {
    const STICK_ARCHITECTURE *Row = ArchitectureOfMachine(Pair.Machine);
    if (std::string(Name.machine) == Pair.LinuxMachine && Row != nullptr && Row->FirmwareBits == Bits) {
      *Architecture = Row;
      return "";
    }
  }
  return "Orvane is built for no " + std::to_string(Bits) + "-bit firmware of this " + Name.machine +
         " machine; give --arch";
}
