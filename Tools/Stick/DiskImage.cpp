#include "DiskImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The EFI system partition's GPT type.
const char kEspType[] = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const UINT64 kSector  = 512;

// Writes Length bytes from Offset of the finished image to the same place of the device.
std::string CopyRange(int From, int To, UINT64 Offset, UINT64 Length, const std::string &Device) {
  std::vector<char> Buffer(1 << 20);
  for (UINT64 Done = 0; Done < Length;) {
    const size_t  Want = (size_t)std::min<UINT64>(Buffer.size(), Length - Done);
    const ssize_t Got  = pread(From, Buffer.data(), Want, (off_t)(Offset + Done));
    if (Got <= 0) {
      return std::string("cannot read the image made: ") + std::strerror(Got < 0 ? errno : EIO);
    }
    for (ssize_t Put = 0; Put < Got;) {
      const ssize_t Wrote = pwrite(To, Buffer.data() + Put, (size_t)(Got - Put), (off_t)(Offset + Done + Put));
      if (Wrote < 0 && errno == EINTR) {
        continue;
      }
      if (Wrote <= 0) {
        return "cannot write " + Device + ": " + std::strerror(Wrote < 0 ? errno : EIO);
      }
      Put += Wrote;
    }
    Done += (UINT64)Got;
  }
  return "";
}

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

std::string WriteDiskToDevice(const STEPS *Steps, const std::string &Path, const std::string &Device,
                              UINT64 DiskSize, UINT64 PartitionSize) {
  const UINT64 Head = DISK_PARTITION_START + PartitionSize;
  return StepDo(Steps,
                "write bytes 0 to " + std::to_string(Head) + " and the last " + std::to_string(DISK_TAIL) + " of " +
                    Path + " to " + Device + ", sync, and have the kernel read its new partition table",
                [&]() -> std::string {
                  const int From = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
                  if (From < 0) {
                    return "cannot read the image made, " + Path + ": " + std::strerror(errno);
                  }
                  // O_EXCL: the kernel refuses a disk it uses itself (a partition mounted).
                  const int To = open(Device.c_str(), O_WRONLY | O_EXCL | O_CLOEXEC);
                  std::string Error = To < 0 ? "cannot open " + Device + ": " + std::strerror(errno) : "";
                  if (Error.empty()) {
                    Error = CopyRange(From, To, 0, Head, Device);
                  }
                  if (Error.empty()) {
                    Error = CopyRange(From, To, DiskSize - DISK_TAIL, DISK_TAIL, Device);
                  }
                  if (Error.empty() && fsync(To) != 0) {
                    Error = "cannot sync " + Device + ": " + std::strerror(errno);
                  }
                  if (Error.empty()) {
                    ioctl(To, BLKRRPART);  // a kernel that keeps the old table still boots the stick
                  }
                  if (To >= 0) {
                    close(To);
                  }
                  close(From);
                  return Error;
                });
}
