/*
 * Turns a status into its English name by table lookup, with the top bit choosing between the
 * error and warning tables.
 */
#include "EfiStatusName.h"

namespace {

// Indexed by the whole status, since a warning has no error bit; order matters, and 0 is success.
const CHAR8 *const kWarningNames[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

// Indexed by the error's code; 29 and 30 are not defined by UEFI.
const CHAR8 *const kErrorNames[] = {
    nullptr,
    "Load Error",
    "Invalid Parameter",
    "Unsupported",
    "Bad Buffer Size",
    "Buffer Too Small",
    "Not Ready",
    "Device Error",
    "Write Protected",
    "Out of Resources",
    "Volume Corrupt",
    "Volume Full",
    "No Media",
    "Media changed",
    "Not Found",
    "Access Denied",
    "No Response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP Error",
    "TFTP Error",
    "Protocol Error",
    "Incompatible Version",
    "Security Violation",
    "CRC Error",
    "End of Media",
    nullptr,
    nullptr,
    "End of File",
    "Invalid Language",
    "Compromised Data",
};

}  // namespace

// Returns nullptr for a code without a name, which FormatWide's %r then prints as hex digits.
const CHAR8 *EfiStatusName(EFI_STATUS Status) {
  const UINTN Code = Status & ~MAX_BIT;
  if (EFI_ERROR(Status)) {
    // EFI_INVALID_PARAMETER, the error bit plus 2, gives entry 2; code 34 is past the end.
    return Code < sizeof(kErrorNames) / sizeof(kErrorNames[0]) ? kErrorNames[Code] : nullptr;
  }
  return Code < sizeof(kWarningNames) / sizeof(kWarningNames[0]) ? kWarningNames[Code] : nullptr;
}
