// A GPT disk whose one partition is an EFI system partition (FAT32) holding
// the given files, made on a file with sfdisk, mkfs.vfat and mtools, none of
// which needs root for a file.
#ifndef ORVANE_STICK_DISK_IMAGE_H_
#define ORVANE_STICK_DISK_IMAGE_H_

#include <string>
#include <vector>

#include "Steps.h"

// The partition starts at 1 MiB, as partitioning tools align it.
#define DISK_PARTITION_START (1ULL << 20)
// Room at the end for the backup GPT (33 sectors), kept aligned.
#define DISK_TAIL (1ULL << 20)

typedef struct {
  std::string Source;  // a file on the host
  std::string Name;    // on the partition: "EFI/BOOT/BOOTX64.EFI"
} DISK_FILE;

typedef struct {
  std::string Mkfs, Sfdisk, Mmd, Mcopy;  // the programs' paths
} DISK_TOOLS;

// Finds the programs. Returns an empty string or the line naming the missing one.
std::string FindDiskTools(DISK_TOOLS *Tools);

// Lays out Path, a file of DiskSize bytes, as the disk: the partition table,
// a FAT32 file system of PartitionSize bytes at DISK_PARTITION_START, the
// folders and the files. Returns an empty string or the one line.
std::string MakeDisk(const STEPS *Steps, const DISK_TOOLS *Tools, const std::string &Path, UINT64 PartitionSize,
                     const std::vector<DISK_FILE> &Files);

// Puts Path, made as the DiskSize-byte disk, onto the block device Device
// where it holds anything: from the start to the partition's end, and the
// last DISK_TAIL bytes (the backup partition table); then syncs it and asks
// the kernel to read the new table. Returns an empty string or the one line.
std::string WriteDiskToDevice(const STEPS *Steps, const std::string &Path, const std::string &Device,
                              UINT64 DiskSize, UINT64 PartitionSize);

#endif  // ORVANE_STICK_DISK_IMAGE_H_
