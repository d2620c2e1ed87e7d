// The processor's facts on AArch64: NEON, with nothing to probe.
#if defined(__aarch64__)

#include "BitmapTranslationInternal.h"

BMP_CONVERSION_PATH BmpProcessorWidestPath(VOID) {
  // Advanced SIMD is part of every AArch64 processor the UEFI specification
  // covers, and the firmware must leave floating point and SIMD enabled for
  // the images it starts (as Linux does for its processes): unlike x86's
  // CR4.OSFXSR, there is no state to read, and ID_AA64PFR0_EL1 would only
  // repeat what the architecture says.
  BMP_PROCESSOR_FACTS Facts = {};
  Facts.Neon = TRUE;
  return BmpWidestPathFor(&Facts);
}

#endif  // AArch64
