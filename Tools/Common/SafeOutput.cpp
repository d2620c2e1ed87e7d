#include "SafeOutput.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file a signal handler removes. A handler can reach nothing
// else, so this one path is the tools' only global. The signal may come to
// any thread (libvips runs its own), so while the name changes hands the
// handler leaves the signal to the thread changing it (gDeferred).
char             gTemporary[PATH_MAX];
std::atomic<int> gNameChanging{0};
std::atomic<int> gDeferred{0};

void RemoveTemporaryAndEnd(int Signal) {
  if (gNameChanging.load() != 0) {
    gDeferred.store(Signal);
    return;
  }
  if (gTemporary[0] != '\0') {
    unlink(gTemporary);
  }
  // The handler was reset to the default on entry: the signal ends the tool
  // once the handler returns, with the status a shell expects.
  raise(Signal);
}

// While the temporary file's name changes hands: the cleanup signals are
// blocked in this thread and deferred by the handler in the others; one that
// came meanwhile ends the tool as the handler would, once the name is right.
class TEMPORARY_NAME_CHANGING {
 public:
  TEMPORARY_NAME_CHANGING() {
    sigset_t Set;
    sigemptyset(&Set);
    for (int Signal : kCleanupSignals) {
      sigaddset(&Set, Signal);
    }
    pthread_sigmask(SIG_BLOCK, &Set, &Saved);
    gNameChanging.store(1);
  }
  ~TEMPORARY_NAME_CHANGING() {
    gNameChanging.store(0);
    if (const int Signal = gDeferred.exchange(0); Signal != 0) {
      if (gTemporary[0] != '\0') {
        unlink(gTemporary);
      }
      raise(Signal);  // delivered, with its default action, once unblocked below
    }
    pthread_sigmask(SIG_SETMASK, &Saved, nullptr);
  }

 private:
  sigset_t Saved;
};

void InstallCleanup() {
  for (int Signal : kCleanupSignals) {
    struct sigaction Old;
    // A signal the caller ignores (nohup) stays ignored.
    if (sigaction(Signal, nullptr, &Old) == 0 && Old.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction Action = {};
    Action.sa_handler = RemoveTemporaryAndEnd;
    Action.sa_flags   = SA_RESETHAND;
    sigemptyset(&Action.sa_mask);
    sigaction(Signal, &Action, nullptr);
  }
}

std::string CannotWrite(const SAFE_OUTPUT *Output, const std::string &Why) {
  return "cannot write " + Output->Name + ": " + Why;
}

// The identity of Path ("-": standard input or output, by Fd).
int StatFile(const std::string &Path, int Fd, struct stat *Metadata) {
  return Path == "-" ? fstat(Fd, Metadata) : stat(Path.c_str(), Metadata);
}

// Gives the file at Fd Old's owner and group, or its group alone (which a
// member of it may give), as far as the user may; returns Old's mode without
// the set-ID bit of what was not kept. The owner goes first, since a change
// of owner clears the set-ID bits.
mode_t KeepOwner(int Fd, const struct stat &Old) {
  const BOOLEAN GroupKept =
      fchown(Fd, Old.st_uid, Old.st_gid) == 0 || fchown(Fd, (uid_t)-1, Old.st_gid) == 0;
  mode_t Mode = Old.st_mode & 07777;
  struct stat Now;
  if (fstat(Fd, &Now) != 0 || Now.st_uid != Old.st_uid) {
    Mode &= ~(mode_t)S_ISUID;
  }
  if (!GroupKept) {
    Mode &= ~(mode_t)S_ISGID;
  }
  return Mode;
}

// The folder Path is in.
std::string FolderOf(const std::string &Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

// What keeps the rename from replacing (or making) Target, as the user runs
// the tool: an empty string, or why. Target's folder must take a new file;
// an existing Target (Old) must be the user's to write, unless Force, and in
// a sticky folder the user's own or in the user's own folder.
std::string RenameRefusal(const std::string &Target, const struct stat *Old, BOOLEAN Force) {
  const std::string Folder = FolderOf(Target);
  struct stat FolderMetadata;
  if (stat(Folder.c_str(), &FolderMetadata) != 0 ||
      faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "no file can be made in its folder " + Folder + " (" + std::strerror(errno) + ")";
  }
  if (Old == nullptr) {
    return "";
  }
  const uid_t User = geteuid();
  if ((FolderMetadata.st_mode & S_ISVTX) != 0 && User != 0 && User != Old->st_uid &&
      User != FolderMetadata.st_uid) {
    return "it is another user's file in a sticky folder (as /tmp), where only its owner may replace it";
  }
  if (!Force && faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0) {
    if (errno == EROFS) {
      return std::strerror(errno);
    }
    char Mode[8];
    std::snprintf(Mode, sizeof(Mode), "%04o", (unsigned)(Old->st_mode & 07777));
    return std::string(User == Old->st_uid ? "it is write-protected" : "it is another user's, not writable by you") +
           " (mode " + Mode + "); --force replaces it";
  }
  return "";
}

// Whether Path is a symbolic link the kernel's protected_symlinks would not
// follow: in a world-writable sticky folder (/tmp), owned neither by the
// user nor by the folder's owner, as a link planted for root to follow is.
BOOLEAN PlantedLink(const std::string &Path) {
  struct stat Link, Folder;
  if (lstat(Path.c_str(), &Link) != 0 || !S_ISLNK(Link.st_mode)) {
    return FALSE;
  }
  return stat(FolderOf(Path).c_str(), &Folder) == 0 && (Folder.st_mode & S_ISVTX) != 0 &&
         (Folder.st_mode & S_IWOTH) != 0 && Link.st_uid != Folder.st_uid && Link.st_uid != geteuid();
}

}  // namespace

std::string SafeOutputPlan(const std::string &Path, const std::string &Input, BOOLEAN Force, SAFE_OUTPUT *Output) {
  Output->Name = Path == "-" ? "standard output" : Path;
  Output->Path.clear();
  Output->Target.clear();
  Output->Temporary.clear();
  Output->Fd     = -1;
  Output->Exists = FALSE;
  Output->StandardOutput = FALSE;
  struct stat Metadata, InputMetadata, Standard;
  if (Path != "-" && PlantedLink(Path)) {
    return CannotWrite(Output, "it is a symbolic link in a world-writable sticky folder, owned by someone else");
  }
  if (StatFile(Path, STDOUT_FILENO, &Metadata) != 0) {
    struct stat Link;
    if (errno != ENOENT || lstat(Path.c_str(), &Link) == 0) {
      return CannotWrite(Output, errno == ENOENT ? "it is a symbolic link to nothing" : std::strerror(errno));
    }
    const std::string Refusal = RenameRefusal(Path, nullptr, Force);
    if (!Refusal.empty()) {
      return CannotWrite(Output, Refusal);
    }
    Output->Target = Path;  // a new file
    return "";
  }
  if (S_ISREG(Metadata.st_mode) && StatFile(Input, STDIN_FILENO, &InputMetadata) == 0 &&
      S_ISREG(InputMetadata.st_mode) && InputMetadata.st_dev == Metadata.st_dev &&
      InputMetadata.st_ino == Metadata.st_ino) {
    return CannotWrite(Output, "it is the input file" + (Input == Path ? std::string() : " " + Input));
  }
  if (Path == "-" || S_ISFIFO(Metadata.st_mode) || S_ISCHR(Metadata.st_mode)) {
    Output->Path           = Path;
    Output->StandardOutput = fstat(STDOUT_FILENO, &Standard) == 0 && Standard.st_dev == Metadata.st_dev &&
                             Standard.st_ino == Metadata.st_ino;
    return "";
  }
  if (S_ISDIR(Metadata.st_mode)) {
    return CannotWrite(Output, "it is a folder; name a file in it");
  }
  if (!S_ISREG(Metadata.st_mode)) {
    return CannotWrite(Output, "not a plain file, a pipe or a character device");
  }
  char *Target = realpath(Path.c_str(), nullptr);
  if (Target == nullptr) {
    return CannotWrite(Output, std::strerror(errno));
  }
  Output->Target = Target;
  std::free(Target);
  if (const std::string Refusal = RenameRefusal(Output->Target, &Metadata, Force); !Refusal.empty()) {
    return CannotWrite(Output, Refusal);
  }
  Output->Exists = TRUE;
  Output->Old    = Metadata;
  return "";
}

BOOLEAN SafeOutputIsStandardOutput(const SAFE_OUTPUT *Output) { return Output->StandardOutput; }

BOOLEAN SafeOutputInPlace(const SAFE_OUTPUT *Output) { return Output->Target.empty(); }

std::string SafeOutputOpen(SAFE_OUTPUT *Output) {
  if (SafeOutputInPlace(Output)) {
    Output->Fd = Output->Path == "-" ? STDOUT_FILENO : open(Output->Path.c_str(), O_WRONLY | O_TRUNC);
    return Output->Fd >= 0 ? "" : CannotWrite(Output, std::strerror(errno));
  }
  std::string Temporary = Output->Target + ".XXXXXX";
  if (Temporary.size() >= sizeof(gTemporary)) {
    return CannotWrite(Output, std::strerror(ENAMETOOLONG));
  }
  InstallCleanup();
  TEMPORARY_NAME_CHANGING Changing;
  Output->Fd = mkstemp(&Temporary[0]);
  if (Output->Fd < 0) {
    return CannotWrite(Output, std::strerror(errno));
  }
  Output->Temporary = Temporary;
  std::memcpy(gTemporary, Temporary.c_str(), Temporary.size() + 1);
  return "";
}

// Size bytes of Data at the file's position, or at Offset (>= 0).
static std::string WriteBytes(SAFE_OUTPUT *Output, const UINT8 *Data, size_t Size, off_t Offset) {
  size_t Done = 0;
  while (Done < Size) {
    const ssize_t Wrote = Offset < 0 ? write(Output->Fd, Data + Done, Size - Done)
                                     : pwrite(Output->Fd, Data + Done, Size - Done, Offset + (off_t)Done);
    if (Wrote < 0 && errno == EINTR) {
      continue;
    }
    if (Wrote <= 0) {
      return CannotWrite(Output, std::strerror(Wrote < 0 ? errno : EIO));
    }
    Done += (size_t)Wrote;
  }
  return "";
}

std::string SafeOutputWrite(SAFE_OUTPUT *Output, const UINT8 *Data, size_t Size) {
  return WriteBytes(Output, Data, Size, -1);
}

std::string SafeOutputWriteAt(SAFE_OUTPUT *Output, UINT64 Offset, const UINT8 *Data, size_t Size) {
  if (Offset > (UINT64)std::numeric_limits<off_t>::max() - Size) {
    return CannotWrite(Output, std::strerror(EFBIG));
  }
  return WriteBytes(Output, Data, Size, (off_t)Offset);
}

std::string SafeOutputReadBack(SAFE_OUTPUT *Output, std::vector<UINT8> *Data) {
  struct stat Metadata;
  if (fstat(Output->Fd, &Metadata) != 0) {
    return CannotWrite(Output, std::strerror(errno));
  }
  Data->resize((size_t)Metadata.st_size);
  size_t Done = 0;
  while (Done < Data->size()) {
    const ssize_t Got = pread(Output->Fd, Data->data() + Done, Data->size() - Done, (off_t)Done);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got <= 0) {
      return "cannot read back " + Output->Temporary + ": " + std::strerror(Got < 0 ? errno : EIO);
    }
    Done += (size_t)Got;
  }
  return "";
}

std::string SafeOutputCommit(SAFE_OUTPUT *Output) {
  if (SafeOutputInPlace(Output)) {
    const int Fd = Output->Fd;
    Output->Fd = -1;
    if (Fd != STDOUT_FILENO && close(Fd) != 0) {
      return CannotWrite(Output, std::strerror(errno));
    }
    return "";
  }
  mode_t Mode;
  if (Output->Exists) {
    Mode = KeepOwner(Output->Fd, Output->Old);
  } else {
    const mode_t Mask = umask(0);
    umask(Mask);
    Mode = 0666 & ~Mask;  // what an ordinary new file gets; mkstemp made it private
  }
  std::string Error;
  if (fchmod(Output->Fd, Mode) != 0 || fsync(Output->Fd) != 0) {
    Error = CannotWrite(Output, std::strerror(errno));
  }
  if (close(Output->Fd) != 0 && Error.empty()) {
    Error = CannotWrite(Output, std::strerror(errno));
  }
  Output->Fd = -1;
  if (!Error.empty()) {
    SafeOutputDiscard(Output);
    return Error;
  }
  {
    TEMPORARY_NAME_CHANGING Changing;
    if (rename(Output->Temporary.c_str(), Output->Target.c_str()) != 0) {
      Error = CannotWrite(Output, std::strerror(errno));
    } else {
      Output->Temporary.clear();
      gTemporary[0] = '\0';
    }
  }
  if (!Error.empty()) {
    SafeOutputDiscard(Output);
    return Error;
  }
  // The rename itself lasts once the folder is synced.
  const std::string Folder = FolderOf(Output->Target);
  const int FolderFd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (FolderFd >= 0) {
    fsync(FolderFd);
    close(FolderFd);
  }
  return "";
}

VOID SafeOutputDiscard(SAFE_OUTPUT *Output) {
  if (Output->Fd >= 0 && Output->Fd != STDOUT_FILENO) {
    close(Output->Fd);
  }
  Output->Fd = -1;
  if (!Output->Temporary.empty()) {
    TEMPORARY_NAME_CHANGING Changing;
    unlink(Output->Temporary.c_str());
    Output->Temporary.clear();
    gTemporary[0] = '\0';
  }
}

std::string SafeOutputWriteAll(SAFE_OUTPUT *Output, const UINT8 *Data, size_t Size) {
  std::string Error = SafeOutputOpen(Output);
  if (Error.empty()) {
    Error = SafeOutputWrite(Output, Data, Size);
  }
  if (Error.empty()) {
    Error = SafeOutputCommit(Output);
  }
  if (!Error.empty()) {
    SafeOutputDiscard(Output);
  }
  return Error;
}
