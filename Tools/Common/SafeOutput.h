// How the host tools write their output: an existing file is either left as
// it was or replaced whole, never half-written and never removed.
//
// A plain file, a symbolic link to one, or a new name is written to a
// temporary file beside it (NAME.XXXXXX), synced and renamed over it; the new
// file gets the old one's mode, and its owner and group where the user may
// give them (always as root), else the mode without set-user-ID and
// set-group-ID. A link keeps pointing where it did and the file it names is
// replaced. The rename makes a new file: other hard links to the old one keep
// the old contents. SIGINT, SIGTERM and SIGHUP remove the temporary file
// before the tool ends by them.
//
// "-" (standard output), a pipe and a character device (/dev/stdout, a
// terminal, /dev/null) are written in place, since no rename can replace
// them. Anything else (a folder, a block device, a link to nothing) is
// refused, and so is the input file itself, told by device and inode.
//
// As cp does, an existing file the user may not write (write-protected, as
// mode 0444, or another's) is refused unless forced, and so is one in a
// sticky folder (as /tmp) that the rename may not replace, forced or not; a
// folder the temporary file cannot be made in is refused before anything is
// written.
#ifndef ORVANE_SAFE_OUTPUT_H_
#define ORVANE_SAFE_OUTPUT_H_

#include <string>
#include <vector>

#include <sys/stat.h>

#include "Uefi.h"

typedef struct {
  std::string Name;       // as given, for messages; "standard output" for "-"
  std::string Path;       // what is opened in place; empty when written by rename
  std::string Target;     // the plain file replaced or made (links followed); empty when written in place
  std::string Temporary;  // the file being written beside Target, until it is renamed or removed
  int         Fd;
  BOOLEAN     Exists;     // Target exists, with the mode and owner in Old
  BOOLEAN     StandardOutput;  // "-", or a name of what standard output is (/dev/stdout)
  struct stat Old;
} SAFE_OUTPUT;

// Decides how Path is written, before anything is: Input is the tool's input
// ("-" for standard input), which must not be the same file; Force replaces
// a file the user may not write. Returns an empty string or the one line that
// tells why Path cannot be written.
std::string SafeOutputPlan(const std::string &Path, const std::string &Input, BOOLEAN Force, SAFE_OUTPUT *Output);

// Whether the output goes to standard output, so the tool's own lines go to
// standard error.
BOOLEAN SafeOutputIsStandardOutput(const SAFE_OUTPUT *Output);

// Whether the output is written in place (no temporary file to read back).
BOOLEAN SafeOutputInPlace(const SAFE_OUTPUT *Output);

// Opens the output planned. Each returns an empty string or the one line.
std::string SafeOutputOpen(SAFE_OUTPUT *Output);
std::string SafeOutputWrite(SAFE_OUTPUT *Output, const UINT8 *Data, size_t Size);

// Writes Data at Offset of the temporary file (not of an output written in
// place, which may be a stream), so that a file can be written in any order.
std::string SafeOutputWriteAt(SAFE_OUTPUT *Output, UINT64 Offset, const UINT8 *Data, size_t Size);

// The temporary file's bytes as written, for a check before the rename.
std::string SafeOutputReadBack(SAFE_OUTPUT *Output, std::vector<UINT8> *Data);

// Syncs and closes the file and renames it over the target.
std::string SafeOutputCommit(SAFE_OUTPUT *Output);

// Closes the output and removes the temporary file; the target stays as it was.
VOID SafeOutputDiscard(SAFE_OUTPUT *Output);

// Opens the output planned, writes Data and commits it; or discards it.
std::string SafeOutputWriteAll(SAFE_OUTPUT *Output, const UINT8 *Data, size_t Size);

#endif  // ORVANE_SAFE_OUTPUT_H_
