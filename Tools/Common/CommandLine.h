// The host tools' command lines, read as the usual Unix tools read theirs:
// options anywhere among the operands, "--name value" or "--name=value", an
// unambiguous prefix of a name ("--vers"), a one-letter form ("-o value" or
// "-ovalue"), "--" ending the options, "-" an operand (standard input or
// output), and --help and --version answered for every tool.
#ifndef ORVANE_COMMAND_LINE_H_
#define ORVANE_COMMAND_LINE_H_

#include <string>
#include <vector>

// Exit status of a usage error (sysexits' EX_USAGE), which no refusal of a
// file uses: an unknown or ambiguous option, a missing or malformed value,
// too few or too many operands, an output name the tool does not write.
#define TOOL_EXIT_USAGE 64

typedef struct {
  int         Id;     // the tool's own name for the option
  const char *Name;   // "--screen"
  const char *Value;  // what its value is, for --help ("WIDTHxHEIGHT"); nullptr: a flag
  const char *Help;   // for --help, wrapped to the terminal's 80 columns
  char        Short;  // the one-letter form ('o' for -o), or 0
} TOOL_OPTION;

typedef struct {
  const char        *Name;         // "orvane-prepare"
  const char        *Operands;     // "INPUT OUTPUT.bmp", after "usage: NAME [OPTION]... "; each word names one
  const char        *Description;  // the paragraphs --help prints after the usage, each ending in a newline
  const TOOL_OPTION *Options;
  size_t             OptionCount;
  size_t             MinOperands, MaxOperands;
} TOOL_COMMAND;

typedef struct {
  int         Id;
  std::string Value;  // empty for a flag
} TOOL_OPTION_USE;

typedef struct {
  std::vector<TOOL_OPTION_USE> Uses;      // in the order given; a later use of an option wins
  std::vector<std::string>     Operands;
} TOOL_COMMAND_LINE;

// Reads argv into Line. Returns -1 when the tool is to run; otherwise the
// tool's exit status, after --help or --version was printed (0), or a usage
// error was told on standard error in one line (TOOL_EXIT_USAGE).
int ReadCommandLine(const TOOL_COMMAND *Command, int argc, char **argv, TOOL_COMMAND_LINE *Line);

// Prints "NAME: Message" on standard error and returns TOOL_EXIT_USAGE: for
// the uses a tool finds wrong itself.
int ToolUsageError(const TOOL_COMMAND *Command, const std::string &Message);

// "usage: NAME [OPTION]... OPERANDS", to end a usage error's line.
std::string ToolUsageLine(const TOOL_COMMAND *Command);

// Prints "NAME: Message" on standard error and returns 1, a tool's failure.
int ToolFail(const TOOL_COMMAND *Command, const std::string &Message);

// Flushes standard output; when any write to it failed, says so and returns
// 1, else returns Exit.
int ToolFinish(const TOOL_COMMAND *Command, int Exit);

#endif  // ORVANE_COMMAND_LINE_H_
