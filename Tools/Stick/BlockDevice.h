// Whether a block device may be overwritten with a stick: a whole disk, not
// the one the system runs from, nothing of it mounted or used as swap. Read
// from sysfs and /proc, whose roots the tests point at fake trees.
#ifndef ORVANE_STICK_BLOCK_DEVICE_H_
#define ORVANE_STICK_BLOCK_DEVICE_H_

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Uefi.h"

typedef struct {
  std::string Name;   // "sdb"
  UINT64      Size;   // bytes
  std::string Model;  // "SanDisk Ultra", or empty
} BLOCK_DISK;

typedef struct {
  std::string Device;      // "8:17"
  std::string Source;      // "/dev/sdb1", as mountinfo names it
  std::string MountPoint;  // "/media/stick"; empty for swap
  std::string Type;        // "vfat"; empty for swap
} MOUNT;

// The first line of a sysfs file, without its newline; empty when unreadable.
std::string ReadFirstLine(const std::filesystem::path &Path);

// "MAJOR:MINOR", as sysfs and mountinfo name a device.
std::string DeviceNumber(dev_t Device);

// The mounts of ProcRoot/self/mountinfo, in its order, blanks in mount points unescaped.
std::vector<MOUNT> ReadMountInfo(const std::string &ProcRoot);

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
