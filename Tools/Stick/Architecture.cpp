#include "Architecture.h"

#include <cctype>
#include <fstream>

#include <sys/utsname.h>

namespace {

// The PE machine types of UEFI's removable-media loaders (\EFI\BOOT\BOOT<NAME>.EFI).
const STICK_ARCHITECTURE kArchitectures[] = {
    {0x8664, "x64", "x86_64", 64},          // IMAGE_FILE_MACHINE_AMD64
    {0x014C, "ia32", "x86_64", 32},         // IMAGE_FILE_MACHINE_I386: 32-bit firmware, often on 64-bit processors
    {0xAA64, "aa64", "aarch64", 64},        // IMAGE_FILE_MACHINE_ARM64
    {0x01C2, "arm", "armv7l", 32},          // IMAGE_FILE_MACHINE_ARMTHUMB_MIXED
    {0x5064, "riscv64", "riscv64", 64},     // IMAGE_FILE_MACHINE_RISCV64
    {0x6264, "loongarch64", "loongarch64", 64},  // IMAGE_FILE_MACHINE_LOONGARCH64
};

UINT32 ReadLittle(const unsigned char *Bytes, int Count) {
  UINT32 Value = 0;
  for (int Index = Count - 1; Index >= 0; Index--) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

}  // namespace

const STICK_ARCHITECTURE *ArchitectureOfMachine(UINT16 Machine) {
  for (const STICK_ARCHITECTURE &Row : kArchitectures) {
    if (Row.Machine == Machine) {
      return &Row;
    }
  }
  return nullptr;
}

const STICK_ARCHITECTURE *ArchitectureNamed(const std::string &Name) {
  for (const STICK_ARCHITECTURE &Row : kArchitectures) {
    if (Name == Row.Name) {
      return &Row;
    }
  }
  return nullptr;
}

std::string ArchitectureNames() {
  std::string Names;
  for (const STICK_ARCHITECTURE &Row : kArchitectures) {
    Names += (Names.empty() ? "" : ", ") + std::string(Row.Name);
  }
  return Names;
}

std::string RemovableLoaderName(const STICK_ARCHITECTURE *Architecture) {
  std::string Name = "BOOT";
  for (const char *Letter = Architecture->Name; *Letter != '\0'; Letter++) {
    Name += (char)std::toupper((unsigned char)*Letter);
  }
  return Name + ".EFI";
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
  for (const STICK_ARCHITECTURE &Row : kArchitectures) {
    if (std::string(Name.machine) == Row.LinuxMachine && Bits == Row.FirmwareBits) {
      *Architecture = &Row;
      return "";
    }
  }
  return "no Orvane image fits this machine's " + std::to_string(Bits) + "-bit " + Name.machine +
         " firmware; give --arch";
}
