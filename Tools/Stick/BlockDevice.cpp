/*
 * Decides whether a path names a whole disk that nothing is using, and collects its name, size and
 * model. CheckWholeDisk turns the path into a device number and that into a sysfs folder, then
 * compares the disk with the mounts and swap areas listed under the proc root. Device numbers
 * written as "major:minor" are the common key between stat, sysfs and mountinfo. The sysfs and
 * proc roots are parameters, so both can point at another tree.
 */
#include "BlockDevice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

// A file that cannot be read gives an empty string and no error. CollectDevices takes that as no
// device, and an absent vendor or model just leaves its part of the name out.
std::string ReadFirstLine(const fs::path &Path) {
  std::ifstream In(Path);
  std::string   Line;
  std::getline(In, Line);
  return Line;
}

// Gives "8:1", the form used in mountinfo, in sysfs "dev" files and as the link names under
// dev/block, so the strings can be compared directly.
std::string DeviceNumber(dev_t Device) {
  return std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
}

// mountinfo's fields: ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS... - TYPE SOURCE ...;
// mount points escape blanks as \040.
std::vector<MOUNT> ReadMountInfo(const std::string &ProcRoot) {
  std::vector<MOUNT> Mounts;
  std::ifstream      Info(ProcRoot + "/self/mountinfo");
  for (std::string Line; std::getline(Info, Line);) {
    std::istringstream Fields(Line);
    std::string        Id, Parent, Device, Root, Point, Word;
    if (!(Fields >> Id >> Parent >> Device >> Root >> Point)) {
      continue;
    }
    // A varying number of optional fields stands before the "-", so type and source can be found
    // only by looking for it.
    while (Fields >> Word && Word != "-") {
    }
    std::string Type, Source;
    Fields >> Type >> Source;
    for (size_t At; (At = Point.find("\\040")) != std::string::npos;) {
      Point.replace(At, 4, " ");
    }
    Mounts.push_back({Device, Source, Point, Type});
  }
  return Mounts;
}

namespace {

// The device number of a /dev path a mount or swap names, or empty.
std::string DeviceOfPath(const std::string &Path) {
  // st_rdev is the number of the device the node stands for; st_dev would be that of the file
  // system holding the node. Sources such as "tmpfs" give an empty string.
  struct stat Status;
  return Path.compare(0, 5, "/dev/") == 0 && stat(Path.c_str(), &Status) == 0 && S_ISBLK(Status.st_mode)
             ? DeviceNumber(Status.st_rdev)
             : "";
}

// The mounts, and the swap devices (with no mount point).
std::vector<MOUNT> ReadMounts(const std::string &ProcRoot) {
  std::vector<MOUNT> Mounts = ReadMountInfo(ProcRoot);
  std::ifstream Swaps(ProcRoot + "/swaps");
  std::string   Line;
  std::getline(Swaps, Line);  // the heading
  while (std::getline(Swaps, Line)) {
    std::istringstream Fields(Line);
    std::string        Name;
    if (Fields >> Name) {
      // A swap file lies outside /dev/ and gets an empty number; the file system holding it has
      // its own entry among the mounts.
      Mounts.push_back({DeviceOfPath(Name), Name, "", ""});
    }
  }
  return Mounts;
}

// The sysfs folder of a block device number, links resolved, or empty.
fs::path FolderOfDevice(const std::string &SysfsRoot, const std::string &Device) {
  std::error_code Error;
  // The entry is a link into the device tree. Once resolved, a partition's folder lies inside its
  // disk's folder, which is what makes parent_path() give the disk.
  fs::path        Folder = fs::canonical(fs::path(SysfsRoot) / "dev" / "block" / Device, Error);
  return Error ? fs::path() : Folder;
}

BOOLEAN IsPartition(const fs::path &Folder) { return fs::exists(Folder / "partition"); }

// The device numbers of a disk's partitions and of everything built on
// them (device mapper, RAID: their holders), the disk's own first.
void CollectDevices(const fs::path &Folder, std::set<std::string> *Devices) {
  const std::string Device = ReadFirstLine(Folder / "dev");
  // The insert also ends the recursion for a device reached twice, such as a RAID built on two
  // partitions of one disk.
  if (Device.empty() || !Devices->insert(Device).second) {
    return;
  }
  std::error_code Error;
  for (const auto &Entry : fs::directory_iterator(Folder, Error)) {
    if (Entry.is_directory() && IsPartition(Entry.path())) {
      CollectDevices(Entry.path(), Devices);
    }
  }
  for (const auto &Entry : fs::directory_iterator(Folder / "holders", Error)) {
    CollectDevices(fs::canonical(Entry.path(), Error), Devices);
  }
}

// The whole disks under a device: a partition's disk, or a mapped device's
// slaves' disks.
void CollectDisks(const fs::path &Folder, std::set<std::string> *Disks) {
  std::error_code Error;
  // A device with slaves is not recorded itself; the walk goes down until a folder has none. For
  // dm-0 on sda3 it visits sda3 and records its parent, sda.
  BOOLEAN         Slaves = FALSE;
  for (const auto &Entry : fs::directory_iterator(Folder / "slaves", Error)) {
    Slaves = TRUE;
    CollectDisks(fs::canonical(Entry.path(), Error), Disks);
  }
  if (!Slaves) {
    Disks->insert(IsPartition(Folder) ? Folder.parent_path().filename().string() : Folder.filename().string());
  }
}

std::string Trimmed(std::string Text) {
  // Text of blanks alone is emptied here; the next line then gets npos, and npos + 1 is 0, which
  // is valid for an empty string.
  Text.erase(0, Text.find_first_not_of(' '));
  Text.erase(Text.find_last_not_of(' ') + 1);
  return Text;
}

}  // namespace

std::string ProcRoot() {
  const char *Root = std::getenv("ORVANE_PROC_ROOT");
  return Root != nullptr && *Root != '\0' ? Root : "/proc";
}

std::string CheckWholeDisk(const std::string &Path, const std::string &SysfsRoot, const std::string &ProcRoot,
                           BLOCK_DISK *Disk) {
  struct stat Status;
  if (stat(Path.c_str(), &Status) != 0 || !S_ISBLK(Status.st_mode)) {
    return Path + " is not a block device";
  }
  const fs::path Folder = FolderOfDevice(SysfsRoot, DeviceNumber(Status.st_rdev));
  if (Folder.empty()) {
    return "cannot find " + Path + " (" + DeviceNumber(Status.st_rdev) + ") in " + SysfsRoot + "/dev/block";
  }
  Disk->Name = Folder.filename().string();
  if (IsPartition(Folder)) {
    const std::string Whole = Folder.parent_path().filename().string();
    return Path + " is a partition (number " + ReadFirstLine(Folder / "partition") + " of " + Whole +
           "): give the whole disk, /dev/" + Whole;
  }
  std::set<std::string> Devices;
  CollectDevices(Folder, &Devices);
  const std::vector<MOUNT> Mounts = ReadMounts(ProcRoot);
  // This pass runs before the general one, so the system's own disk is named as such and the user
  // is not told to unmount /. It walks down from the root device to its disks, through any mapping
  // in between.
  for (const MOUNT &Mount : Mounts) {
    if (Mount.MountPoint != "/") {
      continue;
    }
    // The source's own number is preferred because some file systems, btrfs among them, show a
    // number in mountinfo that belongs to no block device.
    const std::string Device     = DeviceOfPath(Mount.Source);
    const fs::path    RootFolder = FolderOfDevice(SysfsRoot, Device.empty() ? Mount.Device : Device);
    std::set<std::string> Disks;
    if (!RootFolder.empty()) {
      CollectDisks(RootFolder, &Disks);
    }
    if (Disks.count(Disk->Name) != 0) {
      return Path + " is the disk this system runs from (/ is " + Mount.Source + ")";
    }
  }
  for (const MOUNT &Mount : Mounts) {
    const std::string Device = DeviceOfPath(Mount.Source);
    // Either number may match. The empty tests skip swap files and sources that are no block
    // device.
    if ((!Mount.Device.empty() && Devices.count(Mount.Device) != 0) || (!Device.empty() && Devices.count(Device) != 0)) {
      return Path + " is in use: " + Mount.Source +
             (Mount.MountPoint.empty() ? " is swap space; swapoff it first"
                                       : " is mounted on " + Mount.MountPoint + "; unmount it first");
    }
  }
  if (ReadFirstLine(Folder / "ro") == "1") {
    return Path + " is read-only";
  }
  // The unit is 512 bytes whatever the disk's own sector size: 15,728,640 sectors are
  // 8,053,063,680 bytes.
  Disk->Size  = std::strtoull(ReadFirstLine(Folder / "size").c_str(), nullptr, 10) * 512;  // sysfs counts 512-byte sectors
  // The outer call removes the joining blank when vendor or model is empty.
  Disk->Model = Trimmed(Trimmed(ReadFirstLine(Folder / "device" / "vendor")) + " " +
                        Trimmed(ReadFirstLine(Folder / "device" / "model")));
  return "";
}
