// The processor's facts on an instruction set with no vector path of ours:
// the portable path, with nothing to probe.
#if !defined(__x86_64__) && !defined(__i386__) && !defined(__aarch64__)

#include "BitmapTranslationInternal.h"

BMP_CONVERSION_PATH BmpProcessorWidestPath(VOID) {
  return BmpConversionPortable;
}

#endif
