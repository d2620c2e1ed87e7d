// Names of status codes as the firmware's console print facility shows them.
#ifndef ORVANE_EFI_STATUS_NAME_H_
#define ORVANE_EFI_STATUS_NAME_H_

#include "Uefi.h"

// "Success", a warning's or an error's UEFI name; null for any other value,
// which the firmware prints as eight upper-case hexadecimal digits.
const CHAR8 *EfiStatusName(EFI_STATUS Status);

#endif  // ORVANE_EFI_STATUS_NAME_H_
