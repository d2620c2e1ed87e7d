// Which conversion path runs: the processor's facts, the widest path they
// allow, and the row converters of each path.
#include "RowConverters.h"

// Defined to 1 by the firmware image's compile: code that runs in ring 0.
#ifndef ORVANE_FIRMWARE_IMAGE
#define ORVANE_FIRMWARE_IMAGE 0
#endif

namespace {

#if ORVANE_VECTOR_PATHS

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
  Facts.Ssse3   = (Ecx >> 9) & 1;
  Facts.Osxsave = (Ecx >> 27) & 1;
  Facts.Avx     = (Ecx >> 28) & 1;
  if (!ORVANE_AVX2_PATH || !Facts.Ssse3 || !Facts.Osxsave || !Facts.Avx) {
    return Facts;
  }
  UINT32 Xcr0Low, Xcr0High;
  __asm__ volatile("xgetbv" : "=a"(Xcr0Low), "=d"(Xcr0High) : "c"(0));
  Facts.YmmStateEnabled = (Xcr0Low & 6) == 6;
  if (!Facts.YmmStateEnabled) {
    return Facts;
  }
  // XSAVE support (implied by OSXSAVE) is described in leaf 0xD, so leaf 7 exists.
  Cpuid(7, &Eax, &Ebx, &Ecx, &Edx);
  Facts.Avx2 = (Ebx >> 5) & 1;
  return Facts;
}

const BMP_CONVERSION_PATH kWidestBuiltPath = ORVANE_AVX2_PATH ? BmpConversionAvx2 : BmpConversionSsse3;

#endif  // ORVANE_VECTOR_PATHS

// The widest path this build holds and this processor runs.
BMP_CONVERSION_PATH BestPath(VOID) {
#if ORVANE_VECTOR_PATHS
  BMP_PROCESSOR_FACTS Facts = ReadProcessorFacts();
  BMP_CONVERSION_PATH Widest = BmpWidestPathFor(&Facts);
  return Widest < kWidestBuiltPath ? Widest : kWidestBuiltPath;
#else
  return BmpConversionPortable;
#endif
}

}  // namespace

BMP_CONVERSION_PATH BmpWidestPathFor(const BMP_PROCESSOR_FACTS *Facts) {
  if (!Facts->SseEnabled) {
    return BmpConversionPortable;
  }
  if (!Facts->Ssse3) {
    return BmpConversionSse2;
  }
  if (!Facts->Osxsave || !Facts->Avx || !Facts->YmmStateEnabled || !Facts->Avx2) {
    return BmpConversionSsse3;
  }
  return BmpConversionAvx2;
}

BOOLEAN BmpConversionPathSupported(BMP_CONVERSION_PATH Path) {
  if (Path == BmpConversionAuto || Path == BmpConversionPortable) {
    return TRUE;
  }
  return Path >= BmpConversionSse2 && Path < BmpConversionPathCount && Path <= BestPath();
}

const CHAR8 *BmpConversionPathName(BMP_CONVERSION_PATH Path) {
  switch (Path) {
    case BmpConversionAuto:     return "auto";
    case BmpConversionPortable: return "portable";
    case BmpConversionSse2:     return "sse2";
    case BmpConversionSsse3:    return "ssse3";
    case BmpConversionAvx2:     return "avx2";
    default:                    return "unknown";
  }
}

BMP_CONVERSION_PATH BmpResolveConversionPath(BMP_CONVERSION_PATH Path) {
  return Path == BmpConversionAuto ? BestPath() : Path;
}

const BMP_ROW_CONVERTERS *BmpRowConvertersFor(BMP_CONVERSION_PATH Path) {
  switch (Path) {
#if ORVANE_VECTOR_PATHS
    case BmpConversionSse2:  return &gBmpSse2Rows;
    case BmpConversionSsse3: return &gBmpSsse3Rows;
#if ORVANE_AVX2_PATH
    case BmpConversionAvx2:  return &gBmpAvx2Rows;
#endif
#endif
    default:                 return &gBmpPortableRows;
  }
}
