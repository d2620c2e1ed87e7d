// The processor's facts on x86, for x86-64 and IA32 alike: CPUID, CR4 (in
// the firmware image) and XGETBV, read once per process.
#if defined(__x86_64__) || defined(__i386__)

#include "BitmapTranslationInternal.h"

// Defined to 1 by the firmware image's compile: code that runs in ring 0.
#ifndef ORVANE_FIRMWARE_IMAGE
#define ORVANE_FIRMWARE_IMAGE 0
#endif

namespace {

VOID Cpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  __asm__ volatile("cpuid" : "=a"(*Eax), "=b"(*Ebx), "=c"(*Ecx), "=d"(*Edx) : "a"(Leaf), "c"(0));
}

// The facts, read only as far as they can change the choice: CPUID leaves
// are asked for sparingly, since under a hypervisor each one traps.
BMP_PROCESSOR_FACTS ReadProcessorFacts(VOID) {
  BMP_PROCESSOR_FACTS Facts = {};
#if ORVANE_FIRMWARE_IMAGE
  // Firmware may leave SSE off (CR4.OSFXSR clear), and then every SSE
  // instruction faults. A UEFI application runs in ring 0 and may read CR4.
  UINTN Cr4;
  __asm__ volatile("mov %%cr4, %0" : "=r"(Cr4));
  Facts.SseEnabled = (Cr4 >> 9) & 1;
  if (!Facts.SseEnabled) {
    return Facts;
  }
#else
  Facts.SseEnabled = TRUE;  // a host system always runs with SSE enabled
#endif
  UINT32 Eax, Ebx, Ecx, Edx;
  Cpuid(1, &Eax, &Ebx, &Ecx, &Edx);
#if defined(__x86_64__)
  Facts.Sse2 = TRUE;  // part of x86-64
#else
  Facts.Sse2 = (Edx >> 26) & 1;  // an IA32 processor may lack it
#endif
  Facts.Ssse3   = (Ecx >> 9) & 1;
  Facts.Osxsave = (Ecx >> 27) & 1;
  Facts.Avx     = (Ecx >> 28) & 1;
  if (!Facts.Sse2 || !Facts.Ssse3 || !Facts.Osxsave || !Facts.Avx) {
    return Facts;
  }
  UINT32 Xcr0Low, Xcr0High;
  __asm__ volatile("xgetbv" : "=a"(Xcr0Low), "=d"(Xcr0High) : "c"(0));
  Facts.YmmStateEnabled = (Xcr0Low & 6) == 6;
  if (!Facts.YmmStateEnabled) {
    return Facts;
  }
  // The opmask, ZMM_Hi256 and Hi16_ZMM state (bits 5-7) beside SSE and AVX.
  Facts.ZmmStateEnabled = (Xcr0Low & 0xE6) == 0xE6;
  // XSAVE support (implied by OSXSAVE) is described in leaf 0xD, so leaf 7 exists.
  Cpuid(7, &Eax, &Ebx, &Ecx, &Edx);
  Facts.Avx2       = (Ebx >> 5) & 1;
  Facts.Avx512F    = (Ebx >> 16) & 1;
  Facts.Avx512Bw   = (Ebx >> 30) & 1;
  Facts.Avx512Vbmi = (Ecx >> 1) & 1;
  return Facts;
}

}  // namespace

BMP_CONVERSION_PATH BmpProcessorWidestPath(VOID) {
  // Once per process: a host tool translates many pictures, and the facts
  // cannot change under it. The firmware image translates once.
  static const BMP_PROCESSOR_FACTS Facts = ReadProcessorFacts();
  return BmpWidestPathFor(&Facts);
}

#endif  // x86-64 or IA32
