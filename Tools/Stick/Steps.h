// What orvane-stick does, one step at a time: the programs it runs and its
// own writes, each printed instead of done in a dry run.
#ifndef ORVANE_STICK_STEPS_H_
#define ORVANE_STICK_STEPS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "Uefi.h"

typedef struct {
  BOOLEAN DryRun;
} STEPS;

// Where Program (a name) is: on PATH, or in /usr/sbin and /sbin, where
// Debian keeps sfdisk and mkfs.vfat out of a user's PATH. Returns an empty
// string or the line naming the Debian package that brings it.
std::string FindProgram(const std::string &Program, std::string *Path);

// Arguments quoted for a POSIX shell where they need it.
std::string ShellCommand(const std::vector<std::string> &Arguments);

// Runs Arguments (the first a path) with Input on its standard input and
// Environment ("NAME=VALUE") added, its standard output discarded; a dry run
// prints the command instead ("$ ..."). Returns an empty string or the line
// "NAME failed: its first line on standard error".
std::string StepRun(const STEPS *Steps, const std::vector<std::string> &Arguments, const std::string &Input = "",
                    const std::vector<std::string> &Environment = {});

// The same for the tool's own work, done by Work unless this is a dry run, in
// which Text is printed ("# ...").
template <typename WORK>
std::string StepDo(const STEPS *Steps, const std::string &Text, WORK Work) {
  if (Steps->DryRun) {
    std::printf("# %s\n", Text.c_str());
    return "";
  }
  return Work();
}

#endif  // ORVANE_STICK_STEPS_H_
