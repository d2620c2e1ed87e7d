// A decode confined: the picture is decoded in a child process with a memory
// and a time budget, no new privileges, no network, nothing written but the
// descriptors it was given and no file opened but those named, so that a
// hostile picture costs at most the budget and a decoder that crashes ends
// the child, not the tool, which says so in one line.
#ifndef ORVANE_CONFINE_H_
#define ORVANE_CONFINE_H_

#include <functional>
#include <string>
#include <vector>

#include "Uefi.h"

// The budget a decode has before it knows the size of the picture it writes
// (ConfineGrow adds that picture's own cost): data memory and processor time.
#define CONFINE_DEFAULT_MEMORY_MIB 256
#define CONFINE_DEFAULT_TIME_SECONDS 10

typedef struct {
  UINT64 MemoryLimit;  // bytes of data (heap, anonymous maps, thread stacks)
  UINT32 TimeLimit;    // seconds of processor time, all threads together; the wall clock allows twice that, and 5 s more
  std::vector<std::string> Readable;  // files, and folders with all beneath them, the child may open to read
} CONFINE_LIMITS;

// The child's side, handed to the work it runs.
typedef struct CONFINED_CHILD CONFINED_CHILD;

// In the child: what decodes from now on ("the SVG renderer"), which the line
// names when it dies.
VOID ConfineTellDecoder(CONFINED_CHILD *Child, const std::string &Name);

// In the child, once: the budget grown by what the picture written needs,
// Bytes more memory and Seconds more time; no later call, nor any code in
// the child, can grow it again.
VOID ConfineGrow(CONFINED_CHILD *Child, UINT64 Bytes, UINT32 Seconds);

// In the child: the memory budget now, in bytes.
UINT64 ConfineMemoryBudget(const CONFINED_CHILD *Child);

// The work a child runs: an empty string and its Result (bytes handed back
// to the parent), or its one line.
typedef std::function<std::string(CONFINED_CHILD *Child, std::string *Result)> CONFINE_WORK;

// Runs Work in a confined child and waits for it. Returns an empty string
// and Work's Result, Work's own line, or Prefix and the line saying how the child ended
// ("the SVG renderer crashed (SIGSEGV)", "decoding needed more than 256 MiB",
// "decoding took longer than 10 s"). Library messages the child writes on
// standard error are not shown.
std::string ConfineRun(const CONFINE_LIMITS &Limits, const std::string &Prefix, const CONFINE_WORK &Work,
                       std::string *Result);

// --memory-limit MIB and --time-limit SECONDS, for the tools' option tables
// and their checks: an empty string, or the line saying what is wrong.
extern const char *const CONFINE_MEMORY_OPTION_HELP;
extern const char *const CONFINE_TIME_OPTION_HELP;
std::string ConfineReadMemoryLimit(const std::string &Value, CONFINE_LIMITS *Limits);
std::string ConfineReadTimeLimit(const std::string &Value, CONFINE_LIMITS *Limits);

// The budget with the defaults.
CONFINE_LIMITS ConfineDefaultLimits();

#endif  // ORVANE_CONFINE_H_
