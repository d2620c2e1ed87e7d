// orvane-elf-to-pe --machine 0xNNNN INPUT.elf OUTPUT.efi: the build's step from
// a position-independent ELF executable to a PE32+ EFI application, for the
// architectures LLVM links as ELF only. Usage errors exit 2, a file it cannot
// read, refuses or cannot write exits 1 with one line; OUTPUT is then left as
// it was, since the image is written beside it and renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ElfImage.h"
#include "Machines.h"
#include "PeImage.h"

namespace {

constexpr const char *PROGRAM = "orvane-elf-to-pe";
// Far above any firmware application, and bounds what is read into memory.
constexpr off_t INPUT_LIMIT = 1 << 30;

int Usage(const char *Line) {
  fprintf(stderr, "%s: %s\nusage: %s --machine 0xNNNN INPUT.elf OUTPUT.efi\n", PROGRAM, Line, PROGRAM);
  return 2;
}

int Refuse(const char *Path, const std::string &Line) {
  fprintf(stderr, "%s: %s: %s\n", PROGRAM, Path, Line.c_str());
  return 1;
}

bool ReadInput(const char *Path, std::vector<uint8_t> *Bytes, std::string *Error) {
  int Descriptor = open(Path, O_RDONLY | O_CLOEXEC);
  struct stat Status;
  if (Descriptor < 0 || fstat(Descriptor, &Status) != 0) {
    *Error = std::string("cannot read: ") + strerror(errno);
  } else if (!S_ISREG(Status.st_mode)) {
    *Error = "not a regular file";
  } else if (Status.st_size > INPUT_LIMIT) {
    *Error = "larger than 1 GiB";
  } else {
    Bytes->resize(static_cast<size_t>(Status.st_size));
    size_t Done = 0;
    while (Done < Bytes->size()) {
      ssize_t Got = read(Descriptor, Bytes->data() + Done, Bytes->size() - Done);
      if (Got <= 0) {
        *Error = Got == 0 ? "the file shrank while it was read" : std::string("cannot read: ") + strerror(errno);
        break;
      }
      Done += static_cast<size_t>(Got);
    }
    if (Done == Bytes->size()) {
      close(Descriptor);
      return true;
    }
  }
  if (Descriptor >= 0) {
    close(Descriptor);
  }
  return false;
}

bool WriteOutput(const char *Path, const std::vector<uint8_t> &Bytes, std::string *Error) {
  std::string Temporary = std::string(Path) + ".XXXXXX";
  int Descriptor = mkstemp(&Temporary[0]);
  if (Descriptor < 0) {
    *Error = std::string("cannot write: ") + strerror(errno);
    return false;
  }
  // A linker's mode for what it makes: executable, less the umask.
  mode_t Mask = umask(0);
  umask(Mask);
  size_t Done = 0;
  while (Done < Bytes.size()) {
    ssize_t Wrote = write(Descriptor, Bytes.data() + Done, Bytes.size() - Done);
    if (Wrote < 0) {
      break;
    }
    Done += static_cast<size_t>(Wrote);
  }
  bool Written = Done == Bytes.size() && fchmod(Descriptor, 0777 & ~Mask) == 0 && fsync(Descriptor) == 0;
  Written = close(Descriptor) == 0 && Written && rename(Temporary.c_str(), Path) == 0;
  if (!Written) {
    *Error = std::string("cannot write: ") + strerror(errno);
    unlink(Temporary.c_str());
  }
  return Written;
}

}  // namespace

int main(int ArgumentCount, char **Arguments) {
  if (ArgumentCount != 5 || strcmp(Arguments[1], "--machine") != 0) {
    return Usage("expected --machine, an input and an output");
  }
  char *End;
  errno = 0;
  unsigned long Value = strtoul(Arguments[2], &End, 0);
  const ELF_TO_PE_MACHINE *Machine =
      (errno == 0 && *End == '\0' && Value <= 0xffff) ? FindElfToPeMachine(static_cast<uint16_t>(Value)) : nullptr;
  if (Machine == nullptr) {
    return Usage("--machine names no architecture this converter knows");
  }
  const char *Input = Arguments[3];
  const char *Output = Arguments[4];
  std::vector<uint8_t> File;
  std::vector<uint8_t> Pe;
  ELF_IMAGE Elf;
  std::string Error;
  if (!ReadInput(Input, &File, &Error) || !ReadElfImage(File.data(), File.size(), *Machine, &Elf, &Error) ||
      !BuildPeImage(File.data(), Elf, Machine->PeMachine, &Pe, &Error)) {
    return Refuse(Input, Error);
  }
  if (!WriteOutput(Output, Pe, &Error)) {
    return Refuse(Output, Error);
  }
  return 0;
}
