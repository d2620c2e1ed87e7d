// Running without a shell: started by a boot manager, from removable media,
// by U-Boot's bootefi or by another loader. The start-up code takes the
// command line from the loaded image's load options and calls BootMain;
// files open on the image's own volume, relative to its folder.
#ifndef ORVANE_BOOT_H_
#define ORVANE_BOOT_H_

#include "Uefi.h"

// The application's entry outside a shell, called in place of main with the
// words of the load options (split as the shell splits a command line, the
// image's own path dropped when a loader put it first; none when the options
// are not text). argv[0] is the image's own path, "" when unknown. Its result
// is the image's status as it stands.
EFI_STATUS BootMain(int argc, char *argv[]);

// main's result as the image's status (the start-up code's rule: 0 is
// success, any other result an error).
EFI_STATUS MainResultStatus(int Result);

// Waits until a key is pressed (the key is taken) or Seconds pass; returns at
// once for 0. The firmware's watchdog is turned off first, so a long wait
// does not reset the machine.
VOID WaitForKeyOrTimeout(UINT32 Seconds);

// Loads the image at Path (UTF-8, resolved as fopen resolves it outside a
// shell) from the device this image came from, gives it Options (UTF-8; its
// load options become their UCS-2 text, none when empty) and starts it.
// *Started tells whether StartImage ran; the result is then the image's
// status, else the failure that stopped it (LoadImage's own: Secure Boot's
// refusal, a missing file).
EFI_STATUS StartImageAt(const char *Path, const char *Options, BOOLEAN *Started);

#endif  // ORVANE_BOOT_H_
