// orvane-prepare [options] INPUT OUTPUT.bmp, or INPUT... -o FOLDER: turns
// pictures into bitmaps that Orvane shows, checks each with the translation
// routine itself, and only then puts it in place.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CommandLine.h"
#include "Confine.h"
#include "Decode.h"
#include "OutputName.h"
#include "Prepare.h"
#include "ReadWholeFile.h"
#include "SafeOutput.h"
#include "Screen.h"
#include "Signature.h"

enum {
  OptionBackground,
  OptionFit,
  OptionScreen,
  OptionDepth,
  OptionNoDither,
  OptionStoredColours,
  OptionOutputFolder,
  OptionForce,
  OptionMemoryLimit,
  OptionTimeLimit,
};

static const TOOL_OPTION Options[] = {
    {OptionBackground, "--background", "RRGGBB",
     "compose transparent pixels over this colour, RRGGBB or #RRGGBB (default 000000)", 0},
    {OptionFit, "--fit", "WIDTHxHEIGHT", "scale down (Lanczos3, aspect kept, never up) to fit that rectangle", 0},
    {OptionScreen, "--screen", "WIDTHxHEIGHT",
     "fit into the part of that screen Orvane draws on, (WIDTH-320)xHEIGHT; this-machine: this machine's firmware "
     "screen",
     0},
    {OptionDepth, "--depth", "8|24", "bits per pixel: 24 (default), or 8 with a full 256-entry colour map", 0},
    {OptionNoDither, "--no-dither", nullptr, "with --depth 8, quantise to the nearest colours without dithering", 0},
    {OptionStoredColours, "--stored-colours", nullptr,
     "keep the stored colour values: no ICC profile, PNG gamma or CMYK profile applied", 0},
    {OptionOutputFolder, "--output-folder", "FOLDER",
     "write each INPUT's bitmap into FOLDER, named as the INPUT with .bmp; several INPUTs are converted side by side",
     'o'},
    {OptionForce, "--force", nullptr, "replace an existing OUTPUT even when it is write-protected", 0},
    {OptionMemoryLimit, "--memory-limit", "MIB", CONFINE_MEMORY_OPTION_HELP, 0},
    {OptionTimeLimit, "--time-limit", "SECONDS", CONFINE_TIME_OPTION_HELP, 0},
};

// The formats read come from the decoders' format table.
static const std::string Description =
    "  or:  orvane-prepare [OPTION]... INPUT... -o FOLDER\n"
    "Turns a picture (" + SignatureReadList(", ") +
    ") into a bitmap that Orvane.efi shows, checks it with TranslateBmpToGopBlt and only then puts it in place, "
    "keeping an existing OUTPUT's mode and owner.\n"
    "Exit status: 0 written; 1 a file refused or not written (with several INPUTs: any of them); 64 a usage error.\n";

static const TOOL_COMMAND Command = {
    "orvane-prepare", "INPUT OUTPUT.bmp", Description.c_str(), Options, sizeof(Options) / sizeof(Options[0]), 2, 2};

// The size option and the other values read from the command line.
typedef struct {
  PREPARE_OPTIONS Prepare;
  CONFINE_LIMITS  Limits;        // each picture's decoding's budget
  std::string     ScreenFrom;    // where --screen this-machine read the size; empty otherwise
  std::string     OutputFolder;  // -o; empty: OUTPUT is the second operand
  BOOLEAN         Folder;        // -o given
  BOOLEAN         Force;
} PREPARE_COMMAND;

// "RRGGBB" or "#RRGGBB".
static bool ParseColor(std::string Text, UINT8 Color[3]) {
  if (!Text.empty() && Text[0] == '#') {
    Text.erase(0, 1);
  }
  if (Text.size() != 6 || strspn(Text.c_str(), "0123456789abcdefABCDEF") != 6) {
    return false;
  }
  unsigned long Value = strtoul(Text.c_str(), nullptr, 16);
  Color[0] = (Value >> 16) & 0xFF;
  Color[1] = (Value >> 8) & 0xFF;
  Color[2] = Value & 0xFF;
  return true;
}

// The options' values into Given; 0, or the exit status after the one line
// saying which is wrong (a usage error, or 1 when this machine's screen
// cannot be had).
static int ReadOptions(const TOOL_COMMAND_LINE &Line, PREPARE_COMMAND *Given) {
  PREPARE_OPTIONS *Options = &Given->Prepare;
  bool Fit = false, Screen = false;
  for (const TOOL_OPTION_USE &Use : Line.Uses) {
    std::string Error;
    switch (Use.Id) {
      case OptionMemoryLimit:
        if (!(Error = ConfineReadMemoryLimit(Use.Value, &Given->Limits)).empty()) {
          return ToolUsageError(&Command, Error);
        }
        break;
      case OptionTimeLimit:
        if (!(Error = ConfineReadTimeLimit(Use.Value, &Given->Limits)).empty()) {
          return ToolUsageError(&Command, Error);
        }
        break;
      case OptionBackground:
        if (!ParseColor(Use.Value, Options->Background)) {
          return ToolUsageError(&Command, "--background wants six hexadecimal digits RRGGBB or #RRGGBB, not \"" +
                                              Use.Value + "\"");
        }
        break;
      case OptionFit:
        Fit = true;
        if (!ParseSize(Use.Value, &Options->FitWidth, &Options->FitHeight)) {
          return ToolUsageError(&Command,
                                "--fit wants WIDTHxHEIGHT, each 1 to 65535: \"" + Use.Value + "\" is not a size");
        }
        break;
      case OptionScreen: {
        Screen = true;
        if (std::string Error = ScreenValueError(Use.Value); !Error.empty()) {
          return ToolUsageError(&Command, Error);
        }
        if (std::string Error = ReadScreenSize(Use.Value, ScreenSysfsRoot(), &Options->FitWidth,
                                               &Options->FitHeight, &Given->ScreenFrom);
            !Error.empty()) {
          return ToolFail(&Command, Error);
        }
        if (Options->FitWidth <= ORVANE_DRAW_COLUMN) {
          return ToolUsageError(&Command, "--screen width must be more than " + std::to_string(ORVANE_DRAW_COLUMN) +
                                              ", the column Orvane draws from");
        }
        if (!Given->ScreenFrom.empty()) {
          std::fprintf(stderr, "%s: --screen this-machine: %ux%u, from %s\n", Command.Name, Options->FitWidth,
                       Options->FitHeight, Given->ScreenFrom.c_str());
        }
        Options->FitWidth -= ORVANE_DRAW_COLUMN;
        break;
      }
      case OptionDepth:
        if (Use.Value != "8" && Use.Value != "24") {
          return ToolUsageError(&Command, "--depth wants 8 or 24, not \"" + Use.Value + "\"");
        }
        Options->BitCount = (UINT16)std::stoi(Use.Value);
        break;
      case OptionNoDither:
        Options->NoDither = TRUE;
        break;
      case OptionStoredColours:
        Options->StoredColours = TRUE;
        break;
      case OptionOutputFolder:
        Given->OutputFolder = Use.Value;
        Given->Folder       = TRUE;
        break;
      case OptionForce:
        Given->Force = TRUE;
        break;
    }
  }
  if (Fit && Screen) {
    return ToolUsageError(&Command, "--fit and --screen both give the size; use one");
  }
  return 0;
}

// Checks the bitmap with the routine and only then puts it in place: read
// back from Rows, the file its rows went to (Output's temporary file, or for
// a stream, which cannot be read back, a file in memory). Returns an empty
// string or the one line; the output is then discarded.
static std::string WriteVerified(SAFE_OUTPUT *Output, SAFE_OUTPUT *Rows, const PREPARE_BITMAP &Bitmap) {
  const size_t Size = Bitmap.Layout.FileSize;
  // The containers' one failure is running out of memory: it must not leave
  // the temporary file behind.
  std::string Error;
  try {
    std::vector<UINT8> Written;
    Error = SafeOutputReadBack(Rows, &Written);
    if (Error.empty() && Written.size() != Size) {
      Error = "cannot read back " + Rows->Temporary + ": " + std::to_string(Written.size()) + " bytes, not " +
              std::to_string(Size);
    }
    if (Error.empty()) {
      Error = PrepareVerify(Written.data(), Written.size(), Bitmap.Width, Bitmap.Height);
    }
    if (Error.empty() && Rows != Output) {
      Error = SafeOutputWriteAll(Output, Written.data(), Size);
    }
  } catch (const std::bad_alloc &) {
    Error = "out of memory while checking " + Output->Name;
  }
  if (Error.empty() && Rows == Output) {
    Error = SafeOutputCommit(Output);
  }
  if (!Error.empty()) {
    SafeOutputDiscard(Output);
  }
  return Error;
}

// The picture's size and layout, as the confined child hands them back
// (followed by its Notice).
typedef struct {
  UINT32          Width;
  UINT32          Height;
  UINT16          BitCount;
  BMP_FILE_LAYOUT Layout;
} PREPARE_WRITTEN;

// What the picture written may cost beyond the budget: 24 bits, four times
// its file's size (a loader decoding at full size holds 4 bytes a pixel,
// libvips's window and threads' stacks the rest, counted as data before they
// are touched); 8 bits, 16 bytes a pixel (the picture kept for its colour
// map, the palette PNG, the quantiser's copies); and a second of processor
// time for every 4 million pixels.
static VOID GrowForPicture(CONFINED_CHILD *Child, const BMP_FILE_LAYOUT &Layout, UINT16 BitCount) {
  const UINT64 Pixels = (UINT64)Layout.PixelDataSize * 8 / BitCount;
  ConfineGrow(Child, BitCount == 8 ? 16 * Pixels : 4 * (UINT64)Layout.FileSize, (UINT32)(Pixels >> 22));
}

// The formats libvips's loaders decode whole, at their full size, unless
// they are shrunk on load, and what a pixel then takes (measured on
// 8000x4500 pictures: the frame and the canvas, the planes and the picture),
// so that a small file claiming a large one is refused before it is decoded.
static const struct {
  PICTURE_FORMAT Format;
  UINT32         BytesPerPixel;
} kWholeDecodes[] = {{PictureFormatGif, 8}, {PictureFormatHeif, 10}, {PictureFormatWebp, 8}};

// Room the libraries and threads take beside a whole decode.
#define PREPARE_DECODE_SLACK (64ull << 20)

// The refusal of a source that would be decoded whole past the budget, or
// an empty string.
static std::string RefuseWholeDecode(const PREPARE_SOURCE &Source, UINT64 Budget) {
  for (const auto &Row : kWholeDecodes) {
    const UINT64 Cost = (UINT64)Source.Width * Source.Height * Row.BytesPerPixel + PREPARE_DECODE_SLACK;
    if (Row.Format == Source.Format && !Source.ShrunkOnLoad && Cost > Budget) {
      return std::string("the ") + SignatureName(Source.Format) + " picture, " + std::to_string(Source.Width) + "x" +
             std::to_string(Source.Height) + ", is decoded at its full size, about " +
             std::to_string(Cost >> 20) + " MiB, more than the decoding's " + std::to_string(Budget >> 20) +
             " MiB (--memory-limit)";
    }
  }
  return "";
}

// What the renderer decoding an SVG's largest data: picture whole takes: gdk-pixbuf's
// 4 bytes a pixel, before librsvg's own copy.
#define PREPARE_DATA_PICTURE_BYTES 4

// The line for an SVG's data: picture that cannot be decoded within the
// budget, which librsvg then leaves undrawn, or an empty string.
static std::string UndrawnDataPicture(const PREPARE_SOURCE &Source, UINT64 Budget) {
  const UINT64 Cost = (UINT64)Source.DataPictureWidth * Source.DataPictureHeight * PREPARE_DATA_PICTURE_BYTES;
  if (Cost <= Budget) {
    return "";
  }
  return "a data: picture of " + std::to_string(Source.DataPictureWidth) + "x" +
         std::to_string(Source.DataPictureHeight) + " is not drawn: it takes about " + std::to_string(Cost >> 20) +
         " MiB decoded, more than the decoding's " + std::to_string(Budget >> 20) + " MiB (--memory-limit)";
}

// Decodes Path in a confined child, which may read the input and its folder
// (an SVG's linked pictures) and writes the rows into Bitmap->Output. The
// child hands back the picture's size and what it leaves out (Notice).
static std::string PrepareConfined(const std::string &Path, const PREPARE_OPTIONS &Options, CONFINE_LIMITS Limits,
                                   PREPARE_BITMAP *Bitmap) {
  if (Path != "-") {
    const size_t Slash = Path.rfind('/');
    Limits.Readable = {Path, Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash)};
  }
  const CONFINE_WORK Work = [&](CONFINED_CHILD *Child, std::string *Result) {
    Bitmap->Decoding = [Child](PICTURE_FORMAT Format) { ConfineTellDecoder(Child, DecodeWorkerName(Format)); };
    Bitmap->Sized    = [Child, Bitmap, &Path](const BMP_FILE_LAYOUT &Layout, UINT16 BitCount,
                                             const PREPARE_SOURCE &Source) {
      GrowForPicture(Child, Layout, BitCount);
      PrepareAddNotice(Bitmap, Path, UndrawnDataPicture(Source, ConfineMemoryBudget(Child)));
      return RefuseWholeDecode(Source, ConfineMemoryBudget(Child));
    };
    const std::string Error = PrepareDecode(Path.c_str(), Options, Bitmap);
    if (Error.empty()) {
      const PREPARE_WRITTEN Written = {Bitmap->Width, Bitmap->Height, Bitmap->BitCount, Bitmap->Layout};
      // The notice, if any, after the picture's facts.
      Result->assign((const char *)&Written, sizeof(Written));
      Result->append(Bitmap->Notice);
    }
    return Error;
  };
  std::string Result;
  if (std::string Error = ConfineRun(Limits, InputName(Path) + ": ", Work, &Result); !Error.empty()) {
    return Error;
  }
  PREPARE_WRITTEN Written;
  if (Result.size() < sizeof(Written)) {
    return InputName(Path) + ": the decoder handed back no picture";
  }
  memcpy(&Written, Result.data(), sizeof(Written));
  Bitmap->Width    = Written.Width;
  Bitmap->Height   = Written.Height;
  Bitmap->BitCount = Written.BitCount;
  Bitmap->Layout   = Written.Layout;
  Bitmap->Notice   = Result.substr(sizeof(Written));
  return "";
}

// One picture to convert: where from, where to, and how it went.
typedef struct {
  std::string Input;
  std::string OutputPath;
  SAFE_OUTPUT Output;
  std::string Error;   // the plan's or the conversion's one line; empty when written
  std::string Report;  // the success line, without its newline
  std::string Notice;  // what the bitmap leaves out, for standard error; or empty
} PREPARE_JOB;

// Converts Job->Input into its planned output, decoded in a confined child;
// Job->Error or Job->Report says how it went.
static VOID RunJob(const PREPARE_OPTIONS &Options, const CONFINE_LIMITS &Limits, PREPARE_JOB *Job) {
  SAFE_OUTPUT *Output = &Job->Output;
  // The rows go to the temporary file, or for a stream to a file in memory,
  // opened here so that the child writes nothing else.
  SAFE_OUTPUT Rows = *Output;
  if (SafeOutputInPlace(Output)) {
    Rows.Temporary = "the bitmap in memory";
    if ((Rows.Fd = memfd_create("orvane-prepare", MFD_CLOEXEC)) < 0) {
      Job->Error = "cannot write " + Output->Name + ": " + std::strerror(errno);
      return;
    }
  } else if (!(Job->Error = SafeOutputOpen(Output)).empty()) {
    return;
  }
  SAFE_OUTPUT *Written = SafeOutputInPlace(Output) ? &Rows : Output;
  PREPARE_BITMAP Bitmap = {.Output = Written};
  try {
    if ((Job->Error = PrepareConfined(Job->Input, Options, Limits, &Bitmap)).empty()) {
      Job->Error = WriteVerified(Output, Written, Bitmap);
    }
  } catch (const std::bad_alloc &) {
    Job->Error = InputName(Job->Input) + ": out of memory";
  }
  if (Written == &Rows) {
    close(Rows.Fd);
  }
  if (!Job->Error.empty()) {
    SafeOutputDiscard(Output);
  }
  Job->Notice = Bitmap.Notice;
  if (Job->Error.empty()) {
    Job->Report = Output->Name + ": " + std::to_string(Bitmap.Width) + "x" + std::to_string(Bitmap.Height) + ", " +
                  std::to_string(Options.BitCount) + " bits per pixel, " + std::to_string(Bitmap.Layout.FileSize) +
                  " bytes; fits screens of at least " + SmallestScreenText(Bitmap.Width, Bitmap.Height);
  }
}

// A job's notice on standard error, a line each, each naming the tool.
static VOID PrintNotice(const std::string &Notice) {
  for (size_t Start = 0; Start < Notice.size();) {
    const size_t End = std::min(Notice.find('\n', Start), Notice.size());
    std::fprintf(stderr, "%s: %s\n", Command.Name, Notice.substr(Start, End - Start).c_str());
    Start = End + 1;
  }
}

// The processors this process may run on.
static size_t ProcessorCount() {
  cpu_set_t Set;
  if (sched_getaffinity(0, sizeof(Set), &Set) == 0 && CPU_COUNT(&Set) > 0) {
    return (size_t)CPU_COUNT(&Set);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Each job's line as it ends: the report on standard output, a failure on
// standard error; with progress on a terminal ("3 of 12 done"), redrawn
// below the last line.
class PREPARE_LINES {
 public:
  PREPARE_LINES(size_t Total, BOOLEAN Progress) : Total(Total), Progress(Progress) {}
  VOID Finished(const PREPARE_JOB &Job) {
    Done++;
    if (Progress) {
      std::fprintf(stderr, "\r\033[K");
    }
    PrintNotice(Job.Notice);
    if (Job.Error.empty()) {
      std::fprintf(stdout, "%s\n", Job.Report.c_str());
      if (Progress) {
        std::fflush(stdout);  // before the progress line on the terminal
      }
    } else {
      std::fprintf(stderr, "%s: %s\n", Command.Name, Job.Error.c_str());
    }
    if (Progress && Done < Total) {
      std::fprintf(stderr, "%s: %zu of %zu done", Command.Name, Done, Total);
    }
  }

 private:
  const size_t  Total;
  const BOOLEAN Progress;
  size_t        Done = 0;
};

// A picture being converted by a child process: its pipe brings back the
// job's Error, Report and Notice, each ended by a zero byte.
typedef struct {
  pid_t       Pid;
  int         Fd;
  size_t      Index;
  std::string Message;
} PREPARE_CHILD;

// Starts Job in a child process of its own; FALSE, with errno, when none can be had.
static BOOLEAN StartChild(const PREPARE_OPTIONS &Options, const CONFINE_LIMITS &Limits, PREPARE_JOB *Job,
                          size_t Index, PREPARE_CHILD *Child) {
  int Ends[2];
  if (pipe2(Ends, O_CLOEXEC) != 0) {
    return FALSE;
  }
  const pid_t Parent = getpid();
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t Pid = fork();
  if (Pid < 0) {
    const int Errno = errno;
    close(Ends[0]);
    close(Ends[1]);
    errno = Errno;
    return FALSE;
  }
  if (Pid == 0) {
    close(Ends[0]);
    // A tool ended by a signal ends its pictures too, each removing its temporary file.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != Parent) {
      _exit(1);
    }
    RunJob(Options, Limits, Job);
    const std::string Message = Job->Error + '\0' + Job->Report + '\0' + Job->Notice + '\0';
    for (size_t Done = 0; Done < Message.size();) {
      const ssize_t Wrote = write(Ends[1], Message.data() + Done, Message.size() - Done);
      if (Wrote < 0 && errno == EINTR) {
        continue;
      }
      if (Wrote <= 0) {
        _exit(1);
      }
      Done += (size_t)Wrote;
    }
    _exit(0);
  }
  close(Ends[1]);
  *Child = {Pid, Ends[0], Index, ""};
  return TRUE;
}

// Reads what Child sent and its end into Job.
static VOID FinishChild(PREPARE_CHILD *Child, PREPARE_JOB *Job) {
  close(Child->Fd);
  int Status = 0;
  while (waitpid(Child->Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  std::vector<std::string> Parts;
  for (size_t Start = 0, End; (End = Child->Message.find('\0', Start)) != std::string::npos; Start = End + 1) {
    Parts.push_back(Child->Message.substr(Start, End - Start));
  }
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0 || Parts.size() != 3) {
    Job->Error = Job->Input + ": its conversion ended without a result (" +
                 (WIFSIGNALED(Status) ? std::string(strsignal(WTERMSIG(Status))) : std::string("no answer")) + ")";
    return;
  }
  Job->Error = Parts[0], Job->Report = Parts[1], Job->Notice = Parts[2];
}

// Waits until one of Running has ended, reading their pipes meanwhile, and
// takes it from Running; returns its index.
static size_t WaitForAChild(std::vector<PREPARE_CHILD> *Running, std::vector<PREPARE_JOB> *Jobs) {
  for (;;) {
    std::vector<pollfd> Pipes;
    for (const PREPARE_CHILD &Child : *Running) {
      Pipes.push_back({Child.Fd, POLLIN, 0});
    }
    if (poll(Pipes.data(), Pipes.size(), -1) < 0) {
      continue;  // EINTR
    }
    for (size_t At = 0; At < Pipes.size(); At++) {
      if (Pipes[At].revents == 0) {
        continue;
      }
      PREPARE_CHILD *Child = &(*Running)[At];
      char Buffer[4096];
      const ssize_t Got = read(Child->Fd, Buffer, sizeof(Buffer));
      if (Got > 0) {
        Child->Message.append(Buffer, (size_t)Got);
      } else if (Got == 0 || errno != EINTR) {
        const size_t Index = Child->Index;
        FinishChild(Child, &(*Jobs)[Index]);
        Running->erase(Running->begin() + (std::ptrdiff_t)At);
        return Index;
      }
    }
  }
}

// Pictures are independent: each is converted in a child process of its
// own, as many at once as there are processors, with fewer libvips workers
// each, so that together they use the processors as one picture does. Each
// child runs the one picture's path: its output planned and opened by it,
// its decoding confined in a child of its own, with its own budget.
static int RunJobs(PREPARE_OPTIONS Options, const CONFINE_LIMITS &Limits, std::vector<PREPARE_JOB> *Jobs) {
  PREPARE_LINES Lines(Jobs->size(), Jobs->size() > 3 && isatty(STDERR_FILENO));
  if (Jobs->size() == 1) {
    if ((*Jobs)[0].Error.empty()) {
      RunJob(Options, Limits, &(*Jobs)[0]);
    }
    Lines.Finished((*Jobs)[0]);
    return (*Jobs)[0].Error.empty() ? 0 : 1;
  }
  const size_t Processors = ProcessorCount(), AtOnce = std::min(Jobs->size(), Processors);
  Options.Workers = (UINT32)std::max<size_t>(1, std::min<size_t>(PREPARE_WORKERS, Processors / AtOnce));
  std::vector<PREPARE_CHILD> Running;
  for (size_t Index = 0; Index < Jobs->size(); Index++) {
    PREPARE_JOB *Job = &(*Jobs)[Index];
    if (Job->Error.empty()) {
      if (Running.size() == AtOnce) {
        Lines.Finished((*Jobs)[WaitForAChild(&Running, Jobs)]);
      }
      Running.emplace_back();
      if (StartChild(Options, Limits, Job, Index, &Running.back())) {
        continue;
      }
      Running.pop_back();
      Job->Error = Job->Input + ": no process to convert it in (" + std::strerror(errno) + ")";
    }
    Lines.Finished(*Job);
  }
  while (!Running.empty()) {
    Lines.Finished((*Jobs)[WaitForAChild(&Running, Jobs)]);
  }
  for (const PREPARE_JOB &Job : *Jobs) {
    if (!Job.Error.empty()) {
      return 1;
    }
  }
  return 0;
}

// The jobs of the command line, each output planned, or the exit status of a
// usage error or of an output folder that cannot be had.
static int PlanJobs(const TOOL_COMMAND_LINE &Line, const PREPARE_COMMAND &Given, std::vector<PREPARE_JOB> *Jobs) {
  if (!Given.Folder) {
    if (Line.Operands.size() != 2) {
      return ToolUsageError(&Command, Line.Operands.size() < 2
                                          ? "missing OUTPUT.bmp after " + Line.Operands[0] + "; " +
                                                ToolUsageLine(&Command) + " (or INPUT... -o FOLDER)"
                                          : "several INPUTs go into a folder: -o FOLDER; " + ToolUsageLine(&Command));
    }
    Jobs->push_back({Line.Operands[0], Line.Operands[1], {}, {}, {}, {}});
  } else {
    if (Given.OutputFolder.empty()) {
      return ToolUsageError(&Command, "-o wants a folder, not an empty name");
    }
    struct stat Folder;
    if (stat(Given.OutputFolder.c_str(), &Folder) != 0) {
      return ToolFail(&Command, "cannot write into " + Given.OutputFolder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(Folder.st_mode)) {
      return ToolFail(&Command, "cannot write into " + Given.OutputFolder + ": it is not a folder");
    }
    std::map<std::string, std::string> Taken;  // output name, the input that takes it
    for (const std::string &Input : Line.Operands) {
      if (Input == "-") {
        return ToolUsageError(&Command, "standard input has no name for its bitmap in " + Given.OutputFolder +
                                            "; give it as INPUT OUTPUT.bmp");
      }
      const std::string Output = OutputNameInFolder(Given.OutputFolder, Input);
      if (const auto [At, New] = Taken.emplace(Output, Input); !New) {
        return ToolUsageError(&Command, At->second + " and " + Input + " would both be written as " + Output);
      }
      Jobs->push_back({Input, Output, {}, {}, {}, {}});
    }
  }
  for (PREPARE_JOB &Job : *Jobs) {
    if (const char *Format = OutputNameClaimedFormat(Job.OutputPath); Format != nullptr && !Given.Folder) {
      return ToolUsageError(&Command, Job.OutputPath + " is named for the " + std::string(Format) +
                                          " format, but the output is a bitmap: give a name ending in .bmp (" +
                                          OutputNameAsBitmap(Job.OutputPath) + ")");
    }
    Job.Error = SafeOutputPlan(Job.OutputPath, Job.Input, Given.Force, &Job.Output);
  }
  return 0;
}

static int Prepare(int argc, char **argv) {
  TOOL_COMMAND Lenient = Command;  // the operands are counted below, once -o is known
  Lenient.MinOperands = 1;
  Lenient.MaxOperands = SIZE_MAX;
  TOOL_COMMAND_LINE Line;
  if (int Exit = ReadCommandLine(&Lenient, argc, argv, &Line); Exit >= 0) {
    return Exit;
  }
  PREPARE_COMMAND Given = {.Prepare = {.BitCount = 24}, .Limits = ConfineDefaultLimits()};
  if (int Exit = ReadOptions(Line, &Given); Exit != 0) {
    return Exit;
  }
  std::vector<PREPARE_JOB> Jobs;
  if (int Exit = PlanJobs(Line, Given, &Jobs); Exit != 0) {
    return Exit;
  }
  // A bitmap on standard output leaves the report to standard error.
  if (Jobs.size() == 1 && SafeOutputIsStandardOutput(&Jobs[0].Output)) {
    if (Jobs[0].Error.empty()) {
      RunJob(Given.Prepare, Given.Limits, &Jobs[0]);
    }
    if (!Jobs[0].Error.empty()) {
      return ToolFail(&Command, Jobs[0].Error);
    }
    PrintNotice(Jobs[0].Notice);
    std::fprintf(stderr, "%s\n", Jobs[0].Report.c_str());
    return ToolFinish(&Command, 0);
  }
  return ToolFinish(&Command, RunJobs(Given.Prepare, Given.Limits, &Jobs));
}

int main(int argc, char **argv) {
  // Before the output exists, running out of memory loses nothing.
  try {
    return Prepare(argc, argv);
  } catch (const std::bad_alloc &) {
    return ToolFail(&Command, "out of memory");
  }
}
