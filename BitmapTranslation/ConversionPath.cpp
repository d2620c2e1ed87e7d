// Which conversion path runs: the widest one the processor runs (its facts
// are the platform's, BmpProcessorWidestPath) that this build holds, the pure
// choice BmpWidestPathFor, and the row converters of each path.
#include "RowConverters.h"

namespace {

// The widest path this build holds and this processor runs.
BMP_CONVERSION_PATH BestPath(VOID) {
  if (!ORVANE_X86_PATHS && !ORVANE_NEON_PATH) {
    return BmpConversionPortable;
  }
  // A path this build goes without steps down to the one below it.
  BMP_CONVERSION_PATH Widest = BmpProcessorWidestPath();
  if (Widest == BmpConversionAvx512 && !ORVANE_AVX512_PATH) {
    Widest = BmpConversionAvx2;
  }
  if (Widest == BmpConversionAvx2 && !ORVANE_AVX2_PATH) {
    Widest = BmpConversionSsse3;
  }
  return Widest;
}

}  // namespace

BMP_CONVERSION_PATH BmpWidestPathFor(const BMP_PROCESSOR_FACTS *Facts) {
  if (Facts->Neon) {
    return BmpConversionNeon;
  }
  if (!Facts->SseEnabled || !Facts->Sse2) {
    return BmpConversionPortable;
  }
  if (!Facts->Ssse3) {
    return BmpConversionSse2;
  }
  if (!Facts->Osxsave || !Facts->Avx || !Facts->YmmStateEnabled || !Facts->Avx2) {
    return BmpConversionSsse3;
  }
  if (!Facts->ZmmStateEnabled || !Facts->Avx512F || !Facts->Avx512Bw || !Facts->Avx512Vbmi) {
    return BmpConversionAvx2;
  }
  return BmpConversionAvx512;
}

BOOLEAN BmpConversionPathSupported(BMP_CONVERSION_PATH Path) {
  if (Path == BmpConversionAuto || Path == BmpConversionPortable) {
    return TRUE;
  }
  // The x86 paths each imply the ones before them; NEON stands alone.
  const BMP_CONVERSION_PATH Best = BestPath();
  return Path == Best || (Path >= BmpConversionSse2 && Path < Best && Best <= BmpConversionAvx512);
}

const CHAR8 *BmpConversionPathName(BMP_CONVERSION_PATH Path) {
  switch (Path) {
    case BmpConversionAuto:     return "auto";
    case BmpConversionPortable: return "portable";
    case BmpConversionSse2:     return "sse2";
    case BmpConversionSsse3:    return "ssse3";
    case BmpConversionAvx2:     return "avx2";
    case BmpConversionAvx512:   return "avx512";
    case BmpConversionNeon:     return "neon";
    default:                    return "unknown";
  }
}

BMP_CONVERSION_PATH BmpResolveConversionPath(BMP_CONVERSION_PATH Path) {
  return Path == BmpConversionAuto ? BestPath() : Path;
}

const BMP_ROW_CONVERTERS *BmpRowConvertersFor(BMP_CONVERSION_PATH Path) {
  switch (Path) {
#if ORVANE_X86_PATHS
    case BmpConversionSse2:  return &gBmpSse2Rows;
    case BmpConversionSsse3: return &gBmpSsse3Rows;
#if ORVANE_AVX2_PATH
    case BmpConversionAvx2:  return &gBmpAvx2Rows;
#endif
#if ORVANE_AVX512_PATH
    case BmpConversionAvx512: return &gBmpAvx512Rows;
#endif
#endif
#if ORVANE_NEON_PATH
    case BmpConversionNeon:  return &gBmpNeonRows;
#endif
    default:                 return &kBmpPortableRows;
  }
}
