#include "ReadWholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int ReadMore(int Fd, size_t Limit, std::vector<UINT8> *Data) {
  struct stat Metadata;
  const bool Plain = fstat(Fd, &Metadata) == 0 && S_ISREG(Metadata.st_mode);
  // Standard input may be a file read up to some place by whoever ran the tool.
  const bool Positioned = Plain && Fd != STDIN_FILENO;
  // A plain file's size is known: its room is taken once, not grown by doubling.
  if (Plain && (UINT64)Metadata.st_size > Data->size()) {
    Data->reserve(std::min((size_t)Metadata.st_size, Limit));
  }
  UINT8 Chunk[65536];
  while (Data->size() < Limit) {
    const size_t Asked = std::min(sizeof(Chunk), Limit - Data->size());
    const ssize_t Got = Positioned ? pread(Fd, Chunk, Asked, (off_t)Data->size()) : read(Fd, Chunk, Asked);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    // A folder opens, and fails on the first read (EISDIR).
    if (Got < 0) {
      return errno != 0 ? errno : EIO;
    }
    if (Got == 0) {
      break;
    }
    Data->insert(Data->end(), Chunk, Chunk + Got);
  }
  return 0;
}

int OpenInput(const char *Path) {
  return std::strcmp(Path, "-") == 0 ? STDIN_FILENO : open(Path, O_RDONLY | O_CLOEXEC);
}

VOID CloseInput(const char *Path, int Fd) {
  if (std::strcmp(Path, "-") != 0) {
    close(Fd);
  }
}

int ReadWholeFile(const char *Path, std::vector<UINT8> *Data) {
  Data->clear();
  const int Fd = OpenInput(Path);
  if (Fd < 0) {
    return errno;
  }
  const int Errno = ReadMore(Fd, SIZE_MAX, Data);
  CloseInput(Path, Fd);
  return Errno;
}

std::string InputName(const std::string &Path) { return Path == "-" ? "standard input" : Path; }

std::string ReadFailureLine(const std::string &Path, int Errno) {
  return "cannot read " + InputName(Path) + ": " + std::strerror(Errno);
}
