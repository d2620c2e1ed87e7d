#include "ReadWholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

int ReadWholeFile(const char *Path, std::vector<UINT8> *Data) {
  Data->clear();
  errno = 0;
  const bool StandardInput = std::strcmp(Path, "-") == 0;
  FILE *File = StandardInput ? stdin : std::fopen(Path, "rb");
  if (File == nullptr) {
    return errno != 0 ? errno : EIO;
  }
  // A plain file's size is known: its room is taken once, not grown by doubling.
  struct stat Metadata;
  if (fstat(fileno(File), &Metadata) == 0 && S_ISREG(Metadata.st_mode)) {
    Data->reserve((size_t)Metadata.st_size);
  }
  UINT8 Chunk[65536];
  size_t Got;
  while ((Got = std::fread(Chunk, 1, sizeof(Chunk), File)) != 0) {
    Data->insert(Data->end(), Chunk, Chunk + Got);
  }
  // A folder opens, and fails on the first read (EISDIR).
  const int Errno = std::ferror(File) == 0 ? 0 : errno != 0 ? errno : EIO;
  if (!StandardInput) {
    std::fclose(File);
  }
  return Errno;
}
