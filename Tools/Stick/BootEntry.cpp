#include "BootEntry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "BlockDevice.h"
#include "Ucs2.h"

namespace fs = std::filesystem;

namespace {

// EFI_GLOBAL_VARIABLE, which BootOrder and Boot#### belong to, as efivarfs names files.
const char kGlobalVariable[] = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

// Device path nodes (UEFI 2.10, 10.3).
const UINT8 kMediaType = 0x04, kHardDriveSubType = 0x01, kFilePathSubType = 0x04;
const UINT8 kEndType = 0x7F;
const size_t kHardDriveLength = 42;  // header, partition number, start, size, signature, formats

UINT64 Little(const UINT8 *Bytes, size_t Count) {
  UINT64 Value = 0;
  for (size_t Index = Count; Index-- > 0;) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

// A NUL-terminated UCS-2 string at Offset within Size bytes: its length in
// characters, or FALSE when no terminator lies inside.
BOOLEAN TerminatedLength(const std::vector<UINT8> &Bytes, size_t Offset, size_t Size, size_t *Count) {
  for (size_t At = Offset; Size >= 2 && At <= Size - 2; At += 2) {
    if (Bytes[At] == 0 && Bytes[At + 1] == 0) {
      *Count = (At - Offset) / 2;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN ReadVariable(const std::string &SysfsRoot, const std::string &Name, std::vector<UINT8> *Data) {
  std::ifstream In(SysfsRoot + "/firmware/efi/efivars/" + Name + "-" + kGlobalVariable, std::ios::binary);
  if (!In) {
    return FALSE;
  }
  Data->assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  // efivarfs files start with the variable's 4 attribute bytes.
  if (Data->size() < 4) {
    return FALSE;
  }
  Data->erase(Data->begin(), Data->begin() + 4);
  return TRUE;
}

std::string Lower(std::string Text) {
  for (char &Letter : Text) {
    Letter = (char)std::tolower((unsigned char)Letter);
  }
  return Text;
}

}  // namespace

BOOLEAN ReadLoadOption(const std::vector<UINT8> &Option, BOOT_ENTRY *Entry) {
  // UINT32 Attributes, UINT16 FilePathListLength, CHAR16 Description[], the
  // device path, the optional data.
  if (Option.size() < 6) {
    return FALSE;
  }
  const size_t PathLength = (size_t)Little(&Option[4], 2);
  size_t       DescriptionCount;
  if (!TerminatedLength(Option, 6, Option.size(), &DescriptionCount)) {
    return FALSE;
  }
  if (!Ucs2ToUtf8(&Option[6], 2 * DescriptionCount, &Entry->Description)) {
    return FALSE;
  }
  const size_t PathStart = 6 + 2 * DescriptionCount + 2;
  if (PathLength > Option.size() - PathStart) {
    return FALSE;
  }
  const size_t PathEnd = PathStart + PathLength;
  BOOLEAN      HardDrive = FALSE;
  Entry->Loader.clear();
  for (size_t Node = PathStart; Node < PathEnd;) {
    if (PathEnd - Node < 4) {
      return FALSE;
    }
    const UINT8  Type = Option[Node], SubType = Option[Node + 1];
    const size_t Length = (size_t)Little(&Option[Node + 2], 2);
    if (Length < 4 || Length > PathEnd - Node) {
      return FALSE;
    }
    if (Type == kEndType) {
      break;
    }
    if (Type == kMediaType && SubType == kHardDriveSubType && Length >= kHardDriveLength) {
      HardDrive               = TRUE;
      Entry->PartitionNumber  = (UINT32)Little(&Option[Node + 4], 4);
      Entry->PartitionStart   = Little(&Option[Node + 8], 8);
    } else if (Type == kMediaType && SubType == kFilePathSubType) {
      // A path may come in several nodes; each ends in its own NUL.
      size_t      Count;
      std::string Part;
      if (!TerminatedLength(Option, Node + 4, Node + Length, &Count) ||
          !Ucs2ToUtf8(&Option[Node + 4], 2 * Count, &Part)) {
        return FALSE;
      }
      Entry->Loader += Part;
    }
    Node += Length;
  }
  if (!HardDrive || Entry->Loader.empty()) {
    return FALSE;
  }
  // Optional data taken as arguments only when it is UCS-2 text ending at
  // its one terminator, without control characters (Windows Boot Manager's
  // binary data starts with "WINDOWS" and a NUL).
  Entry->Arguments.clear();
  const size_t DataSize = Option.size() - PathEnd;
  size_t       Count;
  std::string  Text;
  if (DataSize % 2 == 0 && TerminatedLength(Option, PathEnd, Option.size(), &Count) && 2 * Count + 2 == DataSize &&
      Ucs2ToUtf8(&Option[PathEnd], 2 * Count, &Text) &&
      std::all_of(Text.begin(), Text.end(), [](char Letter) { return (unsigned char)Letter >= 0x20; })) {
    Entry->Arguments = Text;
  }
  return TRUE;
}

std::string FindFirstLoader(const std::string &SysfsRoot, const std::string &Skip, BOOT_ENTRY *Entry,
                            std::string *Own) {
  std::vector<UINT8> Order;
  if (!ReadVariable(SysfsRoot, "BootOrder", &Order)) {
    return "no BootOrder in " + SysfsRoot + "/firmware/efi/efivars (this machine did not start through UEFI)";
  }
  BOOLEAN Found = FALSE;
  for (size_t At = 0; At + 1 < Order.size(); At += 2) {
    char Name[16];
    std::snprintf(Name, sizeof(Name), "Boot%04X", (unsigned)Little(&Order[At], 2));
    std::vector<UINT8> Option;
    BOOT_ENTRY         Read;
    if (!ReadVariable(SysfsRoot, Name, &Option) || !ReadLoadOption(Option, &Read)) {
      continue;  // a network or firmware entry, or one that is gone
    }
    if (Lower(Read.Loader) == Lower(Skip)) {
      *Own = Own->empty() ? Name : *Own;
    } else if (!Found) {
      Found           = TRUE;
      *Entry          = Read;
      Entry->Variable = Name;
    }
  }
  return Found ? "" : "no entry of BootOrder starts a loader from a disk";
}

std::string FindEspPartition(const std::string &Folder, const std::string &SysfsRoot, const std::string &ProcRoot,
                             ESP_PARTITION *Partition) {
  std::error_code Error;
  const fs::path  Point = fs::canonical(Folder, Error);
  struct stat     Status;
  if (Error || stat(Point.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode)) {
    return Folder + " is not a folder";
  }
  std::string Type;  // the last mount there is the one seen
  for (const MOUNT &Mount : ReadMountInfo(ProcRoot)) {
    Type = Mount.MountPoint == Point.string() ? Mount.Type : Type;
  }
  if (Type.empty()) {
    return Folder + " is not where a file system is mounted: give the EFI system partition's mount point (often "
                    "/boot/efi or /efi)";
  }
  if (Type != "vfat") {
    return Folder + " holds a " + Type + " file system, not an EFI system partition (FAT)";
  }
  const std::string Device = DeviceNumber(Status.st_dev);
  const fs::path    Part   = fs::canonical(fs::path(SysfsRoot) / "dev" / "block" / Device, Error);
  if (Error || !fs::exists(Part / "partition")) {
    return Folder + " (device " + Device + ") is not on a disk partition that " + SysfsRoot + " shows";
  }
  const fs::path Disk        = Part.parent_path();
  const UINT64   BlockSize   = std::strtoull(ReadFirstLine(Disk / "queue" / "logical_block_size").c_str(), nullptr, 10);
  Partition->Disk            = "/dev/" + Disk.filename().string();
  Partition->PartitionNumber = (UINT32)std::strtoul(ReadFirstLine(Part / "partition").c_str(), nullptr, 10);
  // sysfs counts 512-byte sectors; the firmware, the disk's logical blocks.
  Partition->PartitionStart = std::strtoull(ReadFirstLine(Part / "start").c_str(), nullptr, 10) * 512 /
                              (BlockSize != 0 ? BlockSize : 512);
  return "";
}
