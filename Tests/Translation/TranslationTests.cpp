// TranslateBmpToGopBlt on hand-built files. Every table runs through the
// public entry and through TranslateBmpToGopBltEx on each conversion path the
// processor supports; expectations are written from the BMP layout, not taken
// from the routine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "BmpBuilder.h"
#include "ConversionPaths.h"
#include "ExactBlock.h"
#include "HostFirmware.h"
#include "Translated.h"

namespace {

// Fill of a caller's buffer; differs from HOST_POOL_FILL so each kind of buffer is told apart.
const UINT8 kCallerFill = 0x5C;
// Value of outputs that must stay unwritten.
const UINTN kUnwritten = 0xDEADBEEFCAFEull;

std::vector<TRANSLATION_ROUTE> AllRoutes() {
  std::vector<TRANSLATION_ROUTE> Routes = {{TRUE, BmpConversionAuto}};
  for (BMP_CONVERSION_PATH Path : SupportedConversionPaths()) {
    Routes.push_back({FALSE, Path});
  }
  return Routes;
}

std::string TestNameOf(const testing::TestParamInfo<TRANSLATION_ROUTE> &Info) { return TranslationRouteName(Info.param); }

typedef struct BGR {
  UINT8 Blue, Green, Red;
  bool operator==(const BGR &Other) const {
    return Blue == Other.Blue && Green == Other.Green && Red == Other.Red;
  }
} BGR;

void PrintTo(const BGR &Pixel, std::ostream *Out) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%02X.%02X.%02X", Pixel.Blue, Pixel.Green, Pixel.Red);
  *Out << Text;
}

// Entry i of TestColorMap.
BGR MapEntry(UINT32 Index) { return {(UINT8)Index, (UINT8)(255 - Index), (UINT8)(Index ^ 0x5A)}; }

// The two colours of the 1-bit fixtures, and the pixels of a row of '0'/'1'.
const std::vector<UINT8> kTwoColours = {0x10, 0x20, 0x30, 0x00, 0xA1, 0xB2, 0xC3, 0xFF};
std::vector<BGR> Bits(const char *Row) {
  std::vector<BGR> Pixels;
  for (; *Row != 0; Row++) {
    Pixels.push_back(*Row == '1' ? BGR{0xA1, 0xB2, 0xC3} : BGR{0x10, 0x20, 0x30});
  }
  return Pixels;
}

typedef struct {
  const char        *Name;
  TEST_BMP           Bmp;
  UINT32             Width, Height;
  std::vector<BGR>   Pixels;  // top row first
} CONVERSION_CASE;

// A Width x Height picture at Depth whose pixel (x, y), y counted from the
// top, is colour-map entry (7x + 3y) mod entries, or {x, y, x ^ y} for direct
// colour: wide and odd enough to reach the tail of every vector path.
CONVERSION_CASE Patterned(const char *Name, UINT16 Depth, UINT32 Width, UINT32 Height, UINT32 Gap) {
  CONVERSION_CASE Case{Name, {.Width = Width, .Height = Height, .BitCount = Depth}, Width, Height, {}};
  const UINT32 Entries = Depth <= 8 ? 1u << Depth : 0;
  Case.Bmp.ColorMap = TestColorMap(Entries);
  Case.Bmp.Gap.assign(Gap, 0x99);
  Case.Bmp.Rows.resize(Height);
  for (UINT32 Y = 0; Y < Height; Y++) {
    std::vector<UINT8> &Row = Case.Bmp.Rows[Height - 1 - Y];  // stored bottom row first
    UINT32 BitsUsed = 0;
    for (UINT32 X = 0; X < Width; X++) {
      if (Entries != 0) {
        const UINT32 Index = (7 * X + 3 * Y) % Entries;
        if (BitsUsed % 8 == 0) {
          Row.push_back(0);
        }
        Row.back() |= (UINT8)(Index << (8 - Depth - BitsUsed % 8));  // leftmost pixel in the high bits
        BitsUsed += Depth;
        Case.Pixels.push_back(MapEntry(Index));
      } else {
        const BGR Pixel{(UINT8)X, (UINT8)Y, (UINT8)(X ^ Y)};
        Row.insert(Row.end(), {Pixel.Blue, Pixel.Green, Pixel.Red});
        if (Depth == 32) {
          Row.push_back(0xE1);
        }
        Case.Pixels.push_back(Pixel);
      }
    }
  }
  return Case;
}

std::vector<CONVERSION_CASE> ConversionCases() {
  return {
      {"OnePixel24", {.Rows = {{0x11, 0x22, 0x33}}}, 1, 1, {{0x11, 0x22, 0x33}}},
      // 9 pixel bytes and 3 padding bytes per row; the first stored row is the bottom one.
      {"Depth24Width3BottomUp",
       {.Width = 3, .Height = 2, .Rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}}},
       3, 2, {{11, 12, 13}, {14, 15, 16}, {17, 18, 19}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"Depth32FourthByteIgnored",
       {.Width = 2, .Height = 2, .BitCount = 32,
        .Rows = {{1, 2, 3, 0xFF, 4, 5, 6, 0xFF}, {7, 8, 9, 0x80, 10, 11, 12, 0x00}}},
       2, 2, {{7, 8, 9}, {10, 11, 12}, {1, 2, 3}, {4, 5, 6}}},
      // Pixel 8 is bit 7 of the second byte; that byte's other bits are set to show if they leak.
      {"Depth1Width9",
       {.Width = 9, .Height = 2, .BitCount = 1, .ColorMap = kTwoColours, .Rows = {{0xB2, 0xFF}, {0x4D, 0x7F}}},
       9, 2, Joined<BGR>({Bits("010011010"), Bits("101100101")})},
      {"Depth1Width33",
       {.Width = 33, .BitCount = 1, .ColorMap = kTwoColours, .Rows = {{0xFF, 0x00, 0xAA, 0x55, 0xBF}}},
       33, 1, Bits("111111110000000010101010010101011")},
      // Pixel 2 is the high nibble of the second byte; its low nibble is ignored.
      {"Depth4Width3",
       {.Width = 3, .Height = 2, .BitCount = 4, .ColorMap = TestColorMap(16), .Rows = {{0x1F, 0x2E}, {0x30, 0x4D}}},
       3, 2, {MapEntry(3), MapEntry(0), MapEntry(4), MapEntry(1), MapEntry(15), MapEntry(2)}},
      {"Depth8",
       {.Width = 5, .BitCount = 8, .ColorMap = TestColorMap(256), .Rows = {{0, 1, 128, 254, 255}}},
       5, 1, {MapEntry(0), MapEntry(1), MapEntry(128), MapEntry(254), MapEntry(255)}},
      // biClrUsed says 2 colours; the map is sized by the depth, so index 200 is entry 200.
      {"Depth8ClrUsedIgnored",
       {.Width = 2, .BitCount = 8, .ClrUsed = 2, .ColorMap = TestColorMap(256), .Rows = {{200, 7}}},
       2, 1, {MapEntry(200), MapEntry(7)}},
      // The colour map is at byte 54, not just before bfOffBits.
      {"ColorMapAt54BeforeGap",
       {.BitCount = 8, .ColorMap = TestColorMap(256), .Gap = std::vector<UINT8>(12, 0x99), .Rows = {{3}}},
       1, 1, {MapEntry(3)}},
      {"Depth1ColorMapAt54BeforeGap",
       {.Width = 2, .BitCount = 1, .ColorMap = kTwoColours, .Gap = std::vector<UINT8>(40, 0x66), .Rows = {{0x80}}},
       2, 1, Bits("10")},
      {"Depth24GapOfOne", {.Gap = {0x42}, .Rows = {{0x11, 0x22, 0x33}}}, 1, 1, {{0x11, 0x22, 0x33}}},
      {"Depth24GapOf1000", {.Gap = std::vector<UINT8>(1000, 0x42), .Rows = {{0x11, 0x22, 0x33}}}, 1, 1,
       {{0x11, 0x22, 0x33}}},
      Patterned("Wide1", 1, 67, 3, 0),
      Patterned("Wide4", 4, 67, 3, 0),
      Patterned("Wide8", 8, 67, 3, 0),
      Patterned("Wide24", 24, 67, 3, 0),
      Patterned("Wide32", 32, 67, 3, 0),
      Patterned("Wide24UnalignedStart", 24, 35, 2, 3),
      Patterned("Wide32UnalignedStart", 32, 35, 2, 1),
  };
}

class Translation : public testing::TestWithParam<TRANSLATION_ROUTE> {
 protected:
  void SetUp() override { HostFirmwareInstall(&Firmware); }
  void TearDown() override {
    EXPECT_EQ(Firmware.Pool.BadFrees, 0u);
    HostFirmwareUninstall(&Firmware);
  }

  // Runs the routine on an exact-size copy of File; Extra is added to the size passed.
  EFI_STATUS Translate(const std::vector<UINT8> &File, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt, UINTN *BltSize,
                       UINTN *Height, UINTN *Width, UINTN Extra = 0) {
    const EXACT_BLOCK Block = ExactBlockFrom(File);
    return TranslateBlock(Block.Bytes.get(), Block.Size + Extra, Blt, BltSize, Height, Width);
  }

  EFI_STATUS TranslateBlock(const VOID *Data, UINTN Size, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt, UINTN *BltSize,
                            UINTN *Height, UINTN *Width) {
    Report = BMP_TRANSLATION_REPORT();
    return TranslateByRoute(GetParam(), Data, Size, Blt, BltSize, Height, Width, &Report);
  }

  // The check the routine reported (only the Ex form reports).
  void ExpectCheck(BMP_CHECK Check) {
    if (!GetParam().Public) {
      EXPECT_EQ(Report.Check, Check);
    }
  }

  HOST_FIRMWARE          Firmware;
  BMP_TRANSLATION_REPORT Report;
};

INSTANTIATE_TEST_SUITE_P(Routes, Translation, testing::ValuesIn(AllRoutes()), TestNameOf);

std::vector<BGR> Colours(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN Count) {
  std::vector<BGR> Pixels;
  for (UINTN I = 0; I < Count; I++) {
    Pixels.push_back({Blt[I].Blue, Blt[I].Green, Blt[I].Red});
  }
  return Pixels;
}

bool OnlyByte(const UINT8 *Bytes, UINTN Count, UINT8 Value) {
  for (UINTN I = 0; I < Count; I++) {
    if (Bytes[I] != Value) {
      return false;
    }
  }
  return true;
}

bool ReservedAll(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt, UINTN Count, UINT8 Value) {
  for (UINTN I = 0; I < Count; I++) {
    if (Blt[I].Reserved != Value) {
      return false;
    }
  }
  return true;
}

TEST_P(Translation, ConvertsIntoItsOwnBuffer) {
  for (const CONVERSION_CASE &Case : ConversionCases()) {
    SCOPED_TRACE(Case.Name);
    const UINTN Pixels = (UINTN)Case.Width * Case.Height;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN BltSize = kUnwritten, Height = kUnwritten, Width = kUnwritten;
    ASSERT_EQ(Translate(BuildBmp(Case.Bmp), &Blt, &BltSize, &Height, &Width), EFI_SUCCESS);
    ExpectCheck(BmpCheckPassed);
    EXPECT_EQ(Width, Case.Width);
    EXPECT_EQ(Height, Case.Height);
    EXPECT_EQ(BltSize, Pixels * 4);
    ASSERT_EQ(Firmware.Pool.Live.count(Blt), 1u);
    EXPECT_EQ(Firmware.Pool.Live[Blt].Size, Pixels * 4);
    EXPECT_EQ(Firmware.Pool.Live[Blt].PoolType, EfiBootServicesData);
    EXPECT_EQ(Colours(Blt, Pixels), Case.Pixels);
    EXPECT_TRUE(ReservedAll(Blt, Pixels, HOST_POOL_FILL));
    gBS->FreePool(Blt);
    EXPECT_TRUE(Firmware.Pool.Live.empty());
  }
}

TEST_P(Translation, ConvertsIntoTheCallersBuffer) {
  for (const CONVERSION_CASE &Case : ConversionCases()) {
    SCOPED_TRACE(Case.Name);
    const UINTN Pixels = (UINTN)Case.Width * Case.Height;
    // Room for two pixels more than needed: they must stay as they were.
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Buffer(Pixels + 2);
    std::memset(Buffer.data(), kCallerFill, Buffer.size() * 4);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = Buffer.data();
    UINTN BltSize = Buffer.size() * 4, Height = kUnwritten, Width = kUnwritten;
    ASSERT_EQ(Translate(BuildBmp(Case.Bmp), &Blt, &BltSize, &Height, &Width), EFI_SUCCESS);
    EXPECT_EQ(Blt, Buffer.data());
    EXPECT_EQ(BltSize, Buffer.size() * 4);  // the caller's capacity, not the picture's size
    EXPECT_EQ(Width, Case.Width);
    EXPECT_EQ(Height, Case.Height);
    EXPECT_EQ(Colours(Blt, Pixels), Case.Pixels);
    EXPECT_TRUE(ReservedAll(Blt, Pixels, kCallerFill));
    EXPECT_TRUE(OnlyByte((const UINT8 *)(Blt + Pixels), 8, kCallerFill));
    EXPECT_EQ(Firmware.Pool.Allocations, 0u);
  }
}

typedef struct {
  const char          *Name;
  std::vector<UINT8>   File;
  BMP_CHECK            Check;
  UINTN                ExtraSize = 0;  // added to the size passed, past the block's real length
} REFUSAL_CASE;

std::vector<UINT8> OnePixel24() { return BuildBmp({.Rows = {{0x11, 0x22, 0x33}}}); }

std::vector<UINT8> Prefix(std::vector<UINT8> File, UINTN Length) {
  File.resize(Length);
  return File;
}

std::vector<REFUSAL_CASE> RefusalCases() {
  const UINT32 Length = (UINT32)OnePixel24().size();  // 58
  return {
      {"Empty", {}, BmpCheckTooShort},
      {"53Bytes", Prefix(OnePixel24(), 53), BmpCheckTooShort},
      {"SignatureBN", BuildBmp({.Rows = {{1, 2, 3}}, .Signature = {'B', 'N'}}), BmpCheckSignature},
      {"SignatureMB", BuildBmp({.Rows = {{1, 2, 3}}, .Signature = {'M', 'B'}}), BmpCheckSignature},
      {"CompressionRle8", BuildBmp({.BitCount = 8, .Compression = 1, .ColorMap = TestColorMap(256), .Rows = {{0}}}),
       BmpCheckCompression},
      {"CompressionBitfields", BuildBmp({.BitCount = 32, .Compression = 3, .Rows = {{1, 2, 3, 4}}}),
       BmpCheckCompression},
      {"HeightZero", BuildBmp({.Height = 0}), BmpCheckZeroHeight},
      {"WidthZero", BuildBmp({.Width = 0, .Rows = {{}}}), BmpCheckZeroWidth},
      {"BothZeroHeightFirst", BuildBmp({.Width = 0, .Height = 0}), BmpCheckZeroHeight},
      // The checks run in a fixed order; a file failing several reports the first.
      {"CompressionBeforeHeaderSize", BuildBmp({.Compression = 3, .InfoHeaderSize = 124, .Rows = {{1, 2, 3}}}),
       BmpCheckCompression},
      {"HeightZeroBeforeHeaderSize", BuildBmp({.Height = 0, .InfoHeaderSize = 124}), BmpCheckZeroHeight},
      {"WidthZeroBeforeHeaderSize", BuildBmp({.Width = 0, .InfoHeaderSize = 124, .Rows = {{}}}), BmpCheckZeroWidth},
      {"FileSizeBeforeColorMap", BuildBmp({.BitCount = 8, .Rows = {{0}}, .bfSize = 1}), BmpCheckFileSize},
      {"InfoHeader12", BuildBmp({.InfoHeaderSize = 12, .Rows = {{1, 2, 3}}}), BmpCheckHeaderSize},
      {"InfoHeader108", BuildBmp({.InfoHeaderSize = 108, .Rows = {{1, 2, 3}}}), BmpCheckHeaderSize},
      {"InfoHeader124", BuildBmp({.InfoHeaderSize = 124, .Rows = {{1, 2, 3}}}), BmpCheckHeaderSize},
      // 0x08000000 pixels of 32 bits: exactly 2^32 bits in a row.
      {"RowBitsOverflow", BuildBmp({.Width = 0x08000000, .BitCount = 32}), BmpCheckRowBitsOverflow},
      {"RowRoundingOverflow", BuildBmp({.Width = 0xFFFFFFE1, .BitCount = 1}), BmpCheckRowRoundingOverflow},
      {"RowBitsAllOnes", BuildBmp({.Width = 0xFFFFFFFF, .BitCount = 1}), BmpCheckRowRoundingOverflow},
      // The widest row that still rounds: 0x1FFFFFFC bytes, which the 54-byte file does not hold.
      {"RowRoundingLimit", BuildBmp({.Width = 0xFFFFFFE0, .BitCount = 1}), BmpCheckPixelDataSize},
      {"TopDownHeight", BuildBmp({.Height = 0xFFFFFFFE, .Rows = {{1, 2, 3}, {4, 5, 6}}}), BmpCheckPixelDataOverflow},
      {"PixelDataOverflow", BuildBmp({.Height = 0x40000000, .Rows = {{1, 2, 3}}}), BmpCheckPixelDataOverflow},
      {"BfSizeOneMore", BuildBmp({.Rows = {{1, 2, 3}}, .bfSize = Length + 1}), BmpCheckFileSize},
      {"BfSizeOneLess", BuildBmp({.Rows = {{1, 2, 3}}, .bfSize = Length - 1}), BmpCheckFileSize},
      {"TrailingByteCountedInBfSize", BuildBmp({.Rows = {{1, 2, 3}}, .Trailing = {0}}), BmpCheckPixelDataSize},
      {"TrailingByteNotInBfSize", BuildBmp({.Rows = {{1, 2, 3}}, .Trailing = {0}, .bfSize = Length}),
       BmpCheckFileSize},
      // The size passed is 4 GiB more than bfSize; only the low 32 bits agree.
      {"DataSizePast4GiB", OnePixel24(), BmpCheckFileSize, 0x100000000ull},
      {"OffsetPastEnd", BuildBmp({.Rows = {{1, 2, 3}}, .bfOffBits = Length + 1}), BmpCheckOffsetPastEnd},
      {"OffsetOneEarly", BuildBmp({.Rows = {{1, 2, 3}}, .bfOffBits = 53}), BmpCheckPixelDataSize},
      // A header-only file whose last 4 bytes would be the pixel row.
      {"OffsetInHeader", BuildBmp({.bfOffBits = 50}), BmpCheckOffsetInHeader},
      {"Depth8OffsetAt54", BuildBmp({.BitCount = 8, .Rows = {{0}}}), BmpCheckColorMapRoom},
      {"Depth8MapOneEntryShort",
       BuildBmp({.BitCount = 8, .ClrUsed = 2, .ColorMap = TestColorMap(255), .Rows = {{0}}}), BmpCheckColorMapRoom},
      {"Depth4MapOneEntryShort", BuildBmp({.BitCount = 4, .ColorMap = TestColorMap(15), .Rows = {{0}}}),
       BmpCheckColorMapRoom},
      {"Depth1MapOneEntryShort", BuildBmp({.BitCount = 1, .ColorMap = TestColorMap(1), .Rows = {{0}}}),
       BmpCheckColorMapRoom},
      // A depth of 0 has rows of 0 bytes, so the file stays 54 bytes while the pixel count grows.
      {"PixelCountOverflow", BuildBmp({.Width = 0x10000, .Height = 0x10000, .BitCount = 0}),
       BmpCheckPixelCountOverflow},
      {"OutputSizeOverflow", BuildBmp({.Width = 0x8000, .Height = 0x8000, .BitCount = 0}),
       BmpCheckOutputSizeOverflow},
  };
}

TEST_P(Translation, RefusesBadFilesWritingNothing) {
  for (const REFUSAL_CASE &Case : RefusalCases()) {
    SCOPED_TRACE(Case.Name);
    for (BOOLEAN CallersBuffer : {FALSE, TRUE}) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = {kCallerFill, kCallerFill, kCallerFill, kCallerFill};
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = CallersBuffer ? &Pixel : nullptr;
      UINTN BltSize = kUnwritten, Height = kUnwritten, Width = kUnwritten;
      EXPECT_EQ(Translate(Case.File, &Blt, &BltSize, &Height, &Width, Case.ExtraSize), EFI_UNSUPPORTED);
      ExpectCheck(Case.Check);
      EXPECT_EQ(Blt, CallersBuffer ? &Pixel : nullptr);
      EXPECT_EQ(BltSize, kUnwritten);
      EXPECT_EQ(Height, kUnwritten);
      EXPECT_EQ(Width, kUnwritten);
      EXPECT_TRUE(OnlyByte((const UINT8 *)&Pixel, 4, kCallerFill));
      EXPECT_EQ(Firmware.Pool.Allocations, 0u);
    }
  }
}

TEST_P(Translation, RefusesNullArgumentsWritingNothing) {
  const EXACT_BLOCK File = ExactBlockFrom(OnePixel24());
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN BltSize = kUnwritten, Height = kUnwritten, Width = kUnwritten;
  const struct {
    const char *Name;
    const VOID *Data;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL **Blt;
    UINTN *BltSize, *Height, *Width;
  } Cases[] = {
      {"BmpData", nullptr, &Blt, &BltSize, &Height, &Width},
      {"BltBuffer", File.Bytes.get(), nullptr, &BltSize, &Height, &Width},
      {"BltBufferSize", File.Bytes.get(), &Blt, nullptr, &Height, &Width},
      {"Height", File.Bytes.get(), &Blt, &BltSize, nullptr, &Width},
      {"Width", File.Bytes.get(), &Blt, &BltSize, &Height, nullptr},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(TranslateBlock(Case.Data, File.Size, Case.Blt, Case.BltSize, Case.Height, Case.Width),
              EFI_INVALID_PARAMETER);
    ExpectCheck(BmpCheckNullArgument);
    EXPECT_EQ(Blt, nullptr);
    EXPECT_EQ(BltSize, kUnwritten);
    EXPECT_EQ(Height, kUnwritten);
    EXPECT_EQ(Width, kUnwritten);
    EXPECT_EQ(Firmware.Pool.Allocations, 0u);
  }
}

// A 3 x 2 picture at 24 bits needs 24 bytes of BLT buffer.
TEST_P(Translation, CallersBufferCapacity) {
  const std::vector<UINT8> File =
      BuildBmp({.Width = 3, .Height = 2, .Rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}}});
  const struct {
    UINTN      Capacity;
    EFI_STATUS Status;
    UINTN      BltSizeAfter;
  } Cases[] = {
      {0, EFI_BUFFER_TOO_SMALL, 24},  // the size query
      {23, EFI_BUFFER_TOO_SMALL, 24},
      {24, EFI_SUCCESS, 24},
      {25, EFI_SUCCESS, 25},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Capacity);
    UINT8 Buffer[32];
    std::memset(Buffer, kCallerFill, sizeof(Buffer));
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Buffer;
    UINTN BltSize = Case.Capacity, Height = kUnwritten, Width = kUnwritten;
    EXPECT_EQ(Translate(File, &Blt, &BltSize, &Height, &Width), Case.Status);
    EXPECT_EQ(Blt, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Buffer);
    EXPECT_EQ(BltSize, Case.BltSizeAfter);
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ(Width, 3u);
      EXPECT_EQ(Height, 2u);
      EXPECT_EQ(Colours(Blt, 1), (std::vector<BGR>{{11, 12, 13}}));
    } else {
      ExpectCheck(BmpCheckBufferTooSmall);
      EXPECT_EQ(Width, kUnwritten);
      EXPECT_EQ(Height, kUnwritten);
      EXPECT_TRUE(OnlyByte(Buffer, sizeof(Buffer), kCallerFill));
    }
    EXPECT_TRUE(OnlyByte(Buffer + 24, 8, kCallerFill));
    EXPECT_EQ(Firmware.Pool.Allocations, 0u);
  }
}

TEST_P(Translation, FailedAllocation) {
  HostPoolFailAllocation(&Firmware, 1);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
  UINTN BltSize = kUnwritten, Height = kUnwritten, Width = kUnwritten;
  const std::vector<UINT8> Row(9, 0x40);
  EXPECT_EQ(Translate(BuildBmp({.Width = 3, .Height = 2, .Rows = {Row, Row}}), &Blt, &BltSize, &Height, &Width),
            EFI_OUT_OF_RESOURCES);
  ExpectCheck(BmpCheckOutOfResources);
  EXPECT_EQ(Blt, nullptr);
  EXPECT_EQ(BltSize, 24u);
  EXPECT_EQ(Height, kUnwritten);
  EXPECT_EQ(Width, kUnwritten);
  EXPECT_TRUE(Firmware.Pool.Live.empty());
}

// Depths the routine does not convert, with sizes that pass every check:
// refused at the first pixel, after the buffer is sized and allocated.
TEST_P(Translation, UnsupportedDepthAfterSizing) {
  const struct {
    UINT16 Depth;
    std::vector<UINT8> Row;  // one stored row of 3 pixels
  } Cases[] = {
      {0, {}},
      {2, {0x1B}},
      {16, {1, 2, 3, 4, 5, 6}},
      {48, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Depth);
    const std::vector<UINT8> File = BuildBmp({.Width = 3, .Height = 2, .BitCount = Case.Depth, .Rows = {Case.Row, Case.Row}});

    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN BltSize = kUnwritten, Height = kUnwritten, Width = kUnwritten;
    EXPECT_EQ(Translate(File, &Blt, &BltSize, &Height, &Width), EFI_UNSUPPORTED);
    ExpectCheck(BmpCheckUnsupportedDepth);
    EXPECT_EQ(Blt, nullptr);
    EXPECT_EQ(BltSize, 24u);
    EXPECT_EQ(Width, 3u);
    EXPECT_EQ(Height, 2u);
    EXPECT_EQ(Firmware.Pool.Frees, Firmware.Pool.Allocations);
    EXPECT_TRUE(Firmware.Pool.Live.empty());

    UINT8 Buffer[24];
    std::memset(Buffer, kCallerFill, sizeof(Buffer));
    Blt = (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Buffer;
    BltSize = sizeof(Buffer);
    Height = Width = kUnwritten;
    EXPECT_EQ(Translate(File, &Blt, &BltSize, &Height, &Width), EFI_UNSUPPORTED);
    EXPECT_EQ(Blt, (EFI_GRAPHICS_OUTPUT_BLT_PIXEL *)Buffer);  // the caller's buffer stays the caller's
    EXPECT_EQ(BltSize, sizeof(Buffer));
    EXPECT_EQ(Width, 3u);
    EXPECT_EQ(Height, 2u);
    EXPECT_TRUE(OnlyByte(Buffer, sizeof(Buffer), kCallerFill));
  }
}

// A path the build lacks is refused before the file is read, and after the
// null arguments.
TEST(TranslationPaths, UnknownPathIsRefused) {
  const EXACT_BLOCK File = ExactBlockFrom(OnePixel24());
  for (const VOID *Data : {(const VOID *)File.Bytes.get(), (const VOID *)nullptr}) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;
    UINTN BltSize = kUnwritten, Height = kUnwritten, Width = kUnwritten;
    BMP_TRANSLATION_REPORT Report;
    EXPECT_EQ(TranslateBmpToGopBltEx(Data, File.Size, &Blt, &BltSize, &Height, &Width, BmpConversionPathCount,
                                     &Report),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Report.Check, Data != nullptr ? BmpCheckPathUnsupported : BmpCheckNullArgument);
    EXPECT_FALSE(Report.HeaderRead);
    EXPECT_EQ(Blt, nullptr);
    EXPECT_EQ(BltSize, kUnwritten);
  }
}

// The layout of a file to be written, by hand: rows padded to 4 bytes, the
// full colour map after the 54-byte header. The largest ones stop where the
// BLT buffer (4 bytes a pixel) or the file passes 2^32 - 1 bytes.
TEST(FileLayout, SizesAndLimits) {
  const struct {
    UINT32  Width, Height;
    UINT16  BitCount;
    BOOLEAN Fits;
    UINT32  RowStride, PixelDataOffset, FileSize;
  } Cases[] = {
      {1, 1, 24, TRUE, 4, 54, 58},
      {5, 3, 24, TRUE, 16, 54, 102},
      {9, 2, 1, TRUE, 4, 62, 70},
      {3, 1, 4, TRUE, 4, 118, 122},
      {5, 2, 8, TRUE, 8, 1078, 1094},
      {3, 1, 32, TRUE, 12, 54, 66},
      {65535, 16384, 24, TRUE, 196608, 54, 3221225526u},  // 4294901760 bytes of BLT
      {65536, 16384, 24, FALSE},                // 2^32
      {16384, 65536, 8, FALSE},
      {16383, 65536, 8, TRUE, 16384, 1078, 1073742902u},
      {1, 1073741810, 24, TRUE, 4, 54, 4294967294u},  // 54 + 4 * H < 2^32
      {1, 1073741811, 24, FALSE},
      {0x80000000u, 1, 1, FALSE},  // 8 GiB of BLT; 2^28 bytes of row
      {1, 0x80000000u, 1, FALSE},  // a top-down height for other readers; too much pixel data here
      {0, 1, 24, FALSE},
      {1, 0, 24, FALSE},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Width << "x" << Case.Height << "x" << Case.BitCount);
    BMP_FILE_LAYOUT Layout = {};
    ASSERT_EQ(BmpFileLayout(Case.Width, Case.Height, Case.BitCount, &Layout), Case.Fits);
    if (Case.Fits) {
      EXPECT_EQ(Layout.RowStride, Case.RowStride);
      EXPECT_EQ(Layout.PixelDataOffset, Case.PixelDataOffset);
      EXPECT_EQ(Layout.PixelDataSize, Case.RowStride * Case.Height);
      EXPECT_EQ(Layout.BltSize, 4 * Case.Width * Case.Height);
      EXPECT_EQ(Layout.FileSize, Case.FileSize);
    }
  }
}

TEST(CheckedMultiply32, Boundary) {
  const struct {
    UINT32     A, B;
    EFI_STATUS Status;
    UINT32     Result;
  } Cases[] = {
      {65535, 65537, EFI_SUCCESS, 0xFFFFFFFF},  // exactly the largest 32-bit value
      {3, 0x55555555, EFI_SUCCESS, 0xFFFFFFFF},
      {0xFFFFFFFF, 1, EFI_SUCCESS, 0xFFFFFFFF},
      {0, 0xFFFFFFFF, EFI_SUCCESS, 0},
      {0x10000, 0x10000, EFI_BUFFER_TOO_SMALL, 0xFFFFFFFF},  // one more than the largest
      {0x80000000, 2, EFI_BUFFER_TOO_SMALL, 0xFFFFFFFF},
      {0xFFFFFFFF, 0xFFFFFFFF, EFI_BUFFER_TOO_SMALL, 0xFFFFFFFF},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.A << " x " << Case.B);
    UINT32 Result = 12345;
    EXPECT_EQ(CheckedMultiply32(Case.A, Case.B, &Result), Case.Status);
    EXPECT_EQ(Result, Case.Result);
  }
  EXPECT_EQ(CheckedMultiply32(2, 3, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
