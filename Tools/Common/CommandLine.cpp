/*
 * Walks argv once, sorting each word into operands or option uses, with option names looked up in
 * the tool's own table before the common one. ReadCommandLine returns -1 for "carry on", which no
 * exit status here uses. The first bad option ends the walk with a message, leaving in Line
 * whatever was read before it. Help and version text end through ToolFinish, so a failed write
 * turns their 0 into 1.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Every tool answers these two; they come after the tool's own in --help.
enum { HelpOption = -1, VersionOption = -2 };
// A tool's own Ids must avoid -1 and -2: ReadCommandLine recognises help and version by Id alone,
// not by the table that matched.
const TOOL_OPTION kCommonOptions[] = {
    {HelpOption, "--help", nullptr, "print this help and exit (also -h)"},
    {VersionOption, "--version", nullptr, "print the version and exit"},
};

const TOOL_OPTION *FindOption(const TOOL_COMMAND *Command, const std::string &Name) {
  for (size_t Index = 0; Index < Command->OptionCount; Index++) {
    if (Name == Command->Options[Index].Name) {
      return &Command->Options[Index];
    }
  }
  for (const TOOL_OPTION &Option : kCommonOptions) {
    if (Name == Option.Name) {
      return &Option;
    }
  }
  return nullptr;
}

std::string UsageLine(const TOOL_COMMAND *Command) {
  return std::string("usage: ") + Command->Name + " [OPTION]... " + Command->Operands;
}

void PrintOptionLine(const TOOL_OPTION &Option) {
  // Name and value are joined first so that they pad as one column; a pair longer than 26
  // characters pushes its help text right and is not cut.
  std::string Left = std::string(Option.Name) + (Option.Value != nullptr ? std::string(" ") + Option.Value : "");
  std::printf("  %-26s %s\n", Left.c_str(), Option.Help);
}

void PrintHelp(const TOOL_COMMAND *Command) {
  std::printf("%s\n%s\nOptions (--NAME=VALUE works too; -- ends the options; - is standard input or output):\n",
              UsageLine(Command).c_str(), Command->Description);
  for (size_t Index = 0; Index < Command->OptionCount; Index++) {
    PrintOptionLine(Command->Options[Index]);
  }
  for (const TOOL_OPTION &Option : kCommonOptions) {
    PrintOptionLine(Option);
  }
}

}  // namespace

int ToolUsageError(const TOOL_COMMAND *Command, const std::string &Message) {
  std::fprintf(stderr, "%s: %s (%s --help lists the options)\n", Command->Name, Message.c_str(), Command->Name);
  return TOOL_EXIT_USAGE;
}

int ReadCommandLine(const TOOL_COMMAND *Command, int argc, char **argv, TOOL_COMMAND_LINE *Line) {
  bool OptionsEnded = false;
  for (int Arg = 1; Arg < argc; Arg++) {
    std::string Word = argv[Arg];
    if (OptionsEnded || Word == "-" || Word.empty() || Word[0] != '-') {
      Line->Operands.push_back(Word);
      continue;
    }
    if (Word == "--") {
      OptionsEnded = true;
      continue;
    }
    if (Word == "-h") {
      Word = "--help";
    }
    // Splits at the first '=' only: --name=a=b gives the value "a=b", and --name= gives an empty
    // value that still counts as given. A single-dash word such as -x=1 is looked up whole.
    const size_t Equals = Word.find('=');
    const bool Joined = Word.compare(0, 2, "--") == 0 && Equals != std::string::npos;
    const std::string Name = Joined ? Word.substr(0, Equals) : Word;
    const TOOL_OPTION *Option = FindOption(Command, Name);
    if (Option == nullptr) {
      return ToolUsageError(Command, "unknown option " + Name);
    }
    TOOL_OPTION_USE Use = {Option->Id, ""};
    if (Option->Value == nullptr) {
      if (Joined) {
        return ToolUsageError(Command, "option " + Name + " takes no value");
      }
    } else if (Joined) {
      Use.Value = Word.substr(Equals + 1);
    } else if (Arg + 1 < argc) {
      // The next word is taken even if it starts with a dash, and Arg moves past it so the loop
      // does not read it again.
      Use.Value = argv[++Arg];
    } else {
      return ToolUsageError(Command, "option " + Name + " needs a value, " + Option->Value);
    }
    // --help and --version answer at once, whatever else the line holds.
    if (Use.Id == HelpOption) {
      PrintHelp(Command);
      return ToolFinish(Command, 0);
    }
    if (Use.Id == VersionOption) {
      std::printf("%s %s\n", Command->Name, ORVANE_VERSION);
      return ToolFinish(Command, 0);
    }
    Line->Uses.push_back(Use);
  }
  // Counted only after the loop, so --help works without the required operands.
  if (Line->Operands.size() < Command->MinOperands || Line->Operands.size() > Command->MaxOperands) {
    std::fprintf(stderr, "%s\n", UsageLine(Command).c_str());
    return TOOL_EXIT_USAGE;
  }
  return -1;
}

int ToolFail(const TOOL_COMMAND *Command, const std::string &Message) {
  std::fprintf(stderr, "%s: %s\n", Command->Name, Message.c_str());
  return 1;
}

int ToolFinish(const TOOL_COMMAND *Command, int Exit) {
  // An earlier write may have failed while this flush succeeds and sets no errno; clearing it
  // keeps a stale reason out of the message, and EIO fills in.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int Errno = errno != 0 ? errno : EIO;
    return ToolFail(Command, std::string("cannot write standard output: ") + std::strerror(Errno));
  }
  return Exit;
}
