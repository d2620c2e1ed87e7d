/*
 * Turns a tool's argv into option uses and operands, driven by the table in its TOOL_COMMAND, and
 * prints the help, version and error lines that go with it. ReadCommandLine walks the words from
 * left to right and looks options up with FindOption and FindShortOption; these and the help go
 * through ForEachOption, so they see the same tables in the same order. The operand count is
 * checked last, once the whole line is read. Nothing here ends the process: the exit status is
 * handed back to the caller.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Every tool answers these two; they come after the tool's own in --help.
enum { HelpOption = -1, VersionOption = -2 };
// ReadCommandLine tells these apart by Id alone, so a tool's own options must not use -1 or -2.
const TOOL_OPTION kCommonOptions[] = {
    {HelpOption, "--help", nullptr, "print this help and exit", 'h'},
    {VersionOption, "--version", nullptr, "print the version and licence and exit", 0},
};

// --help fits a terminal of this many columns; option help starts at the second.
const size_t kHelpColumns = 80, kHelpIndent = 30;

// Visit gets references into the tables themselves, not copies, so the lookups may keep an
// option's address after the walk.
template <typename VISIT> void ForEachOption(const TOOL_COMMAND *Command, VISIT Visit) {
  for (size_t Index = 0; Index < Command->OptionCount; Index++) {
    Visit(Command->Options[Index]);
  }
  for (const TOOL_OPTION &Option : kCommonOptions) {
    Visit(Option);
  }
}

// The option Name names, in full or by a prefix of one name alone, as
// getopt_long takes it. Null when none; Ambiguous lists the names a prefix fits.
const TOOL_OPTION *FindOption(const TOOL_COMMAND *Command, const std::string &Name, std::string *Ambiguous) {
  const TOOL_OPTION *Exact = nullptr, *Prefixed = nullptr;
  size_t Fits = 0;
  ForEachOption(Command, [&](const TOOL_OPTION &Option) {
    if (Name == Option.Name) {
      // An exact name beats prefixes wherever it stands in the table: with "--out" and "--output"
      // both there, "--out" is no ambiguity.
      Exact = &Option;
    } else if (Name.size() > 2 && std::strncmp(Option.Name, Name.c_str(), Name.size()) == 0) {
      Prefixed = &Option;
      *Ambiguous += (Fits++ == 0 ? "" : ", ") + std::string(Option.Name);
    }
  });
  // Prefixed holds the last fit, so it counts only when Fits is 1. On a null return, an empty
  // Ambiguous means that nothing fitted at all.
  if (Exact != nullptr || Fits == 1) {
    Ambiguous->clear();
    return Exact != nullptr ? Exact : Prefixed;
  }
  return nullptr;
}

const TOOL_OPTION *FindShortOption(const TOOL_COMMAND *Command, char Letter) {
  const TOOL_OPTION *Found = nullptr;
  ForEachOption(Command, [&](const TOOL_OPTION &Option) {
    if (Option.Short != 0 && Option.Short == Letter) {
      Found = &Option;
    }
  });
  return Found;
}

// Text as lines of at most Width columns, broken at blanks, each after Indent
// blanks but the first, which starts where the caller left off.
void PrintWrapped(const std::string &Text, size_t Indent, size_t Used) {
  std::istringstream Words(Text);
  std::string Word;
  size_t Column = Used;
  bool First = true;
  while (Words >> Word) {
    // The 1 is the blank before the word: at column 74 a word of 5 still fits (80), one of 6
    // wraps. A word that starts a line is printed however long it is.
    if (!First && Column + 1 + Word.size() > kHelpColumns) {
      std::printf("\n%*s", (int)Indent, "");
      Column = Indent;
      First = true;
    }
    std::printf("%s%s", First ? "" : " ", Word.c_str());
    Column += (First ? 0 : 1) + Word.size();
    First = false;
  }
  // Text without words prints just this newline, so an empty paragraph comes out as a blank line.
  std::printf("\n");
}

void PrintOptionLine(const TOOL_OPTION &Option) {
  std::string Left = Option.Short != 0 ? std::string("  -") + Option.Short + ", " : std::string("      ");
  Left += std::string(Option.Name) + (Option.Value != nullptr ? std::string(" ") + Option.Value : "");
  // At least one blank must part the option from its help: 29 characters stay on the line, 30 push
  // the help to the next one.
  if (Left.size() + 1 > kHelpIndent) {
    std::printf("%s\n%*s", Left.c_str(), (int)kHelpIndent, "");
  } else {
    std::printf("%-*s", (int)kHelpIndent, Left.c_str());
  }
  PrintWrapped(Option.Help, kHelpIndent, kHelpIndent);
}

void PrintHelp(const TOOL_COMMAND *Command) {
  std::printf("%s\n", ToolUsageLine(Command).c_str());
  std::istringstream Paragraphs(Command->Description);
  for (std::string Paragraph; std::getline(Paragraphs, Paragraph);) {
    PrintWrapped(Paragraph, 0, 0);
  }
  PrintWrapped("Options (--NAME=VALUE works too, and so does an unambiguous start of a NAME; -- ends the options; "
               "- is standard input or output):",
               0, 0);
  ForEachOption(Command, PrintOptionLine);
}

// The name of the operand at Index in the usage ("OUT.ppm|OUT.png" for "[OUT.ppm|OUT.png]").
std::string OperandName(const TOOL_COMMAND *Command, size_t Index) {
  std::istringstream Words(Command->Operands);
  std::string Word;
  // When the words run out, Word keeps the last one read, so with "INPUT..." any later operand is
  // still named INPUT.
  for (size_t At = 0; At <= Index && Words >> Word; At++) {
  }
  std::string Name;
  for (char Letter : Word) {
    if (Letter != '[' && Letter != ']' && Letter != '.') {
      Name += Letter;
    } else if (Letter == '.' && !Name.empty() && Name.back() != '.') {
      Name += Letter;  // "OUTPUT.bmp" keeps its dot; "INPUT..." loses the ellipsis
    }
  }
  // One dot of an ellipsis gets through the loop above: "INPUT..." is "INPUT." here.
  while (!Name.empty() && Name.back() == '.') {
    Name.pop_back();
  }
  return Name;
}

std::string OperandCountError(const TOOL_COMMAND *Command, const TOOL_COMMAND_LINE &Line) {
  const size_t Count = Line.Operands.size();
  if (Count < Command->MinOperands) {
    return "missing " + OperandName(Command, Count) + (Count != 0 ? " after " + Line.Operands.back() : "") +
           "; " + ToolUsageLine(Command);
  }
  return "too many operands, from " + Line.Operands[Command->MaxOperands] + " on; " + ToolUsageLine(Command);
}

}  // namespace

std::string ToolUsageLine(const TOOL_COMMAND *Command) {
  return std::string("usage: ") + Command->Name + " [OPTION]... " + Command->Operands;
}

int ToolUsageError(const TOOL_COMMAND *Command, const std::string &Message) {
  std::fprintf(stderr, "%s: %s\n", Command->Name, Message.c_str());
  return TOOL_EXIT_USAGE;
}

// Appends to Line without clearing it, and after an error Line keeps what was read so far. A bad
// option ahead of --help is reported before --help is seen.
int ReadCommandLine(const TOOL_COMMAND *Command, int argc, char **argv, TOOL_COMMAND_LINE *Line) {
  bool OptionsEnded = false;
  for (int Arg = 1; Arg < argc; Arg++) {
    const std::string Word = argv[Arg];
    // Refused even after "--". An option's separate value is taken further down and does not pass
    // this check.
    if (Word.empty()) {
      const std::string Name = OperandName(Command, Line->Operands.size());
      return ToolUsageError(Command, (Name.empty() ? "a file name given" : "the name given for " + Name) + " is empty");
    }
    // Past this test the word starts with '-' and has a second character, which the code below
    // relies on when it reads Word[1].
    if (OptionsEnded || Word == "-" || Word[0] != '-') {
      Line->Operands.push_back(Word);
      continue;
    }
    if (Word == "--") {
      OptionsEnded = true;
      continue;
    }
    const TOOL_OPTION *Option = nullptr;
    std::string Name = Word, Ambiguous;
    bool Joined = false;  // the value in the same word: --name=value, -ovalue
    std::string Value;
    if (Word[1] != '-') {
      Option = FindShortOption(Command, Word[1]);
      Joined = Word.size() > 2;
      if (Option != nullptr && (Joined && Option->Value == nullptr)) {
        Option = nullptr;  // no letters bundled: -hx is no option
      }
      // Everything after the letter is the value, an equals sign included: "-o=5" gives "=5".
      Value = Word.substr(2);
    } else {
      const size_t Equals = Word.find('=');
      Joined = Equals != std::string::npos;
      // Only the first '=' splits, so "--name=a=b" has the value "a=b"; without one, npos makes
      // substr take the whole word.
      Name = Word.substr(0, Equals);
      Value = Joined ? Word.substr(Equals + 1) : "";
      Option = FindOption(Command, Name, &Ambiguous);
    }
    if (Option == nullptr) {
      return ToolUsageError(Command, (Ambiguous.empty() ? "unknown option " + Name
                                                         : "option " + Name + " is ambiguous: " + Ambiguous) +
                                         " (" + Command->Name + " --help lists the options)");
    }
    // From here on messages give the full name, even when a prefix or a letter was typed.
    Name = Option->Name;
    TOOL_OPTION_USE Use = {Option->Id, ""};
    if (Option->Value == nullptr) {
      if (Joined) {
        return ToolUsageError(Command, "option " + Name + " takes no value");
      }
    } else if (Joined) {
      Use.Value = Value;
    } else if (Arg + 1 < argc) {
      // The next word is the value whatever it looks like, "--" or "--help" included; stepping Arg
      // keeps it from being read again.
      Use.Value = argv[++Arg];
    } else {
      return ToolUsageError(Command, "option " + Name + " needs a value, " + Option->Value);
    }
    // --help and --version answer at once, whatever else the line holds.
    if (Use.Id == HelpOption) {
      PrintHelp(Command);
      // Output is buffered, so a full disk may show only at the flush; ToolFinish then turns the 0
      // into 1.
      return ToolFinish(Command, 0);
    }
    if (Use.Id == VersionOption) {
      std::printf("%s %s\nCopyright (c) The Orvane developers\n"
                  "MIT licence: free to use, copy, change and share; there is no warranty.\n",
                  Command->Name, ORVANE_VERSION);
      return ToolFinish(Command, 0);
    }
    Line->Uses.push_back(Use);
  }
  if (Line->Operands.size() < Command->MinOperands || Line->Operands.size() > Command->MaxOperands) {
    return ToolUsageError(Command, OperandCountError(Command, *Line));
  }
  return -1;
}

int ToolFail(const TOOL_COMMAND *Command, const std::string &Message) {
  std::fprintf(stderr, "%s: %s\n", Command->Name, Message.c_str());
  return 1;
}

int ToolFinish(const TOOL_COMMAND *Command, int Exit) {
  // A write that failed earlier leaves only the stream's error flag. Clearing errno keeps an
  // unrelated old value out of the message, and EIO stands in when the flush sets none.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int Errno = errno != 0 ? errno : EIO;
    return ToolFail(Command, std::string("cannot write standard output: ") + std::strerror(Errno));
  }
  return Exit;
}
