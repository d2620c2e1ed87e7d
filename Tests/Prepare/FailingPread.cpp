// Preloaded into a tool by ReadFailures.py: every pread that would read the
// byte at $ORVANE_FAIL_PREAD_AT fails with EIO, as a failing disk's would.
#include <cerrno>
#include <cstdlib>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {

ssize_t pread64(int Fd, void *Buffer, size_t Count, off_t Offset) {
  static const char *At = getenv("ORVANE_FAIL_PREAD_AT");
  if (At != nullptr && Count > 0) {
    const unsigned long long Failing = strtoull(At, nullptr, 10);
    if ((unsigned long long)Offset <= Failing && Failing - (unsigned long long)Offset < Count) {
      errno = EIO;
      return -1;
    }
  }
  return syscall(SYS_pread64, Fd, Buffer, Count, Offset);
}

ssize_t pread(int Fd, void *Buffer, size_t Count, off_t Offset) { return pread64(Fd, Buffer, Count, Offset); }
}
