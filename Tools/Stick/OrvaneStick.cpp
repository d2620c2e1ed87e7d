// orvane-stick [options] PICTURE TARGET: a bootable stick, or a disk image
// file, that shows PICTURE with no shell; orvane-stick --esp DIR PICTURE:
// Orvane on this machine's EFI system partition, in front of its OS loader.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Architecture.h"
#include "BlockDevice.h"
#include "BootEntry.h"
#include "CommandLine.h"
#include "DiskImage.h"
#include "ReadWholeFile.h"
#include "SafeOutput.h"
#include "Screen.h"
#include "Steps.h"
#include "Ucs2.h"

namespace fs = std::filesystem;

// Turns one picture into something that boots to it, in one of two ways picked by main from
// whether --esp was given. MakeStick builds a whole GPT disk in a file, then renames that file
// over the target or copies it to a block device. InstallOnEsp puts the image and picture into a
// mounted EFI system partition and prints or runs an efibootmgr command. Both choose images
// through ChooseImages, sign them through ImageToInstall, and change files through the STEPS held
// in STICK_OPTIONS, so that a dry run can print the steps instead. Checks and the question come
// before the writing. Functions return an empty string for success or the one line that Fail
// prints.
enum {
  OptionScreen, OptionArch, OptionKey, OptionCert, OptionShell, OptionSize, OptionImages,
  OptionEsp, OptionTimeout, OptionRun, OptionYes, OptionDryRun
};

// The Id in a row is what the switch in ReadOptions goes by, so a new row needs its own case
// there. Rows with a null value name are flags, and ReadOptions does not look at their Use.Value.
static const TOOL_OPTION Options[] = {
    {OptionScreen, "--screen", "WIDTHxHEIGHT",
     "prepare the picture for that screen (orvane-prepare --screen); this-machine: this machine's firmware screen", 0},
    {OptionArch, "--arch", "LIST", "architectures, comma-separated (" ORVANE_STICK_ARCHITECTURES "; default: every image found)", 0},
    {OptionKey, "--key", "KEY.pem", "sign the images with this key (Secure Boot), with --cert", 0},
    {OptionCert, "--cert", "CERT.pem", "the key's certificate, PEM", 0},
    {OptionShell, "--shell", "FILE", "also put a UEFI shell on the stick: shellARCH.efi or Debian's efi-shell-ARCH .deb", 0},
    {OptionSize, "--size", "MIB", "size of the EFI system partition in MiB (default 64, at least 34)", 0},
    {OptionImages, "--images", "DIR", "where the Orvane images are (default: the installed ones)", 0},
    {OptionEsp, "--esp", "DIR", "install into the EFI system partition mounted at DIR instead of making a stick", 0},
    {OptionTimeout, "--timeout", "SECONDS", "with --esp: how long the boot entry's Orvane shows the picture", 0},
    {OptionRun, "--run", nullptr, "with --esp: run the efibootmgr command instead of printing it", 0},
    {OptionYes, "--yes", nullptr, "write a device or replace an image file without asking", 0},
    {OptionDryRun, "--dry-run", nullptr, "check everything and print every step, doing none", 0},
};

static const TOOL_COMMAND Command = {
    "orvane-stick", "PICTURE TARGET",
    "  or:  orvane-stick [OPTION]... --esp DIR PICTURE\n"
    "Makes TARGET (a disk image file, or a whole disk such as /dev/sdb) a GPT disk whose EFI system partition "
    "boots Orvane.efi on every architecture chosen, showing PICTURE (prepared by orvane-prepare) without a UEFI "
    "shell. With --esp, installs Orvane and PICTURE into the EFI system partition mounted at DIR and prints the "
    "efibootmgr command that adds a boot entry starting them before the machine's first loader.\n"
    "Exit status: 0 written (or, with --dry-run, checked); 1 refused, not confirmed or failed; 64 a usage error.\n",
    Options, sizeof(Options) / sizeof(Options[0]), 1, 2};

// The partition's default size: room for every image, a shell for each and a
// large picture, and still FAT32 (at least 65525 clusters of 512 bytes).
#define DEFAULT_PARTITION_MIB 64
// 34 MiB is 69632 sectors of 512 bytes, 4107 more than the 65525 clusters FAT32 needs, which
// leaves room for its tables.
#define MIN_PARTITION_MIB     34
// 65536 MiB is 2 to the 36th bytes, more than 32 bits hold, so sizes are widened to UINT64 before
// they are shifted into bytes.
#define MAX_PARTITION_MIB     65536

// What the command line asked for, passed to nearly every helper. An empty string or list means
// the option was not given. Timeout stays text because it goes unchanged into Orvane's own command
// line.
typedef struct {
  std::string              Screen, Key, Cert, Images, Esp, Timeout;
  std::vector<std::string> Arches, Shells;
  UINT64                   PartitionSize;
  BOOLEAN                  Run, Yes;
  // Carries DryRun to StepRun and StepDo, so code that changes something outside the work folder
  // belongs in a step.
  STEPS                    Steps;
} STICK_OPTIONS;

// An image file paired with its row of Architectures(). The row is pointed to, not owned, and
// ChooseImages compares rows by address.
typedef struct {
  const STICK_ARCHITECTURE *Architecture;
  std::string               Path;
} STICK_IMAGE;

static int Fail(const std::string &Message) { return ToolFail(&Command, Message); }

// Splits at commas and drops empty words: "a,,b," gives "a" and "b".
static std::vector<std::string> SplitList(const std::string &Text) {
  std::vector<std::string> Words;
  // Start may equal the size once, for the empty word after a trailing comma. Start = End + 1 then
  // passes the size and ends the loop.
  for (size_t Start = 0; Start <= Text.size();) {
    size_t End = Text.find(',', Start);
    End        = End == std::string::npos ? Text.size() : End;
    if (End > Start) {
      Words.push_back(Text.substr(Start, End - Start));
    }
    Start = End + 1;
  }
  return Words;
}

// Digits alone, with no sign or blank. Nine digits at most keep the value to 999999999, so
// std::stoul neither throws nor overflows, even where unsigned long has 32 bits.
static BOOLEAN IsNumber(const std::string &Text) {
  return !Text.empty() && Text.size() <= 9 && Text.find_first_not_of("0123456789") == std::string::npos;
}

// Returns an empty string or the usage error.
static std::string ReadOptions(const TOOL_COMMAND_LINE &Line, STICK_OPTIONS *Options) {
  Options->PartitionSize = (UINT64)DEFAULT_PARTITION_MIB << 20;
  for (const TOOL_OPTION_USE &Use : Line.Uses) {
    switch (Use.Id) {
      case OptionScreen: Options->Screen = Use.Value; break;
      case OptionArch:
        // A repeated --arch replaces the earlier list, while a repeated --shell adds another
        // shell.
        Options->Arches = SplitList(Use.Value);
        // Unknown names are refused here as usage errors, so ChooseImages later sees none but
        // known ones.
        for (const std::string &Name : Options->Arches) {
          if (ArchitectureNamed(Name) == nullptr) {
            return "--arch knows " + ArchitectureNames() + ", not \"" + Name + "\"";
          }
        }
        break;
      case OptionKey: Options->Key = Use.Value; break;
      case OptionCert: Options->Cert = Use.Value; break;
      case OptionShell: Options->Shells.push_back(Use.Value); break;
      case OptionSize:
        // IsNumber has to come first, since std::stoul throws on text that is not a number.
        if (!IsNumber(Use.Value) || std::stoul(Use.Value) < MIN_PARTITION_MIB ||
            std::stoul(Use.Value) > MAX_PARTITION_MIB) {
          return "--size wants MiB, " + std::to_string(MIN_PARTITION_MIB) + " to " +
                 std::to_string(MAX_PARTITION_MIB) + ", not \"" + Use.Value + "\"";
        }
        // Widened before the shift: 64 becomes 67108864 bytes, and the largest size would not fit
        // in 32 bits.
        Options->PartitionSize = (UINT64)std::stoul(Use.Value) << 20;
        break;
      case OptionImages: Options->Images = Use.Value; break;
      case OptionEsp: Options->Esp = Use.Value; break;
      case OptionTimeout:
        if (!IsNumber(Use.Value)) {
          return "--timeout wants whole seconds, not \"" + Use.Value + "\"";
        }
        Options->Timeout = Use.Value;
        break;
      case OptionRun: Options->Run = TRUE; break;
      case OptionYes: Options->Yes = TRUE; break;
      case OptionDryRun: Options->Steps.DryRun = TRUE; break;
    }
  }
  // True when exactly one of the two is given. Later code can therefore test Key alone to know
  // whether to sign.
  if (Options->Key.empty() != Options->Cert.empty()) {
    return "--key and --cert go together";
  }
  const BOOLEAN Esp = !Options->Esp.empty();
  // The exact operand count for the mode, which lets main index Operands[1] for a stick without
  // checking again.
  if (Line.Operands.size() != (Esp ? 1u : 2u)) {
    return Esp ? "--esp DIR takes one operand, PICTURE" : "give PICTURE and TARGET (or --esp DIR PICTURE)";
  }
  if (!Esp && (Options->Run || !Options->Timeout.empty())) {
    return std::string(Options->Run ? "--run" : "--timeout") +
           " is for --esp's boot entry; a stick's Orvane starts with no options";
  }
  if (Esp && !Options->Shells.empty()) {
    return "--shell is for a stick";
  }
  return "";
}

// The folder this program was started from, links resolved.
static fs::path ToolFolder() {
  // The kernel's link names the real program file even when the tool was started through PATH or a
  // symbolic link, so its neighbours are found from any current folder.
  std::error_code Error;
  return fs::read_symlink("/proc/self/exe", Error).parent_path();
}

// Where the images are: --images, the build folder (the tools sit beside the
// images there), or the installed folder relative to the installed tool.
static fs::path ImagesFolder(const STICK_OPTIONS *Options) {
  if (!Options->Images.empty()) {
    return Options->Images;
  }
  const fs::path Tool = ToolFolder();
  // The build folder is recognised by an Orvane.efi lying beside the tool. Otherwise
  // lexically_normal folds away any ".." in the joined path, which keeps the paths shown in
  // messages and steps short.
  return fs::exists(Tool / "Orvane.efi") ? Tool : (Tool / ORVANE_STICK_IMAGES).lexically_normal();
}

// The image of every architecture row found in Folder under the build's name
// for it, with that architecture's PE machine.
static std::vector<STICK_IMAGE> FindImages(const fs::path &Folder) {
  std::vector<STICK_IMAGE> Images;
  // Row is a reference because its address is kept in the result, where a copy would be gone after
  // the loop turn.
  for (const STICK_ARCHITECTURE &Row : Architectures()) {
    const std::string Path = (Folder / Row.Image).string();
    UINT16            Machine;
    // A missing or unreadable file is skipped without a message, and so is one whose PE machine is
    // another architecture's. The caller reports it when nothing at all was found.
    if (ReadPeMachine(Path, &Machine).empty() && Machine == Row.Machine) {
      Images.push_back({&Row, Path});
    }
  }
  return Images;
}

// The images of the architectures asked for (all found when none is).
static std::string ChooseImages(const STICK_OPTIONS *Options, const std::vector<std::string> &Arches,
                                std::vector<STICK_IMAGE> *Chosen) {
  const fs::path                 Folder = ImagesFolder(Options);
  const std::vector<STICK_IMAGE> Found  = FindImages(Folder);
  if (Found.empty()) {
    return "no Orvane image in " + Folder.string() + " (give the folder with --images)";
  }
  // No list means all images found, which gives a stick that boots on several architectures.
  // InstallOnEsp always passes one name.
  if (Arches.empty()) {
    *Chosen = Found;
    return "";
  }
  for (const std::string &Name : Arches) {
    const STICK_IMAGE *Match = nullptr;
    for (const STICK_IMAGE &Image : Found) {
      // Compares row addresses, not names, so Architectures() and ArchitectureNamed() must hand
      // out rows of the same table.
      Match = Image.Architecture == ArchitectureNamed(Name) ? &Image : Match;
    }
    if (Match == nullptr) {
      std::string Have;
      for (const STICK_IMAGE &Image : Found) {
        Have += (Have.empty() ? "" : ", ") + std::string(Image.Architecture->Name);
      }
      return "no " + Name + " image in " + Folder.string() + " (it has " + Have + ")";
    }
    // Copied out because Match points into Found, which ends with this function.
    Chosen->push_back(*Match);
  }
  return "";
}

// A private folder for the files made on the way, removed at the end.
class WORK_FOLDER {
 public:
  std::string Make() {
    const char *Tmp  = std::getenv("TMPDIR");
    std::string Name = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/orvane-stick.XXXXXX";
    // mkdtemp replaces the X characters in place, hence the writable buffer, and creates the
    // folder with access for its owner alone.
    if (mkdtemp(&Name[0]) == nullptr) {
      return "cannot make a work folder in " + Name.substr(0, Name.rfind('/')) + ": " + std::strerror(errno);
    }
    // Set only after success, so the destructor has nothing to remove when no folder was made.
    Path = Name;
    return "";
  }
  // Runs on every return from MakeStick and InstallOnEsp, taking signed copies, unpacked shells
  // and a device's disk image with it. The error-code form of remove_all is used because a
  // destructor must not throw; a failed removal goes unreported.
  ~WORK_FOLDER() {
    std::error_code Error;
    if (!Path.empty()) {
      fs::remove_all(Path, Error);
    }
  }
  std::string Path;
};

// orvane-prepare, beside this tool, with --screen passed on.
static std::string Prepare(const STICK_OPTIONS *Options, const std::string &Picture, const std::string &Output) {
  // The "--" keeps a picture whose name starts with a dash from being read as an option.
  std::vector<std::string> Arguments = {(ToolFolder() / "orvane-prepare").string(), "--", Picture, Output};
  if (!Options->Screen.empty()) {
    // Put right after the program's name and so before "--", where it still counts as an option:
    // orvane-prepare --screen 1920x1080 -- PICTURE OUTPUT.
    Arguments.insert(Arguments.begin() + 1, {"--screen", Options->Screen});
  }
  return StepRun(&Options->Steps, Arguments);
}

// The image itself, or, with a key, its copy signed into the work folder.
static std::string ImageToInstall(const STICK_OPTIONS *Options, const STICK_IMAGE &Image, const std::string &Work,
                                  std::string *Path) {
  // With no key there is no step at all, and the caller installs straight from the images folder.
  if (Options->Key.empty()) {
    *Path = Image.Path;
    return "";
  }
  *Path = Work + "/" + std::string(Image.Architecture->Removable);
  // The signing script is looked for beside the image, so a folder given with --images must hold
  // it too when a key is used.
  const fs::path Script = fs::path(Image.Path).parent_path() / "sign-image.sh";
  return StepRun(&Options->Steps, {Script.string(), Options->Key, Options->Cert, Image.Path, *Path});
}

// A shell for the stick: a shellARCH.efi file, or Debian's efi-shell-ARCH
// package, unpacked into the work folder.
static std::string AddShell(const STICK_OPTIONS *Options, const std::string &Given, const std::string &Work,
                            size_t Number, std::vector<DISK_FILE> *Files) {
  std::string Path = Given;
  const std::string Base = fs::path(Given).filename().string();
  // The name's ending decides: ".deb" is unpacked first, anything else is taken as the shell image
  // itself.
  if (Base.size() > 4 && Base.compare(Base.size() - 4, 4, ".deb") == 0) {
    const size_t Under = Base.find('_');
    // The architecture is the text between the 10-character prefix and the first underscore: in
    // efi-shell-x64_VERSION_all.deb the underscore is at 13, so substr(10, 3) gives "x64". The
    // prefix holds no underscore, so Under - 10 cannot go below zero.
    const std::string Arch = Base.compare(0, 10, "efi-shell-") == 0 && Under != std::string::npos
                                 ? Base.substr(10, Under - 10) : "";
    if (ArchitectureNamed(Arch) == nullptr) {
      return Given + " is not one of Debian's efi-shell-ARCH packages (efi-shell-x64_VERSION_all.deb, ...)";
    }
    std::string DpkgDeb;
    std::string Error = FindProgram("dpkg-deb", &DpkgDeb);
    // Number is the shell's place in the list, which keeps two packages apart as shell-0 and
    // shell-1.
    const std::string Folder = Work + "/shell-" + std::to_string(Number);
    if (Error.empty()) {
      Error = StepRun(&Options->Steps, {DpkgDeb, "-x", Given, Folder});
    }
    if (!Error.empty()) {
      return Error;
    }
    Path = Folder + "/usr/share/efi-shell-" + Arch + "/shell" + Arch + ".efi";
    // In a dry run nothing was unpacked, so there is no file to read the machine from and the
    // architecture in the package's name has to do.
    if (Options->Steps.DryRun) {
      Files->push_back({Path, "shell" + Arch + ".efi"});
      return "";
    }
  }
  UINT16            Machine;
  std::string       Error        = ReadPeMachine(Path, &Machine);
  // A null row has two causes, told apart by Error in the next test: the file could not be read as
  // a PE image, or its machine is in no row.
  const STICK_ARCHITECTURE *Architecture = Error.empty() ? ArchitectureOfMachine(Machine) : nullptr;
  if (Architecture == nullptr) {
    return Error.empty() ? Path + " is an EFI image of no architecture a stick boots" : Error;
  }
  // The root folder, where firmware's "Launch EFI Shell from filesystem" and boot managers look.
  Files->push_back({Path, "shell" + std::string(Architecture->Name) + ".efi"});
  return "";
}

// Asks on the terminal (standard error, standard input) unless --yes.
static BOOLEAN Confirm(const STICK_OPTIONS *Options, const std::string &Question) {
  // A dry run counts as a yes, since the steps that follow are printed and not done.
  if (Options->Yes || Options->Steps.DryRun) {
    return TRUE;
  }
  std::fprintf(stderr, "%s: %s [y/N] ", Command.Name, Question.c_str());
  std::fflush(stderr);
  char Answer[16] = "";
  // At end of input Answer stays empty, which means no. The line feed ends the prompt's line, as
  // the user's Enter key would have.
  if (std::fgets(Answer, sizeof(Answer), stdin) == nullptr) {
    std::fputc('\n', stderr);
  }
  // The compared texts include the line feed, so a longer line that merely starts with "y" is a
  // no.
  return std::strcmp(Answer, "y\n") == 0 || std::strcmp(Answer, "yes\n") == 0 || std::strcmp(Answer, "Y\n") == 0;
}

// Decimal gigabytes, as disks are labelled: 31914983424 bytes give "31.9 GB".
static std::string SizeText(UINT64 Bytes) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%.1f GB", (double)Bytes / 1e9);
  return Text;
}

// Images, tools, target and the user's consent are settled first. The files are then gathered in a
// work folder, the disk is laid out in an ordinary file, and the last step moves that file or
// copies it to the device. A failure before that step leaves the target as it was.
static int MakeStick(STICK_OPTIONS *Options, const std::string &Picture, const std::string &Target) {
  std::vector<STICK_IMAGE> Images;
  std::string              Error = ChooseImages(Options, Options->Arches, &Images);
  DISK_TOOLS               Tools;
  if (Error.empty()) {
    Error = FindDiskTools(&Tools);
  }
  if (!Error.empty()) {
    return Fail(Error);
  }
  // What TARGET is decides how it is written, before anything is.
  struct stat Status;
  // lstat sees a dangling symbolic link as existing, and an error other than ENOENT counts as
  // existing too, so in doubt the user is asked.
  const BOOLEAN Exists = lstat(Target.c_str(), &Status) == 0 || errno != ENOENT;
  // stat follows links, so a link to a block device, such as those under /dev/disk/by-id, is
  // treated as the device.
  const BOOLEAN Device = stat(Target.c_str(), &Status) == 0 && S_ISBLK(Status.st_mode);
  BLOCK_DISK    Disk   = {"", 0, ""};
  // The smallest disk that holds everything: 1 MiB before the partition, the partition and 1 MiB
  // after it, so 66 MiB by default.
  UINT64        DiskSize = DISK_PARTITION_START + Options->PartitionSize + DISK_TAIL;
  SAFE_OUTPUT   Output;
  if (Device) {
    if (!(Error = CheckWholeDisk(Target, ScreenSysfsRoot(), ProcRoot(), &Disk)).empty()) {
      return Fail(Error);
    }
    if (Disk.Size < DiskSize) {
      return Fail(Target + " holds " + std::to_string(Disk.Size) + " bytes, fewer than the " +
                  std::to_string(DiskSize) + " the stick needs (--size)");
    }
    // The image takes the whole disk's size because the backup partition table belongs in the
    // disk's last sectors, and WriteDiskToDevice copies the image's tail to the same offset.
    DiskSize = Disk.Size;
  } else if (!(Error = SafeOutputPlan(Target, Picture, FALSE, &Output)).empty()) {
    return Fail(Error);
  } else if (SafeOutputInPlace(&Output)) {
    return Fail(Target + " is neither a disk image file nor a block device");
  }
  const std::string Question =
      Device ? "erase everything on " + Target + " (" + (Disk.Model.empty() ? "" : Disk.Model + ", ") +
                   SizeText(Disk.Size) + ") and make it an Orvane stick?"
             : "replace " + Target + "?";
  // A new image file destroys nothing, so it is made without a question.
  if ((Device || Exists) && !Confirm(Options, Question)) {
    return Fail("nothing written");
  }

  // Made in a dry run as well, so the printed steps name paths in a real folder.
  WORK_FOLDER Work;
  if (!(Error = Work.Make()).empty()) {
    return Fail(Error);
  }
  std::vector<DISK_FILE> Files;
  for (const STICK_IMAGE &Image : Images) {
    std::string Path;
    if (!(Error = ImageToInstall(Options, Image, Work.Path, &Path)).empty()) {
      return Fail(Error);
    }
    Files.push_back({Path, "EFI/BOOT/" + std::string(Image.Architecture->Removable)});
  }
  const std::string Bitmap = Work.Path + "/orvane.bmp";
  if (!(Error = Prepare(Options, Picture, Bitmap)).empty()) {
    return Fail(Error);
  }
  Files.push_back({Bitmap, "EFI/BOOT/orvane.bmp"});
  for (size_t Index = 0; Index < Options->Shells.size(); Index++) {
    if (!(Error = AddShell(Options, Options->Shells[Index], Work.Path, Index, &Files)).empty()) {
      return Fail(Error);
    }
  }
  // FAT32's tables and folders take about 1 % of a partition this size.
  UINT64 Needed = 0;
  for (const DISK_FILE &File : Files) {
    std::error_code SizeError;
    const uintmax_t Size = fs::file_size(File.Source, SizeError);
    // A file that cannot be measured counts as nothing. In a dry run that covers the files its
    // steps would have made.
    Needed += SizeError ? 0 : (UINT64)Size;
  }
  // One sixteenth is kept free, so the default 64 MiB partition takes up to 60 MiB of files.
  // Checking here gives a clear message before mcopy would run out of room.
  if (Needed > Options->PartitionSize - Options->PartitionSize / 16) {
    return Fail("the files take " + std::to_string(Needed >> 20) + " MiB, too many for a " +
                std::to_string(Options->PartitionSize >> 20) + " MiB partition; give a larger --size");
  }

  // For a device the image is a file in the work folder. Otherwise it is a temporary beside the
  // target, and this name with its X characters is just what the steps show.
  const std::string Image = Device ? Work.Path + "/disk.img" : Output.Target + ".XXXXXX";
  Error = StepDo(&Options->Steps, "a " + std::to_string(DiskSize) + "-byte file " + Image + " (zeros)",
                 [&]() -> std::string {
                   if (Device) {
                     const int Fd = open(Image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                     // ftruncate extends the file without writing data, so on file systems with
                     // sparse files an image as large as the disk takes little space.
                     const BOOLEAN Made = Fd >= 0 && ftruncate(Fd, (off_t)DiskSize) == 0;
                     if (Fd >= 0) {
                       close(Fd);
                     }
                     return Made ? "" : "cannot make " + Image + ": " + std::strerror(errno);
                   }
                   std::string Failed = SafeOutputOpen(&Output);
                   if (Failed.empty() && ftruncate(Output.Fd, (off_t)DiskSize) != 0) {
                     Failed = "cannot write " + Target + ": " + std::strerror(errno);
                   }
                   return Failed;
                 });
  // The temporary's real name exists only once the step above has run, so a dry run keeps the
  // placeholder name.
  const std::string Made = Device || Options->Steps.DryRun ? Image : Output.Temporary;
  if (Error.empty()) {
    Error = MakeDisk(&Options->Steps, &Tools, Made, Options->PartitionSize, Files);
  }
  if (Error.empty()) {
    // The target is touched here for the first time: a device gets the used ranges copied, an
    // image file appears whole by a rename.
    Error = Device ? WriteDiskToDevice(&Options->Steps, Image, Target, DiskSize, Options->PartitionSize)
                   : StepDo(&Options->Steps, "rename " + Image + " to " + Output.Target,
                            [&]() { return SafeOutputCommit(&Output); });
  }
  if (!Error.empty()) {
    // The temporary lies beside the target, not in the work folder, so the destructor would not
    // remove it.
    if (!Device && !Options->Steps.DryRun) {
      SafeOutputDiscard(&Output);
    }
    return Fail(Error);
  }
  if (!Options->Steps.DryRun) {
    std::string Held;
    for (const DISK_FILE &File : Files) {
      // Shown as the firmware writes paths: "EFI/BOOT/BOOTX64.EFI" becomes
      // "\EFI\BOOT\BOOTX64.EFI".
      std::string Name = "\\" + File.Name;
      std::replace(Name.begin(), Name.end(), '/', '\\');
      Held += (Held.empty() ? "" : ", ") + Name;
    }
    std::printf("%s: a GPT disk, its %llu MiB EFI system partition holding %s\n", Target.c_str(),
                (unsigned long long)(Options->PartitionSize >> 20), Held.c_str());
  }
  return ToolFinish(&Command, 0);
}

// Writes Data over Target through a temporary file beside it.
static std::string InstallData(const std::vector<UINT8> &Data, const std::string &Target) {
  SAFE_OUTPUT Output;
  std::string Error = SafeOutputPlan(Target, "", FALSE, &Output);
  return Error.empty() ? SafeOutputWriteAll(&Output, Data.data(), Data.size()) : Error;
}

// Copies Source over Target through a temporary file beside it.
static std::string InstallFile(const STEPS *Steps, const std::string &Source, const std::string &Target) {
  return StepDo(Steps, "copy " + Source + " to " + Target, [&]() -> std::string {
    std::vector<UINT8> Data;
    // The file is read whole before the target is planned, so an unreadable source leaves the
    // target alone.
    if (int Errno = ReadWholeFile(Source.c_str(), &Data); Errno != 0) {
      return ReadFailureLine(Source, Errno);
    }
    return InstallData(Data, Target);
  });
}

// The boot entry's options as the firmware hands them to Orvane: UCS-2 and a
// null unit. efibootmgr's own --unicode writes no null unit, so the entry
// takes this file's bytes as they are (--append-binary-args).
static std::string InstallOptions(const STEPS *Steps, const std::string &Arguments, const std::string &Target) {
  return StepDo(Steps, "write the boot entry's options, \"" + Arguments + "\" in UCS-2 and a null unit, to " + Target,
                [&]() -> std::string {
                  std::vector<UINT8> Data;
                  if (!Utf8ToUcs2(Arguments, &Data)) {
                    return "the boot entry's options \"" + Arguments + "\" are not UTF-8 text";
                  }
                  // The null unit is two zero bytes, since a UCS-2 character takes two.
                  Data.insert(Data.end(), {0, 0});
                  return InstallData(Data, Target);
                });
}

// Finds the partition, the architecture and the loader to go on to, then installs the image, the
// picture and the options file, and deals with the boot entry last, so an entry never points at
// files not yet written. Having no loader to go on to is just a warning: Orvane is then installed
// to start alone.
static int InstallOnEsp(STICK_OPTIONS *Options, const std::string &Picture) {
  ESP_PARTITION Partition;
  std::string   Error = FindEspPartition(Options->Esp, ScreenSysfsRoot(), ProcRoot(), &Partition);
  if (!Error.empty()) {
    return Fail(Error);
  }
  std::vector<std::string> Arches = Options->Arches;
  if (Arches.size() > 1) {
    return Fail("--esp installs one architecture, this machine's firmware's; --arch names " +
                std::to_string(Arches.size()));
  }
  if (Arches.empty()) {
    const STICK_ARCHITECTURE *Architecture;
    if (!(Error = ThisMachineArchitecture(ScreenSysfsRoot(), &Architecture)).empty()) {
      return Fail(Error);
    }
    Arches.push_back(Architecture->Name);
  }
  std::vector<STICK_IMAGE> Images;
  if (!(Error = ChooseImages(Options, Arches, &Images)).empty()) {
    return Fail(Error);
  }
  const std::string Name   = "orvane" + std::string(Images[0].Architecture->Name) + ".efi";
  // The path as the firmware sees it, from the partition's root with backslashes. FindFirstLoader
  // gets it as the loader to skip, so Orvane is not chained to itself.
  const std::string Loader = "\\EFI\\orvane\\" + Name;
  const fs::path    Folder = fs::path(Options->Esp) / "EFI" / "orvane";

  // The entry Orvane goes in front of: its loader must lie on this partition,
  // where Orvane's --then looks for it.
  BOOT_ENTRY  Next;
  std::string Then, Own;
  // Own can be set even when an error comes back, namely when Orvane's entry is the only one that
  // starts a loader from a disk.
  if (!(Error = FindFirstLoader(ScreenSysfsRoot(), Loader, &Next, &Own)).empty()) {
    std::fprintf(stderr, "%s: %s; the boot entry starts Orvane alone\n", Command.Name, Error.c_str());
  } else if (Next.PartitionNumber != Partition.PartitionNumber || Next.PartitionStart != Partition.PartitionStart) {
    std::fprintf(stderr,
                 "%s: the first boot entry, %s (%s), starts %s from another partition than %s; the boot entry "
                 "starts Orvane alone\n",
                 Command.Name, Next.Variable.c_str(), Next.Description.c_str(), Next.Loader.c_str(),
                 Options->Esp.c_str());
  } else {
    // Orvane splits its command line at blanks, as the shell does, keeping a quoted word whole.
    const BOOLEAN Blank = Next.Loader.find(' ') != std::string::npos;
    // The next loader's own arguments follow its path, so this part has to stay at the end of the
    // command line.
    Then = "--then " + (Blank ? "\"" + Next.Loader + "\"" : Next.Loader) +
           (Next.Arguments.empty() ? "" : " " + Next.Arguments);
  }

  WORK_FOLDER Work;
  std::string Image;
  // The order matters: ImageToInstall may sign into Work.Path, which is empty until Make has
  // succeeded.
  if (!(Error = Work.Make()).empty() || !(Error = ImageToInstall(Options, Images[0], Work.Path, &Image)).empty()) {
    return Fail(Error);
  }
  Error = StepDo(&Options->Steps, "make the folder " + Folder.string(), [&]() -> std::string {
    std::error_code Made;
    // Succeeds when the folder is already there, so installing again over an earlier installation
    // works.
    fs::create_directories(Folder, Made);
    return Made ? "cannot make " + Folder.string() + ": " + Made.message() : "";
  });
  if (Error.empty()) {
    Error = InstallFile(&Options->Steps, Image, (Folder / Name).string());
  }
  if (Error.empty()) {
    // Prepared straight into the partition's folder, beside the image, with no copy in the work
    // folder.
    Error = Prepare(Options, Picture, (Folder / "orvane.bmp").string());
  }
  if (!Error.empty()) {
    return Fail(Error);
  }
  // Orvane's own command line: the picture beside it by default.
  std::string Arguments = Options->Timeout.empty() ? "" : "--timeout " + Options->Timeout;
  // Orvane's own options go before --then, with a blank only between two non-empty parts:
  // "--timeout 5 --then \EFI\debian\shimx64.efi".
  Arguments += (Arguments.empty() || Then.empty() ? "" : " ") + Then;
  std::vector<std::string> Entry = {"efibootmgr", "--create", "--disk", Partition.Disk, "--part",
                                    std::to_string(Partition.PartitionNumber), "--label", "Orvane",
                                    "--loader", Loader};
  // Made absolute because the printed efibootmgr command may be run from another folder.
  const std::string OptionsFile = fs::absolute(Folder / "boot-options").lexically_normal().string();
  if (!Arguments.empty()) {
    if (!(Error = InstallOptions(&Options->Steps, Arguments, OptionsFile)).empty()) {
      return Fail(Error);
    }
    Entry.insert(Entry.end(), {"--append-binary-args", OptionsFile});
  }
  // A second entry would show the picture twice; the files it starts are new already.
  if (!Own.empty()) {
    std::fprintf(stderr,
                 "%s: %s already starts %s, with the new files now; no entry added (to change its options, "
                 "remove it first: efibootmgr --delete-bootnum --bootnum %s)\n",
                 Command.Name, Own.c_str(), Loader.c_str(), Own.substr(4).c_str());
    return ToolFinish(&Command, 0);
  }
  if (!Options->Run) {
    std::printf("%s\n", ShellCommand(Entry).c_str());
    return ToolFinish(&Command, 0);
  }
  // FindProgram replaces the bare name in Entry[0] with the program's path, which StepRun then
  // uses. The printed command above keeps the bare name.
  if (!(Error = FindProgram("efibootmgr", &Entry[0])).empty() || !(Error = StepRun(&Options->Steps, Entry)).empty()) {
    return Fail(Error);
  }
  return ToolFinish(&Command, 0);
}

int main(int argc, char **argv) {
  // A program that stops reading its input fails with its own line instead.
  signal(SIGPIPE, SIG_IGN);
  TOOL_COMMAND_LINE Line;
  // A value of 0 or more is an exit status that ends the program here; a negative one means Line
  // is ready to use.
  if (int Exit = ReadCommandLine(&Command, argc, argv, &Line); Exit >= 0) {
    return Exit;
  }
  // The empty braces matter: ReadOptions sets Run and Yes only when their options are given, so
  // they have to start as FALSE.
  STICK_OPTIONS Options = {};
  if (std::string Error = ReadOptions(Line, &Options); !Error.empty()) {
    return ToolUsageError(&Command, Error);
  }
  return Options.Esp.empty() ? MakeStick(&Options, Line.Operands[0], Line.Operands[1])
                             : InstallOnEsp(&Options, Line.Operands[0]);
}
