// The confined child's sandbox, set up before it reads the picture: no new
// privileges, files opened only to read and only where Readable (and the
// system's own libraries, fonts and their caches) lie (Landlock, where the
// kernel has it), and only the system calls decoding needs (seccomp): no
// network, no programs run, no other process touched.
#ifndef ORVANE_SANDBOX_H_
#define ORVANE_SANDBOX_H_

#include <string>
#include <vector>

#include "Uefi.h"

VOID ConfineSandbox(const std::vector<std::string> &Readable);

#endif  // ORVANE_SANDBOX_H_
