#include "Sandbox.h"

#include <cstdlib>
#include <cstring>

#include <dirent.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Read where the decoders' libraries read while they work, all the system's
// own and readable by anyone: modules and loaders loaded on first use,
// fonts, their configuration and caches (SVG text), the processors' count.
const char *const kSystemReadable[] = {"/usr", "/etc/fonts", "/etc/ld.so.cache", "/var/cache/fontconfig",
                                       "/sys/devices/system/cpu"};

// gdk-pixbuf's modules, which librsvg draws an SVG's data: images with: only
// the formats the tool itself reads may load (PNG and JPEG are built into
// gdk-pixbuf; GIF, and WebP where its loader is installed), not XPM, TGA,
// ICNS, ANI, ... nor the SVG loader itself.
#ifdef ORVANE_PIXBUF_MODULES
const char *const kPixbufModules           = ORVANE_PIXBUF_MODULES;
const char *const kPixbufModulesAllowed[] = {"libpixbufloader-gif.so", "libpixbufloader-webp.so"};
#endif

// Landlock's rights by the ABI that brought them; the system's header may be
// older than the kernel.
const UINT64 kLandlockFsAbi1    = (1ull << 13) - 1;  // execute ... make a symbolic link
const UINT64 kLandlockFsRefer   = 1ull << 13;        // ABI 2
const UINT64 kLandlockFsTruncate = 1ull << 14;       // ABI 3
const UINT64 kLandlockFsIoctlDev = 1ull << 15;       // ABI 5
const UINT64 kLandlockNetTcp    = 3;                 // ABI 4: bind, connect
const UINT64 kLandlockScopes    = 3;                 // ABI 6: abstract Unix sockets, signals
const UINT64 kLandlockReadFile  = 1ull << 2;
const UINT64 kLandlockReadDir   = 1ull << 3;

typedef struct {
  UINT64 HandledAccessFs;
  UINT64 HandledAccessNet;
  UINT64 Scoped;
} LANDLOCK_RULESET;

typedef struct __attribute__((packed)) {
  UINT64 AllowedAccess;
  INT32  ParentFd;
} LANDLOCK_PATH_BENEATH;

VOID AllowReading(int Ruleset, const char *Path) {
  const int Fd = open(Path, O_PATH | O_CLOEXEC);
  struct stat Metadata;
  if (Fd < 0) {
    return;
  }
  if (fstat(Fd, &Metadata) == 0) {
    // A file's rule takes only a file's rights.
    const LANDLOCK_PATH_BENEATH Rule = {kLandlockReadFile | (S_ISDIR(Metadata.st_mode) ? kLandlockReadDir : 0), Fd};
    syscall(SYS_landlock_add_rule, Ruleset, LANDLOCK_RULE_PATH_BENEATH, &Rule, 0);
  }
  close(Fd);
}

// Reading allowed beneath Root but for Left (a folder beneath it): every
// entry beside the path down to Left is allowed whole.
VOID AllowReadingBut(int Ruleset, const std::string &Root, const std::string &Left) {
  if (Left.compare(0, Root.size() + 1, Root + "/") != 0) {
    AllowReading(Ruleset, Root.c_str());
    return;
  }
  std::string Folder = Root;
  while (Folder != Left) {
    const size_t End = Left.find('/', Folder.size() + 1);
    const std::string Next = Left.substr(0, End);
    DIR *Entries = opendir(Folder.c_str());
    if (Entries == nullptr) {
      return;
    }
    while (const struct dirent *Entry = readdir(Entries)) {
      const std::string Path = Folder + "/" + Entry->d_name;
      if (strcmp(Entry->d_name, ".") != 0 && strcmp(Entry->d_name, "..") != 0 && Path != Next) {
        AllowReading(Ruleset, Path.c_str());
      }
    }
    closedir(Entries);
    Folder = Next;
  }
}

// The system's own folders, gdk-pixbuf's modules but the allowed ones left out.
VOID AllowSystem(int Ruleset) {
  for (const char *Path : kSystemReadable) {
#ifdef ORVANE_PIXBUF_MODULES
    AllowReadingBut(Ruleset, Path, kPixbufModules);
#else
    AllowReading(Ruleset, Path);
#endif
  }
#ifdef ORVANE_PIXBUF_MODULES
  for (const char *Module : kPixbufModulesAllowed) {
    AllowReading(Ruleset, (std::string(kPixbufModules) + "/" + Module).c_str());
  }
#endif
}

// Files opened only to read, only the ones allowed; no TCP, no signals or
// abstract sockets outside. A kernel without Landlock keeps the rest.
VOID ConfineFiles(const std::vector<std::string> &Readable) {
  const long Abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (Abi < 1) {
    return;
  }
  LANDLOCK_RULESET Ruleset = {kLandlockFsAbi1, 0, 0};
  Ruleset.HandledAccessFs |= (Abi >= 2 ? kLandlockFsRefer : 0) | (Abi >= 3 ? kLandlockFsTruncate : 0) |
                             (Abi >= 5 ? kLandlockFsIoctlDev : 0);
  Ruleset.HandledAccessNet = Abi >= 4 ? kLandlockNetTcp : 0;
  Ruleset.Scoped           = Abi >= 6 ? kLandlockScopes : 0;
  const size_t Size = Abi >= 6 ? 24 : Abi >= 4 ? 16 : 8;
  const int Fd = (int)syscall(SYS_landlock_create_ruleset, &Ruleset, Size, 0);
  if (Fd < 0) {
    return;
  }
  for (const std::string &Path : Readable) {
    AllowReading(Fd, Path.c_str());
  }
  AllowSystem(Fd);
  if (const char *Home = getenv("HOME"); Home != nullptr) {
    AllowReading(Fd, (std::string(Home) + "/.cache/fontconfig").c_str());
  }
  syscall(SYS_landlock_restrict_self, Fd, 0);
  close(Fd);
}

// The system calls decoding makes (libvips, GLib, librsvg, libheif, libjxl,
// fontconfig, glibc); any other fails with EPERM, so a library's unexpected
// call is an error it reports, not a crash.
const int kAllowed[] = {
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv), SCMP_SYS(write), SCMP_SYS(pwrite64),
    SCMP_SYS(writev), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx),
    SCMP_SYS(openat), SCMP_SYS(fcntl), SCMP_SYS(getdents64), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
    SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(access), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(open),
    SCMP_SYS(dup), SCMP_SYS(dup2), SCMP_SYS(dup3), SCMP_SYS(getcwd),
    SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
    SCMP_SYS(futex), SCMP_SYS(clone), SCMP_SYS(clone3), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
    SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(gettid), SCMP_SYS(getpid), SCMP_SYS(getppid),
    SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(uname), SCMP_SYS(sysinfo),
    SCMP_SYS(getrandom), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(getrusage), SCMP_SYS(times),
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
    SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(eventfd2), SCMP_SYS(pipe2),
    SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(restart_syscall), SCMP_SYS(membarrier),
    SCMP_SYS(umask), SCMP_SYS(fstatfs), SCMP_SYS(fadvise64),
};

// Allowed only on the process itself: its limits (ConfineGrow), its signals
// (abort, raise) and its threads' names.
VOID AllowOnSelf(scmp_filter_ctx Filter) {
  seccomp_rule_add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A0(SCMP_CMP_EQ, 0));
  seccomp_rule_add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(setrlimit), 0);
  seccomp_rule_add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(getrlimit), 0);
  seccomp_rule_add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)getpid()));
  seccomp_rule_add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)getpid()));
  seccomp_rule_add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
  seccomp_rule_add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME));
}

VOID ConfineCalls() {
  scmp_filter_ctx Filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (Filter == nullptr) {
    return;
  }
  for (int Call : kAllowed) {
    // A call this architecture lacks (open on arm64) is simply not added.
    seccomp_rule_add(Filter, SCMP_ACT_ALLOW, Call, 0);
  }
  AllowOnSelf(Filter);
  seccomp_load(Filter);
  seccomp_release(Filter);
}

}  // namespace

VOID ConfineSandbox(const std::vector<std::string> &Readable) {
  // libvips would put a large picture it must hold whole in a temporary
  // file, which the child may not write: it stays in memory, in the budget.
  setenv("VIPS_DISC_THRESHOLD", "64g", 1);
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  ConfineFiles(Readable);
  ConfineCalls();
}
