#include "Steps.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The Debian package of each program the tool runs, for the line a missing one gets.
const struct {
  const char *Program;
  const char *Package;
} kPackages[] = {
    {"sfdisk", "fdisk"},     {"mkfs.vfat", "dosfstools"}, {"mmd", "mtools"},
    {"mcopy", "mtools"},     {"dpkg-deb", "dpkg"},        {"efibootmgr", "efibootmgr"},
};

BOOLEAN IsExecutable(const std::string &Path) {
  struct stat Status;
  return stat(Path.c_str(), &Status) == 0 && S_ISREG(Status.st_mode) && access(Path.c_str(), X_OK) == 0;
}

// Reads all of Fd into Text.
void ReadAll(int Fd, std::string *Text) {
  char    Buffer[4096];
  ssize_t Count;
  while ((Count = read(Fd, Buffer, sizeof(Buffer))) > 0 || (Count < 0 && errno == EINTR)) {
    if (Count > 0) {
      Text->append(Buffer, (size_t)Count);
    }
  }
}

std::string FirstLine(const std::string &Text) {
  const size_t Start = Text.find_first_not_of(" \n");
  if (Start == std::string::npos) {
    return "";
  }
  return Text.substr(Start, Text.find('\n', Start) - Start);
}

}  // namespace

std::string FindProgram(const std::string &Program, std::string *Path) {
  const char *Variable = std::getenv("PATH");
  std::string Folders  = std::string(Variable != nullptr ? Variable : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  for (size_t Start = 0; Start <= Folders.size();) {
    size_t End = Folders.find(':', Start);
    if (End == std::string::npos) {
      End = Folders.size();
    }
    const std::string Folder = Folders.substr(Start, End - Start);
    if (!Folder.empty() && IsExecutable(Folder + "/" + Program)) {
      *Path = Folder + "/" + Program;
      return "";
    }
    Start = End + 1;
  }
  for (const auto &Row : kPackages) {
    if (Program == Row.Program) {
      return Program + " is not installed (Debian package " + Row.Package + ")";
    }
  }
  return Program + " is not installed";
}

std::string ShellCommand(const std::vector<std::string> &Arguments) {
  std::string Line;
  for (const std::string &Word : Arguments) {
    const BOOLEAN Plain = !Word.empty() && Word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                  "0123456789-_./:=@,+%") == std::string::npos;
    std::string Quoted = "'";
    for (char Letter : Word) {
      Quoted += Letter == '\'' ? std::string("'\\''") : std::string(1, Letter);
    }
    Line += (Line.empty() ? "" : " ") + (Plain ? Word : Quoted + "'");
  }
  return Line;
}

std::string StepRun(const STEPS *Steps, const std::vector<std::string> &Arguments, const std::string &Input,
                    const std::vector<std::string> &Environment) {
  const std::string Name = Arguments[0].substr(Arguments[0].rfind('/') + 1);
  if (Steps->DryRun) {
    std::string Prefix;
    for (const std::string &Setting : Environment) {
      Prefix += Setting + " ";
    }
    std::printf("$ %s%s%s\n", Prefix.c_str(), ShellCommand(Arguments).c_str(),
                Input.empty() ? "" : (" <<'END'\n" + Input + "END").c_str());
    return "";
  }
  std::fflush(stdout);
  int In[2], Err[2];
  if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Err, O_CLOEXEC) != 0) {
    return "cannot run " + Name + ": " + std::strerror(errno);
  }
  std::vector<char *> Argv;
  for (const std::string &Word : Arguments) {
    Argv.push_back(const_cast<char *>(Word.c_str()));
  }
  Argv.push_back(nullptr);
  const pid_t Child = fork();
  if (Child == 0) {
    const int Null = open("/dev/null", O_WRONLY);
    dup2(In[0], 0);
    dup2(Null, 1);
    dup2(Err[1], 2);
    signal(SIGPIPE, SIG_DFL);  // the tool ignores it, and exec would pass that on
    for (const std::string &Setting : Environment) {
      putenv(const_cast<char *>(Setting.c_str()));
    }
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  close(In[0]);
  close(Err[1]);
  if (Child < 0) {
    close(In[1]);
    close(Err[0]);
    return "cannot run " + Name + ": " + std::strerror(errno);
  }
  // The inputs are a few lines, within a pipe's buffer; a program that stops
  // reading early says why on standard error.
  const ssize_t Written = Input.empty() ? 0 : write(In[1], Input.data(), Input.size());
  (void)Written;
  close(In[1]);
  std::string Said;
  ReadAll(Err[0], &Said);
  close(Err[0]);
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0) {
    return "";
  }
  const std::string Line = FirstLine(Said);
  return Name + " failed" + (Line.empty() ? "" : ": " + Line);
}
