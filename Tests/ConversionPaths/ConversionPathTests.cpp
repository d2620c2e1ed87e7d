// Each vector path against the portable one where vectors have their own
// edges: widths around each vector length (the tails), buffers at every kind
// of address (the heads), the last row ending the file, Reserved bytes, the
// colour map's fourth bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "BmpBuilder.h"
#include "ConversionPaths.h"
#include "ExactBlock.h"
#include "HostFirmware.h"
#include "RandomBytes.h"
#include "Translated.h"

namespace {

// Random pixels, padding and colour map (fourth bytes included), in a block
// of exactly the file's size so that a sanitizer sees any read past the last row.
EXACT_BLOCK RandomBmp(UINT32 Width, UINT32 Height, UINT16 BitCount, UINT32 Seed) {
  TEST_BMP Bmp;
  Bmp.Width    = Width;
  Bmp.Height   = Height;
  Bmp.BitCount = BitCount;
  Bmp.PadRows  = false;
  if (BitCount <= 8) {
    Bmp.ColorMap = RandomBytes(4u << BitCount, Seed);
  }
  UINT32 Stride = 0;
  EXPECT_EQ(BmpRowStride(Width, BitCount, &Stride), BmpCheckPassed);
  for (UINT32 Row = 0; Row < Height; Row++) {
    Bmp.Rows.push_back(RandomBytes(Stride, Seed + 1 + Row));
  }
  return ExactBlockFrom(BuildBmp(Bmp));
}

// Where the caller's buffer starts, past a 64-byte boundary. The AVX2 rows
// convert a head of pixels up to a 32-byte boundary first, the AVX-512 rows
// up to a 64-byte one (none for a buffer not 4-byte aligned); the other rows'
// stores are unaligned throughout.
const UINTN kBufferAddresses[] = {0, 1, 2, 3, 4, 8, 12, 16, 20, 24, 28, 32, 36, 48, 60};

// Runs Path on File into an exact-size buffer holding Before at Address
// (past a 64-byte boundary); returns the buffer's bytes after the call.
std::vector<UINT8> Convert(const EXACT_BLOCK &File, BMP_CONVERSION_PATH Path, const std::vector<UINT8> &Before,
                           UINTN Address) {
  EXACT_BLOCK Buffer = ExactBlockAt(Before, Address);
  EXPECT_EQ(Translated(File, {.Path = Path}, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Buffer.Bytes.get()),
                       Buffer.Size)
                .Status,
            EFI_SUCCESS);
  return std::vector<UINT8>(Buffer.Bytes.get(), Buffer.Bytes.get() + Buffer.Size);
}

// The first pixel where two buffers differ, or -1.
INTN FirstDifferentPixel(const std::vector<UINT8> &A, const std::vector<UINT8> &B) {
  for (UINTN Byte = 0; Byte < A.size(); Byte++) {
    if (A[Byte] != B[Byte]) {
      return (INTN)(Byte / 4);
    }
  }
  return -1;
}

TEST(ConversionPaths, EveryPathMatchesPortableAtVectorEdges) {
  // Auto and portable always run; without a third path portable would only meet itself.
  if (SupportedConversionPaths().size() <= 2) {
    GTEST_SKIP() << "no vector path in this build on this processor: nothing to compare with portable";
  }
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  std::vector<UINT32> Widths;
  for (UINT32 Width = 1; Width <= 144; Width++) {  // past two of the widest blocks (64 pixels) and a head
    Widths.push_back(Width);
  }
  Widths.insert(Widths.end(), {95, 96, 97, 1366});
  std::set<BMP_CONVERSION_PATH> Failed;
  for (UINTN Address : kBufferAddresses) {
    for (UINT16 BitCount : kBmpAcceptedDepths) {
      for (UINT32 Width : Widths) {
        SCOPED_TRACE(testing::Message() << BitCount << " bits, width " << Width << ", buffer at 64n+" << Address);
        const UINT32 Height = 3;
        EXACT_BLOCK File = RandomBmp(Width, Height, BitCount, Width * 31 + BitCount);
        // Random Reserved bytes: every path must leave each of them as it was.
        const std::vector<UINT8> Before = RandomBytes((UINTN)Width * Height * 4, Width + (UINT32)Address);
        const std::vector<UINT8> Portable = Convert(File, BmpConversionPortable, Before, Address);
        for (BMP_CONVERSION_PATH Path : SupportedConversionPaths()) {
          // Auto is one of the others; a path that failed once is not reported again.
          if (Path == BmpConversionAuto || Failed.count(Path) != 0) {
            continue;
          }
          const std::vector<UINT8> After = Path == BmpConversionPortable ? Portable : Convert(File, Path, Before, Address);
          const char *Name = BmpConversionPathName(Path);
          for (UINTN Pixel = 0; Pixel < (UINTN)Width * Height && Failed.count(Path) == 0; Pixel++) {
            if (After[4 * Pixel + 3] != Before[4 * Pixel + 3]) {
              ADD_FAILURE() << Name << " changed the Reserved byte of pixel " << Pixel;
              Failed.insert(Path);
            }
          }
          const INTN Differs = FirstDifferentPixel(After, Portable);
          if (Differs >= 0 && Failed.count(Path) == 0) {
            ADD_FAILURE() << Name << " differs from portable at pixel (" << Differs % Width << ", "
                          << Differs / Width << ")";
            Failed.insert(Path);
          }
        }
      }
    }
  }
  HostFirmwareUninstall(&Firmware);
}

// The choice of the widest path from the processor's facts, among them OVMF
// on QEMU -cpu max (AVX2 and XSAVE offered, the YMM state off), firmware that
// leaves SSE itself off, an IA32 processor without SSE2, and AArch64.
TEST(ConversionPaths, WidestPathForProcessorFacts) {
  const struct {
    const char         *Name;
    // SseEnabled, Sse2, Ssse3, Osxsave, Avx, YmmStateEnabled, Avx2, Neon,
    // ZmmStateEnabled, Avx512F, Avx512Bw, Avx512Vbmi
    BMP_PROCESSOR_FACTS Facts;
    BMP_CONVERSION_PATH Widest;
  } Cases[] = {
      {"Everything", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, TRUE}, BmpConversionAvx512},
      {"ZmmStateOff", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, TRUE, TRUE, TRUE}, BmpConversionAvx2},
      {"Avx512WithoutVbmi", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE}, BmpConversionAvx2},
      {"Avx512WithoutBw", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE}, BmpConversionAvx2},
      {"Avx512WithoutF", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, TRUE}, BmpConversionAvx2},
      {"Avx512WithoutAvx2", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE}, BmpConversionSsse3},
      {"YmmStateOffWithAvx512", {TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, TRUE, TRUE, TRUE}, BmpConversionSsse3},
      {"SseOffWithAvx512Offered", {FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, TRUE}, BmpConversionPortable},
      {"Avx2Only", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE}, BmpConversionAvx2},
      {"SseOffWithAvx2Offered", {FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE}, BmpConversionPortable},
      {"SseOffNothingElse", {FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}, BmpConversionPortable},
      {"SseOnWithoutSse2Bit", {TRUE, FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE}, BmpConversionPortable},
      {"BaselineOnly", {TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}, BmpConversionSse2},
      {"Avx2WithoutSsse3Bit", {TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, TRUE, FALSE}, BmpConversionSse2},
      {"Ssse3Only", {TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE}, BmpConversionSsse3},
      {"YmmStateOff", {TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE}, BmpConversionSsse3},
      {"OsxsaveOff", {TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE}, BmpConversionSsse3},
      {"AvxOff", {TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE}, BmpConversionSsse3},
      {"AvxWithoutAvx2", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, FALSE}, BmpConversionSsse3},
      {"AArch64", {FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE}, BmpConversionNeon},
  };
  for (const auto &Case : Cases) {
    EXPECT_STREQ(BmpConversionPathName(BmpWidestPathFor(&Case.Facts)), BmpConversionPathName(Case.Widest))
        << Case.Name;
  }
}

// NEON runs on AArch64 builds and nowhere else, and the x86 paths never
// there: the comparison above covers each path where it exists.
TEST(ConversionPaths, NeonRunsOnAArch64Alone) {
#if defined(__aarch64__)
  const BOOLEAN OnAArch64 = TRUE;
#else
  const BOOLEAN OnAArch64 = FALSE;
#endif
  EXPECT_EQ(BmpConversionPathSupported(BmpConversionNeon), OnAArch64 && ORVANE_VECTOR_PATHS);
  if (OnAArch64) {
    for (BMP_CONVERSION_PATH Path :
         {BmpConversionSse2, BmpConversionSsse3, BmpConversionAvx2, BmpConversionAvx512}) {
      EXPECT_FALSE(BmpConversionPathSupported(Path)) << BmpConversionPathName(Path);
    }
  }
}

}  // namespace
