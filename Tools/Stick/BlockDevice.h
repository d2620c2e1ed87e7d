// Whether a block device may be overwritten with a stick: a whole disk, not
// the one the system runs from, nothing of it mounted or used as swap. Read
// from sysfs and /proc, whose roots the tests point at fake trees.
#ifndef ORVANE_STICK_BLOCK_DEVICE_H_
#define ORVANE_STICK_BLOCK_DEVICE_H_

#include <string>

#include "Uefi.h"

typedef struct {
  std::string Name;   // "sdb"
  UINT64      Size;   // bytes
  std::string Model;  // "SanDisk Ultra", or empty
} BLOCK_DISK;

// Checks the block device at Path (its device number looked up under
// SysfsRoot/dev/block, the mounts in ProcRoot/self/mountinfo and
// ProcRoot/swaps). Returns an empty string, Disk filled in, or the one line
// saying why it is refused.
std::string CheckWholeDisk(const std::string &Path, const std::string &SysfsRoot, const std::string &ProcRoot,
                           BLOCK_DISK *Disk);

// Where the partitions and mounts are read: $ORVANE_PROC_ROOT when set (the
// tests' fake trees), else /proc.
std::string ProcRoot();

#endif  // ORVANE_STICK_BLOCK_DEVICE_H_
