// The SSE-off window of ExecuteCaller.efi -sse-off (SseOffWindow.h).
//
// Neither firmware with a screen here runs with SSE off: OVMF sets CR4.OSFXSR
// again at its next timer interrupt and its own code faults without it, and
// U-Boot 2025.01 hangs at its next console output. So SSE goes off only
// while nothing but the started program runs: from the translation's
// allocation, the last firmware call before the conversion path is chosen,
// to the drawing's Blt, with interrupts held off in between.
#if defined(__x86_64__) || defined(__i386__)  // CR4 and the interrupt flag are x86's

#include "SseOffWindow.h"

#include "LibC.h"

namespace {

const UINTN kOsfxsr        = 1u << 9;  // CR4: the operating system supports FXSAVE and SSE
const UINTN kInterruptFlag = 1u << 9;  // RFLAGS.IF (EFLAGS.IF on IA32)

// The hooked services' own entries and the window's state: firmware calls the
// hooks through its tables, with no room for a context of ours.
struct SSE_OFF_WINDOW {
  EFI_LOCATE_PROTOCOL               LocateProtocol;
  EFI_ALLOCATE_POOL                 AllocatePool;
  EFI_GRAPHICS_OUTPUT_PROTOCOL     *GraphicsOutput;  // whose Blt is hooked
  EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT  Blt;
  BOOLEAN                           Armed;           // the next AllocatePool opens the window
  BOOLEAN                           Open;
  UINTN                             Cr4;             // as it was before the window
  UINTN                             Flags;
  SSE_OFF_WINDOW_RESULT             Result;
} gWindow;

UINTN ReadCr4(VOID) {
  UINTN Value;
  __asm__ volatile("mov %%cr4, %0" : "=r"(Value) : : "memory");
  return Value;
}

VOID WriteCr4(UINTN Value) { __asm__ volatile("mov %0, %%cr4" : : "r"(Value) : "memory"); }

BOOLEAN SameGuid(const EFI_GUID *A, const EFI_GUID *B) {
  const UINT8 *X = reinterpret_cast<const UINT8 *>(A);
  const UINT8 *Y = reinterpret_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (X[Index] != Y[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// SSE and interrupts as they were before the window.
VOID EndWindow(VOID) {
  WriteCr4(gWindow.Cr4);
  if ((gWindow.Flags & kInterruptFlag) != 0) {
    __asm__ volatile("sti" : : : "memory");
  }
  gWindow.Open = FALSE;
}

EFI_STATUS EFIAPI HookedBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                            EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                            UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta) {
  if (gWindow.Open) {
    gWindow.Result = (ReadCr4() & kOsfxsr) == 0 ? SseOffWindowHeld : SseOffWindowBroken;
    EndWindow();
  }
  return gWindow.Blt(This, BltBuffer, BltOperation, SourceX, SourceY, DestinationX, DestinationY, Width, Height,
                     Delta);
}

EFI_STATUS EFIAPI HookedLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  const EFI_GUID   GraphicsOutputGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
  const EFI_STATUS Status             = gWindow.LocateProtocol(Protocol, Registration, Interface);
  if (!EFI_ERROR(Status) && SameGuid(Protocol, &GraphicsOutputGuid) && gWindow.GraphicsOutput == nullptr &&
      gWindow.Result == SseOffWindowNeverOpened) {
    gWindow.GraphicsOutput      = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(*Interface);
    gWindow.Blt                 = gWindow.GraphicsOutput->Blt;
    gWindow.GraphicsOutput->Blt = HookedBlt;
    gWindow.Armed               = TRUE;
  }
  return Status;
}

EFI_STATUS EFIAPI HookedAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  const EFI_STATUS Status = gWindow.AllocatePool(PoolType, Size, Buffer);
  if (gWindow.Armed) {
    gWindow.Armed = FALSE;
    UINTN Flags;  // pushf and pop take the native width from the register
    __asm__ volatile("pushf; pop %0; cli" : "=r"(Flags) : : "memory");
    gWindow.Flags  = Flags;
    gWindow.Cr4    = ReadCr4();
    gWindow.Open   = TRUE;
    gWindow.Result = SseOffWindowNotClosed;
    WriteCr4(gWindow.Cr4 & ~kOsfxsr);
  }
  return Status;
}

}  // namespace

VOID OpenSseOffWindowAtTranslation(VOID) {
  gWindow                = SSE_OFF_WINDOW{};
  gWindow.LocateProtocol = gBS->LocateProtocol;
  gWindow.AllocatePool   = gBS->AllocatePool;
  gBS->LocateProtocol    = HookedLocateProtocol;
  gBS->AllocatePool      = HookedAllocatePool;
}

SSE_OFF_WINDOW_RESULT CloseSseOffWindow(VOID) {
  if (gWindow.Open) {
    EndWindow();
  }
  gBS->LocateProtocol = gWindow.LocateProtocol;
  gBS->AllocatePool   = gWindow.AllocatePool;
  if (gWindow.GraphicsOutput != nullptr) {
    gWindow.GraphicsOutput->Blt = gWindow.Blt;
  }
  return gWindow.Result;
}

#endif  // x86
