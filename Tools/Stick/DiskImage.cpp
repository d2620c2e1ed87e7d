#include "DiskImage.h"

#include <set>

namespace {

// The EFI system partition's GPT type.
const char kEspType[] = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const UINT64 kSector  = 512;

}  // namespace

std::string FindDiskTools(DISK_TOOLS *Tools) {
  std::string Error = FindProgram("mkfs.vfat", &Tools->Mkfs);
  if (Error.empty()) {
    Error = FindProgram("sfdisk", &Tools->Sfdisk);
  }
  if (Error.empty()) {
    Error = FindProgram("mmd", &Tools->Mmd);
  }
  if (Error.empty()) {
    Error = FindProgram("mcopy", &Tools->Mcopy);
  }
  return Error;
}

std::string MakeDisk(const STEPS *Steps, const DISK_TOOLS *Tools, const std::string &Path, UINT64 PartitionSize,
                     const std::vector<DISK_FILE> &Files) {
  // The first usable sector right after the partition entries, as gdisk and
  // parted leave it; the partition itself starts aligned.
  const std::string Table = "label: gpt\nfirst-lba: 34\nstart=" + std::to_string(DISK_PARTITION_START / kSector) +
                            ", size=" + std::to_string(PartitionSize / kSector) + ", type=" + kEspType +
                            ", name=\"EFI system partition\"\n";
  std::string Error = StepRun(Steps, {Tools->Sfdisk, "--quiet", "--no-reread", "--no-tell-kernel", Path}, Table);
  if (!Error.empty()) {
    return Error;
  }
  // FAT32, as the UEFI specification asks of a system partition; the hidden
  // sectors are the partition's start, as a partitioning tool writes them.
  const std::string Start = std::to_string(DISK_PARTITION_START / kSector);
  Error = StepRun(Steps, {Tools->Mkfs, "-F", "32", "-n", "ORVANE", "-h", Start, "--offset", Start, Path,
                          std::to_string(PartitionSize / 1024)});
  if (!Error.empty()) {
    return Error;
  }
  // mtools checks the geometry of a whole disk, which a partition need not match.
  const std::vector<std::string> Environment = {"MTOOLS_SKIP_CHECK=1"};
  const std::string              Volume      = Path + "@@" + std::to_string(DISK_PARTITION_START);
  std::vector<std::string>       Folders     = {Tools->Mmd, "-i", Volume};
  std::set<std::string>          Made;
  for (const DISK_FILE &File : Files) {
    for (size_t Slash = File.Name.find('/'); Slash != std::string::npos; Slash = File.Name.find('/', Slash + 1)) {
      if (Made.insert(File.Name.substr(0, Slash)).second) {
        Folders.push_back("::/" + File.Name.substr(0, Slash));
      }
    }
  }
  if (Folders.size() > 3 && !(Error = StepRun(Steps, Folders, "", Environment)).empty()) {
    return Error;
  }
  for (const DISK_FILE &File : Files) {
    if (!(Error = StepRun(Steps, {Tools->Mcopy, "-i", Volume, File.Source, "::/" + File.Name}, "", Environment))
             .empty()) {
      return Error;
    }
  }
  return "";
}
