#include "Confine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Sandbox.h"

// The room the hard limits leave for ConfineGrow: what the largest picture a
// tool writes can need (a 4 GiB file, twice), and its time.
#define CONFINE_GROWTH_BYTES_MAX (16ull << 30)
#define CONFINE_GROWTH_SECONDS_MAX 3600u

// What the parent keeps of the child's report (records) and of its standard
// error (library messages, searched for an allocation that failed).
#define CONFINE_REPORT_MAX (1u << 20)
#define CONFINE_ERRORS_KEPT 65536u

#define CONFINE_MIB (1ull << 20)

struct CONFINED_CHILD {
  int     Report;  // the pipe to the parent
  UINT64  Memory;  // the budget now
  UINT32  Time;
  BOOLEAN Grown;
};

namespace {

// A record of the child's report: a tag byte, a 4-byte length, the bytes.
enum : char { RecordDecoder = 'D', RecordBudget = 'B', RecordLine = 'L', RecordResult = 'R' };

// What the libraries say when an allocation fails (GLib, Rust, C++, libvips,
// librsvg) or what our own readers' lines say then.
const char *const kMemoryMarks[] = {"failed to allocate", "memory allocation of", "bad_alloc", "out of memory",
                                    "NoMemory", "no memory", "Cannot allocate memory",
                                    "Error creating thread"};  // its stack past the limit

BOOLEAN SaysMemory(const std::string &Text) {
  return std::any_of(std::begin(kMemoryMarks), std::end(kMemoryMarks),
                     [&](const char *Mark) { return Text.find(Mark) != std::string::npos; });
}

VOID WriteAll(int Fd, const char *Data, size_t Size) {
  while (Size > 0) {
    const ssize_t Wrote = write(Fd, Data, Size);
    if (Wrote < 0 && errno == EINTR) {
      continue;
    }
    if (Wrote <= 0) {
      return;  // the parent is gone or gave up: nothing to tell
    }
    Data += Wrote;
    Size -= (size_t)Wrote;
  }
}

VOID SendRecord(int Fd, char Tag, const std::string &Bytes) {
  const UINT32 Length = (UINT32)std::min<size_t>(Bytes.size(), CONFINE_REPORT_MAX);
  char Head[5] = {Tag};
  memcpy(Head + 1, &Length, 4);
  WriteAll(Fd, Head, sizeof(Head));
  WriteAll(Fd, Bytes.data(), Length);
}

VOID SetLimit(int Resource, rlim_t Soft, rlim_t Hard) {
  const struct rlimit Limit = {Soft, Hard};
  setrlimit(Resource, &Limit);
}

// The data limit: kept off under AddressSanitizer, whose shadow memory,
// mapped at start, already counts terabytes of data.
#if defined(__SANITIZE_ADDRESS__)
#define CONFINE_DATA_LIMITED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONFINE_DATA_LIMITED 0
#endif
#endif
#ifndef CONFINE_DATA_LIMITED
#define CONFINE_DATA_LIMITED 1
#endif

VOID SetBudget(UINT64 Memory, rlim_t MemoryHard, UINT32 Time, rlim_t TimeHard) {
  if (CONFINE_DATA_LIMITED) {
    SetLimit(RLIMIT_DATA, Memory, MemoryHard);
  }
  // Past the soft limit SIGXCPU, a second later SIGKILL.
  SetLimit(RLIMIT_CPU, Time, TimeHard);
}

[[noreturn]] VOID RunChild(const CONFINE_LIMITS &Limits, const CONFINE_WORK &Work, int Report, int Errors,
                           pid_t Parent) {
  dup2(Errors, STDERR_FILENO);
  close(Errors);
  // The child never outlives the tool.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != Parent) {
    _exit(127);
  }
  SetLimit(RLIMIT_CORE, 0, 0);
  SetBudget(Limits.MemoryLimit, Limits.MemoryLimit + CONFINE_GROWTH_BYTES_MAX, Limits.TimeLimit,
            Limits.TimeLimit + CONFINE_GROWTH_SECONDS_MAX + 1);
  ConfineSandbox(Limits.Readable);
  CONFINED_CHILD Child = {Report, Limits.MemoryLimit, Limits.TimeLimit, FALSE};
  std::string Result, Line;
  try {
    Line = Work(&Child, &Result);
  } catch (const std::bad_alloc &) {
    Line = "no memory";
  }
  SendRecord(Report, Line.empty() ? RecordResult : RecordLine, Line.empty() ? Result : Line);
  // Nothing of the process is left to tidy: no destructors, no exit handlers.
  _exit(0);
}

double Now() {
  struct timespec Time;
  clock_gettime(CLOCK_MONOTONIC, &Time);
  return (double)Time.tv_sec + Time.tv_nsec / 1e9;
}

// What the child said so far: its decoder, its budget, its last line or result.
typedef struct {
  std::string Decoder = "the decoder";
  UINT64      Memory;
  UINT32      Time;
  BOOLEAN     Ended = FALSE;  // a line or a result came
  BOOLEAN     Done  = FALSE;  // a result came
  std::string Bytes;          // the line or the result
} CHILD_REPORT;

VOID ReadRecords(const std::string &Report, CHILD_REPORT *Told) {
  size_t At = 0;
  while (Report.size() - At >= 5) {
    UINT32 Length;
    memcpy(&Length, Report.data() + At + 1, 4);
    if (Report.size() - At - 5 < Length) {
      return;
    }
    const std::string Bytes = Report.substr(At + 5, Length);
    switch (Report[At]) {
      case RecordDecoder:
        Told->Decoder = Bytes;
        break;
      case RecordBudget:
        if (Bytes.size() == 12) {
          memcpy(&Told->Memory, Bytes.data(), 8);
          memcpy(&Told->Time, Bytes.data() + 8, 4);
        }
        break;
      case RecordLine:
      case RecordResult:
        Told->Ended = TRUE;
        Told->Done  = Report[At] == RecordResult;
        Told->Bytes = Bytes;
        break;
    }
    At += 5 + Length;
  }
}

double WallLimit(UINT32 Time) { return 2.0 * Time + 5; }

// Reads the child's report and standard error until both end or the wall
// clock's limit passes. Returns FALSE when it passed.
BOOLEAN Collect(int Report, int Errors, UINT32 StartTime, std::string *Said, std::string *Messages,
                CHILD_REPORT *Told) {
  const double Start = Now();
  struct pollfd Fds[2] = {{Report, POLLIN, 0}, {Errors, POLLIN, 0}};
  std::string *Into[2] = {Said, Messages};
  const size_t Keep[2] = {CONFINE_REPORT_MAX + 5, CONFINE_ERRORS_KEPT};
  int Open = 2;
  while (Open > 0) {
    const double Left = Start + WallLimit(std::max(StartTime, Told->Time)) - Now();
    if (Left <= 0) {
      return FALSE;
    }
    const int Ready = poll(Fds, 2, (int)std::min(Left * 1000 + 1, 1000.0));
    if (Ready < 0 && errno != EINTR) {
      return TRUE;
    }
    for (int Index = 0; Index < 2 && Ready > 0; Index++) {
      if (Fds[Index].fd < 0 || Fds[Index].revents == 0) {
        continue;
      }
      char Buffer[65536];
      const ssize_t Got = read(Fds[Index].fd, Buffer, sizeof(Buffer));
      if (Got < 0 && errno == EINTR) {
        continue;
      }
      if (Got <= 0) {
        Fds[Index].fd = -1;
        Open--;
        continue;
      }
      // Past what is kept the bytes are read and dropped, so the child never blocks.
      Into[Index]->append(Buffer, std::min((size_t)Got, Keep[Index] - std::min(Keep[Index], Into[Index]->size())));
      if (Index == 0) {
        ReadRecords(*Said, Told);
      }
    }
  }
  return TRUE;
}

std::string MemoryLine(UINT64 Memory) {
  return "decoding needed more than " + std::to_string((Memory + CONFINE_MIB - 1) / CONFINE_MIB) + " MiB";
}

std::string TimeLine(double Seconds) {
  return "decoding took longer than " + std::to_string((UINT64)Seconds) + " s";
}

std::string ProcessorTimeLine(UINT32 Seconds) {
  return "decoding took more than " + std::to_string(Seconds) + " s of processor time";
}

std::string SignalName(int Signal) {
  const char *Name = sigabbrev_np(Signal);
  return Name != nullptr ? std::string("SIG") + Name : "signal " + std::to_string(Signal);
}

// How a child that handed back neither a line nor a result ended.
std::string HowItEnded(int Status, BOOLEAN InTime, const struct rusage &Usage, const std::string &Messages,
                       const CHILD_REPORT &Told) {
  const double Cpu = (double)Usage.ru_utime.tv_sec + Usage.ru_utime.tv_usec / 1e6 + (double)Usage.ru_stime.tv_sec +
                     Usage.ru_stime.tv_usec / 1e6;
  if (!InTime) {
    return TimeLine(WallLimit(Told.Time));
  }
  if (WIFSIGNALED(Status)) {
    const int Signal = WTERMSIG(Status);
    if (Signal == SIGXCPU || (Signal == SIGKILL && Cpu >= Told.Time)) {
      return ProcessorTimeLine(Told.Time);
    }
    if (SaysMemory(Messages)) {
      return MemoryLine(Told.Memory);
    }
    // A mapped file that shrinks under its reader faults so.
    if (Signal == SIGBUS) {
      return "the file was cut short while " + Told.Decoder + " read it (SIGBUS)";
    }
    return Told.Decoder + (Signal == SIGKILL ? " was killed (" : " crashed (") + SignalName(Signal) + ")";
  }
  return Told.Decoder + " ended without a whole picture (exit status " +
         std::to_string(WIFEXITED(Status) ? WEXITSTATUS(Status) : -1) + ")";
}

// The line for how the child ended (Prefix names the input), its own line,
// or an empty string when it handed back a result.
std::string EndLine(int Status, BOOLEAN InTime, const struct rusage &Usage, const std::string &Messages,
                    const CHILD_REPORT &Told, const std::string &Prefix) {
  if (InTime && WIFEXITED(Status) && Told.Ended) {
    if (Told.Done) {
      return "";
    }
    return SaysMemory(Told.Bytes) ? Prefix + MemoryLine(Told.Memory) : Told.Bytes;
  }
  return Prefix + HowItEnded(Status, InTime, Usage, Messages, Told);
}

}  // namespace

const char *const CONFINE_MEMORY_OPTION_HELP =
    "memory the decoding may take beyond what the picture written needs (default 256)";
const char *const CONFINE_TIME_OPTION_HELP =
    "processor time the decoding may take beyond what the picture written needs (default 10)";

static std::string ReadWhole(const std::string &Option, const std::string &Value, UINT64 Most, UINT64 *Number) {
  if (Value.empty() || Value.size() > 7 || strspn(Value.c_str(), "0123456789") != Value.size() ||
      (*Number = std::stoull(Value)) == 0 || *Number > Most) {
    return Option + " wants a whole number from 1 to " + std::to_string(Most) + ", not \"" + Value + "\"";
  }
  return "";
}

std::string ConfineReadMemoryLimit(const std::string &Value, CONFINE_LIMITS *Limits) {
  UINT64 Mib = 0;
  std::string Error = ReadWhole("--memory-limit", Value, 1u << 20, &Mib);
  Limits->MemoryLimit = Mib * CONFINE_MIB;
  return Error;
}

std::string ConfineReadTimeLimit(const std::string &Value, CONFINE_LIMITS *Limits) {
  UINT64 Seconds = 0;
  std::string Error = ReadWhole("--time-limit", Value, 86400, &Seconds);
  Limits->TimeLimit = (UINT32)Seconds;
  return Error;
}

CONFINE_LIMITS ConfineDefaultLimits() {
  return {CONFINE_DEFAULT_MEMORY_MIB * CONFINE_MIB, CONFINE_DEFAULT_TIME_SECONDS, {}};
}

VOID ConfineTellDecoder(CONFINED_CHILD *Child, const std::string &Name) {
  SendRecord(Child->Report, RecordDecoder, Name);
}

UINT64 ConfineMemoryBudget(const CONFINED_CHILD *Child) { return Child->Memory; }

VOID ConfineGrow(CONFINED_CHILD *Child, UINT64 Bytes, UINT32 Seconds) {
  if (Child->Grown) {
    return;
  }
  Child->Grown   = TRUE;
  Child->Memory += std::min<UINT64>(Bytes, CONFINE_GROWTH_BYTES_MAX);
  Child->Time   += std::min(Seconds, CONFINE_GROWTH_SECONDS_MAX);
  // The hard limits come down to the soft ones: nothing raises them again.
  SetBudget(Child->Memory, Child->Memory, Child->Time, Child->Time + 1);
  std::string Budget(12, '\0');
  memcpy(&Budget[0], &Child->Memory, 8);
  memcpy(&Budget[8], &Child->Time, 4);
  SendRecord(Child->Report, RecordBudget, Budget);
}

std::string ConfineRun(const CONFINE_LIMITS &Limits, const std::string &Prefix, const CONFINE_WORK &Work,
                       std::string *Result) {
  int Report[2], Errors[2];
  if (pipe2(Report, O_CLOEXEC) != 0) {
    return std::string("cannot start the decoding: ") + strerror(errno);
  }
  if (pipe2(Errors, O_CLOEXEC) != 0) {
    close(Report[0]);
    close(Report[1]);
    return std::string("cannot start the decoding: ") + strerror(errno);
  }
  const pid_t Parent = getpid();
  const pid_t Child  = fork();
  if (Child == 0) {
    close(Report[0]);
    close(Errors[0]);
    RunChild(Limits, Work, Report[1], Errors[1], Parent);
  }
  const int ForkErrno = errno;
  close(Report[1]);
  close(Errors[1]);
  if (Child < 0) {
    close(Report[0]);
    close(Errors[0]);
    return std::string("cannot start the decoding: ") + strerror(ForkErrno);
  }
  std::string Said, Messages;
  CHILD_REPORT Told;
  Told.Memory = Limits.MemoryLimit;
  Told.Time   = Limits.TimeLimit;
  const BOOLEAN InTime = Collect(Report[0], Errors[0], Limits.TimeLimit, &Said, &Messages, &Told);
  if (!InTime) {
    kill(Child, SIGKILL);
  }
  close(Report[0]);
  close(Errors[0]);
  int Status = 0;
  struct rusage Usage = {};
  while (wait4(Child, &Status, 0, &Usage) < 0 && errno == EINTR) {
  }
  const std::string Line = EndLine(Status, InTime, Usage, Messages, Told, Prefix);
  if (Line.empty()) {
    *Result = Told.Bytes;
  }
  return Line;
}
