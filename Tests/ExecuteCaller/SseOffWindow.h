// ExecuteCaller.efi -sse-off: the program it starts translates a picture with
// SSE off, as on firmware that leaves CR4.OSFXSR clear, while the firmware
// around it keeps SSE on. Firmware image only (ring 0: CR4 and the interrupt
// flag).
#pragma once

#include "Uefi.h"

// What the window saw, once the started program has ended.
enum SSE_OFF_WINDOW_RESULT {
  SseOffWindowNeverOpened,  // no Graphics Output Protocol lookup and allocation after it
  SseOffWindowNotClosed,    // opened, but no Blt came to close it
  SseOffWindowHeld,         // closed by Blt with CR4.OSFXSR still clear
  SseOffWindowBroken,       // closed by Blt, but OSFXSR was set again on the way
};

// Hooks the boot services' LocateProtocol and AllocatePool: after a lookup of
// the Graphics Output Protocol, the next AllocatePool (the translation's
// buffer) returns with CR4.OSFXSR clear and interrupts held off, so that until
// that protocol's Blt (hooked too) only the program's own code runs, with SSE
// off: any SSE instruction there faults.
VOID OpenSseOffWindowAtTranslation(VOID);

// Takes every hook out again (and SSE and interrupts back, if no Blt did).
SSE_OFF_WINDOW_RESULT CloseSseOffWindow(VOID);
