// The machine's boot entries as the firmware keeps them (BootOrder and
// Boot#### in efivarfs, under a sysfs root the tests point at fake trees),
// and the efibootmgr command that puts Orvane in front of the first one.
#ifndef ORVANE_STICK_BOOT_ENTRY_H_
#define ORVANE_STICK_BOOT_ENTRY_H_

#include <string>
#include <vector>

#include "Uefi.h"

typedef struct {
  std::string Variable;         // "Boot0001"
  std::string Description;      // "debian"
  UINT32      PartitionNumber;  // of its hard-drive node
  UINT64      PartitionStart;   // in the disk's logical blocks
  std::string Loader;           // "\EFI\debian\shimx64.efi"
  std::string Arguments;        // its optional data, when that is UCS-2 text; else empty
} BOOT_ENTRY;

// The partition an EFI system partition's mount point lies on, as the
// firmware's hard-drive node names it.
typedef struct {
  std::string Disk;             // "/dev/nvme0n1"
  UINT32      PartitionNumber;
  UINT64      PartitionStart;   // in the disk's logical blocks
} ESP_PARTITION;

// Finds the partition mounted at Folder (ProcRoot/self/mountinfo, a FAT file
// system, its device in SysfsRoot). Returns an empty string or the one line.
std::string FindEspPartition(const std::string &Folder, const std::string &SysfsRoot, const std::string &ProcRoot,
                             ESP_PARTITION *Partition);

// The first entry of BootOrder that starts a file from a partition and is not
// Skip (Orvane's own loader path, compared without case); Own is set to the
// first entry that starts Skip ("Boot0003"), if any. Returns an empty string
// or the one line telling why there is no other.
std::string FindFirstLoader(const std::string &SysfsRoot, const std::string &Skip, BOOT_ENTRY *Entry,
                            std::string *Own);

// Decodes an EFI_LOAD_OPTION (a Boot#### variable without its 4 attribute
// bytes). Returns FALSE for one that is cut short or malformed.
BOOLEAN ReadLoadOption(const std::vector<UINT8> &Option, BOOT_ENTRY *Entry);

#endif  // ORVANE_STICK_BOOT_ENTRY_H_
