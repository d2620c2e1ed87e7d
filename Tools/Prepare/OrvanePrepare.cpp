// orvane-prepare INPUT OUTPUT.bmp [options]: turns a picture into a bitmap
// that Orvane shows, checks it with the translation routine itself, and only
// then puts it in place.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DrawColumn.h"
#include "Prepare.h"
#include "ReadWholeFile.h"

static const char Usage[] =
    "usage: orvane-prepare INPUT OUTPUT.bmp [--background RRGGBB] [--fit WIDTHxHEIGHT | --screen WIDTHxHEIGHT] "
    "[--depth 8|24] [--no-dither] [--stored-colours]";

static int Fail(const std::string &Message) {
  fprintf(stderr, "orvane-prepare: %s\n", Message.c_str());
  return 1;
}

// "WIDTHxHEIGHT", both from 1 to 65535, digits only (strtoul alone would also
// take blanks, signs and "0x").
static bool ParseSize(const char *Text, UINT32 *Width, UINT32 *Height) {
  char *End;
  errno = 0;
  unsigned long W = strtoul(Text, &End, 10);
  if (!isdigit((unsigned char)Text[0]) || *End != 'x' || errno != 0) {
    return false;
  }
  const char *HeightText = End + 1;
  unsigned long H = strtoul(HeightText, &End, 10);
  if (!isdigit((unsigned char)HeightText[0]) || *End != '\0' || errno != 0) {
    return false;
  }
  if (W == 0 || H == 0 || W > 65535 || H > 65535) {
    return false;
  }
  *Width  = (UINT32)W;
  *Height = (UINT32)H;
  return true;
}

static bool ParseColor(const char *Text, UINT8 Color[3]) {
  if (strlen(Text) != 6 || strspn(Text, "0123456789abcdefABCDEF") != 6) {
    return false;
  }
  unsigned long Value = strtoul(Text, nullptr, 16);
  Color[0] = (Value >> 16) & 0xFF;
  Color[1] = (Value >> 8) & 0xFF;
  Color[2] = Value & 0xFF;
  return true;
}

// ReadWholeFile with the one line that tells a failure.
static bool ReadOrExplain(const char *Path, std::vector<UINT8> *Data, std::string *Error) {
  int Errno = ReadWholeFile(Path, Data);
  if (Errno != 0) {
    *Error = std::string("cannot read ") + Path + ": " + strerror(Errno);
  }
  return Errno == 0;
}

// Writes all of Data to Fd and makes it durable; 0 or the errno of the failure.
static int WriteAll(int Fd, const std::vector<UINT8> &Data) {
  size_t Done = 0;
  while (Done < Data.size()) {
    ssize_t Wrote = write(Fd, Data.data() + Done, Data.size() - Done);
    if (Wrote < 0 && errno == EINTR) {
      continue;
    }
    if (Wrote <= 0) {
      return Wrote < 0 ? errno : EIO;
    }
    Done += (size_t)Wrote;
  }
  return fsync(Fd) == 0 ? 0 : errno;
}

// Writes Data to a new file beside Output, reads it back, verifies it and
// renames it over Output: Output is either the old file or the whole new one.
// Data is emptied once written, so that it and the copy read back are never
// both in memory.
// A symbolic link keeps pointing where it did: the file it names is replaced.
// Anything else but a plain file (a device such as /dev/null, a pipe) is
// refused, since the rename would put a plain file in its place.
static int WriteVerified(const std::string &Requested, std::vector<UINT8> *Data,
                         const PREPARE_PICTURE &Picture) {
  std::string Output = Requested;
  struct stat Metadata;
  if (lstat(Requested.c_str(), &Metadata) == 0) {
    if (S_ISLNK(Metadata.st_mode)) {
      char *Target = realpath(Requested.c_str(), nullptr);
      if (Target == nullptr) {
        return Fail("cannot write " + Requested + ": " + strerror(errno));
      }
      Output = Target;
      free(Target);
      if (stat(Output.c_str(), &Metadata) != 0) {
        return Fail("cannot write " + Requested + ": " + strerror(errno));
      }
    }
    if (!S_ISREG(Metadata.st_mode)) {
      return Fail("cannot write " + Requested + ": not a plain file");
    }
  }
  std::string Temporary = Output + ".XXXXXX";
  int Fd = mkstemp(&Temporary[0]);
  if (Fd < 0) {
    return Fail("cannot write " + Output + ": " + strerror(errno));
  }
  // mkstemp makes the file private; give it the mode an ordinary new file gets.
  mode_t Mask = umask(0);
  umask(Mask);
  fchmod(Fd, 0666 & ~Mask);
  int WriteErrno = WriteAll(Fd, *Data);
  std::vector<UINT8>().swap(*Data);
  if (close(Fd) != 0 && WriteErrno == 0) {
    WriteErrno = errno;
  }
  std::string Error;
  std::vector<UINT8> Written;
  if (WriteErrno != 0) {
    Error = "cannot write " + Output + ": " + strerror(WriteErrno);
  } else {
    // The containers' one failure is running out of memory: it must not
    // leave the temporary file behind.
    try {
      if (ReadOrExplain(Temporary.c_str(), &Written, &Error)) {
        Error = PrepareVerify(Written, Picture);
      }
    } catch (const std::bad_alloc &) {
      Error = "out of memory while checking " + Output;
    }
    if (Error.empty() && rename(Temporary.c_str(), Output.c_str()) != 0) {
      Error = "cannot write " + Output + ": " + strerror(errno);
    }
  }
  if (!Error.empty()) {
    unlink(Temporary.c_str());
    return Fail(Error);
  }
  return 0;
}

static int Prepare(int argc, char **argv) {
  PREPARE_OPTIONS Options = {{0, 0, 0}, 0, 0, 24, FALSE, FALSE};
  const char *Paths[2] = {nullptr, nullptr};
  int PathCount = 0;
  bool Fit = false, Screen = false;
  for (int Arg = 1; Arg < argc; Arg++) {
    std::string Name = argv[Arg];
    bool HasValue = Arg + 1 < argc;
    if (Name == "--help" || Name == "-h") {
      printf("%s\n", Usage);
      return 0;
    } else if (Name == "--background" && HasValue) {
      if (!ParseColor(argv[++Arg], Options.Background)) {
        return Fail("--background wants six hexadecimal digits RRGGBB, not \"" + std::string(argv[Arg]) + "\"");
      }
    } else if ((Name == "--fit" || Name == "--screen") && HasValue) {
      (Name == "--fit" ? Fit : Screen) = true;
      if (!ParseSize(argv[++Arg], &Options.FitWidth, &Options.FitHeight)) {
        return Fail(Name + " wants WIDTHxHEIGHT, each 1 to 65535, not \"" + argv[Arg] + "\"");
      }
      if (Name == "--screen") {
        if (Options.FitWidth <= ORVANE_DRAW_COLUMN) {
          return Fail("--screen width must be more than " + std::to_string(ORVANE_DRAW_COLUMN) +
                      ", the column Orvane draws from");
        }
        Options.FitWidth -= ORVANE_DRAW_COLUMN;
      }
    } else if (Name == "--depth" && HasValue) {
      std::string Depth = argv[++Arg];
      if (Depth != "8" && Depth != "24") {
        return Fail("--depth wants 8 or 24, not \"" + Depth + "\"");
      }
      Options.BitCount = (UINT16)std::stoi(Depth);
    } else if (Name == "--no-dither") {
      Options.NoDither = TRUE;
    } else if (Name == "--stored-colours") {
      Options.StoredColours = TRUE;
    } else if (Name.size() > 1 && Name[0] == '-') {
      fprintf(stderr, "%s\n", Usage);
      return 2;
    } else if (PathCount < 2) {
      Paths[PathCount++] = argv[Arg];
    } else {
      fprintf(stderr, "%s\n", Usage);
      return 2;
    }
  }
  if (PathCount != 2) {
    fprintf(stderr, "%s\n", Usage);
    return 2;
  }
  if (Fit && Screen) {
    return Fail("--fit and --screen both give the size; use one");
  }

  std::string Error;
  PREPARE_PICTURE Picture;
  if (!(Error = PrepareDecode(Paths[0], Options, &Picture)).empty()) {
    return Fail(Error);
  }
  std::vector<UINT8> Output;
  if (!(Error = PrepareEncode(Picture, Options.BitCount, &Output)).empty()) {
    return Fail(std::string(Paths[0]) + ": " + Error);
  }
  size_t Written = Output.size();
  int ExitStatus = WriteVerified(Paths[1], &Output, Picture);
  if (ExitStatus == 0) {
    printf("%s: %ux%u, %u bits per pixel, %zu bytes\n", Paths[1], Picture.Width, Picture.Height, Options.BitCount,
           Written);
  }
  return ExitStatus;
}

int main(int argc, char **argv) {
  // Before the output exists, running out of memory loses nothing.
  try {
    return Prepare(argc, argv);
  } catch (const std::bad_alloc &) {
    return Fail("out of memory");
  }
}
