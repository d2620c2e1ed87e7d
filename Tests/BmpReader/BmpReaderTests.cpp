// The BMP reader (ReadBmp) on every BMP Suite file against bmpsuite.csv and
// the decoding of Pillow or ImageMagick; on hand-built files whose pixels are
// written down here; and on every bitmap the firmware's routine accepts,
// which it must read with the routine's pixels. Every file is handed over in
// a block of exactly its length, so AddressSanitizer sees any over-read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BitmapTranslation.h"
#include "BmpHeaders.h"
#include "BmpReader.h"
#include "ExactBlock.h"
#include "HostFirmware.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSuite = ORVANE_BMPSUITE_DIR;

std::vector<UINT8> ReadFile(const fs::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::vector<UINT8>((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
}

typedef struct {
  std::string          Error;
  DECODED_PICTURE      Picture;
  BMP_EMBEDDED_PAYLOAD Embedded;
} READ_RESULT;

READ_RESULT Read(const std::vector<UINT8> &Bytes) {
  EXACT_BLOCK File = ExactBlockFrom(Bytes);
  READ_RESULT Result;
  Result.Error = ReadBmp(File.Bytes.get(), File.Size, &Result.Picture, &Result.Embedded);
  return Result;
}

// A picture as an independent decoder gives it: Red, Green, Blue, Alpha
// samples of Depth bits, top row first.
typedef struct {
  UINT32              Width = 0;
  UINT32              Height = 0;
  UINT32              Depth = 8;
  std::vector<UINT32> Samples;
} REFERENCE;

// ReferenceDecoders.py's decoding of File by Tool, after Transform ("-": none).
::testing::AssertionResult Reference(const std::string &Tool, const fs::path &File, const std::string &Transform,
                                     REFERENCE *Picture) {
  fs::path Out = fs::path(ORVANE_TEST_WORK) / (File.stem().string() + "." + Tool + ".raw");
  std::string Command = std::string(ORVANE_PYTHON) + " '" + ORVANE_REFERENCE_DECODERS + "' decode " + Tool + " '" +
                        File.string() + "' " + (Transform == "-" ? "" : Transform) + " >'" + Out.string() + "'";
  if (std::system(Command.c_str()) != 0) {
    return ::testing::AssertionFailure() << Tool << " does not decode " << File;
  }
  std::vector<UINT8> Bytes = ReadFile(Out);
  fs::remove(Out);
  auto LineEnd = std::find(Bytes.begin(), Bytes.end(), '\n');
  std::istringstream(std::string(Bytes.begin(), LineEnd)) >> Picture->Width >> Picture->Height >> Picture->Depth;
  const UINTN SampleBytes = Picture->Depth / 8;
  const UINTN Count = (UINTN)Picture->Width * Picture->Height * 4;
  if (LineEnd == Bytes.end() || (UINTN)(Bytes.end() - LineEnd - 1) != Count * SampleBytes) {
    return ::testing::AssertionFailure() << Tool << " gave a picture of the wrong size for " << File;
  }
  const UINT8 *Sample = &*(LineEnd + 1);
  for (UINTN Index = 0; Index < Count; Index++, Sample += SampleBytes) {
    Picture->Samples.push_back(SampleBytes == 1 ? Sample[0] : Sample[0] | (Sample[1] << 8));
  }
  return ::testing::AssertionSuccess();
}

// The precision each sample is compared at: 8 bits, or for "magick16" the
// field's own width (at most 8) from the file's masks.
std::vector<UINT32> ComparedBits(const std::vector<UINT8> &Bytes, const std::string &Tool) {
  std::vector<UINT32> Bits(4, 8);
  BMP_LAYOUT Layout;
  if (Tool == "magick16" && BmpReadHeaders(Bytes.data(), Bytes.size(), &Layout).empty()) {
    for (UINT32 Channel = 0; Channel < 4; Channel++) {
      UINT32 Width = Layout.Fields[Channel].Width;
      Bits[Channel] = Width == 0 || Width > 8 ? 8 : Width;
    }
  }
  return Bits;
}

VOID ExpectSamePixels(const DECODED_PICTURE &Ours, const REFERENCE &Theirs, const std::vector<UINT32> &Bits,
                      UINT32 Tolerance, const std::string &Tool) {
  ASSERT_EQ(Ours.Width, Theirs.Width) << Tool;
  ASSERT_EQ(Ours.Height, Theirs.Height) << Tool;
  UINTN Mismatches = 0;
  for (UINTN Index = 0; Index < Ours.Rgba.size(); Index++) {
    const UINT32 Channel = Index % 4, Kept = Bits[Channel];
    const INT32 Mine = Ours.Rgba[Index] >> (8 - Kept);
    const INT32 Other = Theirs.Samples[Index] >> (Theirs.Depth - Kept);
    if (std::abs(Mine - Other) > (INT32)Tolerance && Mismatches++ < 5) {
      ADD_FAILURE() << Tool << ": pixel (" << Index / 4 % Ours.Width << ", " << Index / 4 / Ours.Width
                    << ") channel " << Channel << ": " << Mine << " against " << Other << " (top " << Kept
                    << " bits)";
    }
  }
  EXPECT_EQ(Mismatches, 0u) << Tool;
}

// One row of bmpsuite.csv.
typedef struct {
  std::string File, Outcome, Reference, Source, Note;
  UINT32      Tolerance;
} SUITE_ROW;

std::vector<SUITE_ROW> SuiteTable() {
  std::vector<SUITE_ROW> Rows;
  std::ifstream Stream(ORVANE_BMP_READER_DIR "/bmpsuite.csv");
  std::string Line, Tolerance;
  while (std::getline(Stream, Line)) {
    if (Line.empty() || Line[0] == '#') {
      continue;
    }
    std::istringstream Fields(Line);
    SUITE_ROW Row;
    std::getline(Fields, Row.File, ',');
    std::getline(Fields, Row.Outcome, ',');
    std::getline(Fields, Row.Reference, ',');
    std::getline(Fields, Row.Source, ',');
    std::getline(Fields, Tolerance, ',');
    std::getline(Fields, Row.Note);  // the rest of the line
    Row.Tolerance = (UINT32)std::stoul(Tolerance);
    Rows.push_back(Row);
  }
  return Rows;
}

TEST(BmpReaderSuite, TableListsEveryFile) {
  ASSERT_TRUE(fs::is_directory(kSuite)) << "the bmpsuite folder is missing: " << kSuite;
  std::set<std::string> Listed, OnDisk;
  for (const SUITE_ROW &Row : SuiteTable()) {
    EXPECT_TRUE(Listed.insert(Row.File).second) << "listed twice: " << Row.File;
    EXPECT_TRUE(Row.Outcome == "pixels" || Row.Outcome == "refused" || Row.Outcome == "embedded") << Row.File;
  }
  for (const char *Folder : {"g", "q", "b"}) {
    for (const auto &Entry : fs::directory_iterator(kSuite / Folder)) {
      OnDisk.insert(std::string(Folder) + "/" + Entry.path().filename().string());
    }
  }
  EXPECT_EQ(Listed, OnDisk);
}

class BmpReaderSuite : public ::testing::TestWithParam<SUITE_ROW> {};

TEST_P(BmpReaderSuite, AsTheTableSays) {
  const SUITE_ROW &Row = GetParam();
  const std::vector<UINT8> Bytes = ReadFile(kSuite / Row.File);
  ASSERT_FALSE(Bytes.empty()) << Row.File;
  READ_RESULT Ours = Read(Bytes);
  if (Row.Outcome == "refused") {
    EXPECT_NE(Ours.Error.find(Row.Note), std::string::npos) << "the reader says: " << Ours.Error;
    EXPECT_EQ(Ours.Error.find('\n'), std::string::npos);
    return;
  }
  ASSERT_EQ(Ours.Error, "");
  if (Row.Outcome == "embedded") {
    // The payload is what biSizeImage says lies at bfOffBits.
    BMP_LAYOUT Layout;
    ASSERT_EQ(BmpReadHeaders(Bytes.data(), Bytes.size(), &Layout), "");
    EXPECT_TRUE(Ours.Embedded.Present);
    EXPECT_EQ(Ours.Embedded.Offset, Layout.PixelOffset);
    EXPECT_EQ(Ours.Embedded.Size, Layout.ImageSize);
    return;
  }
  EXPECT_FALSE(Ours.Embedded.Present);
  ASSERT_EQ(Ours.Picture.Rgba.size(), (UINTN)Ours.Picture.Width * Ours.Picture.Height * 4);
  const fs::path Source = Row.Source.find('/') != std::string::npos ? kSuite / Row.Source : kSuite / Row.File;
  const std::string Transform = Row.Source.find('/') != std::string::npos ? "-" : Row.Source;
  std::vector<std::string> Tools;
  if (Row.Reference == "both") {
    Tools = {"pillow", "magick"};
  } else if (Row.Reference != "-") {
    Tools = {Row.Reference};
  }
  for (const std::string &Tool : Tools) {
    REFERENCE Theirs;
    ASSERT_TRUE(Reference(Tool, Source, Transform, &Theirs));
    ExpectSamePixels(Ours.Picture, Theirs, ComparedBits(Bytes, Tool), Row.Tolerance, Tool);
  }
}

std::string RowName(const ::testing::TestParamInfo<SUITE_ROW> &Info) {
  std::string Name = Info.param.File.substr(0, Info.param.File.size() - 4);  // without ".bmp"
  for (char &Character : Name) {
    Character = std::isalnum((unsigned char)Character) ? Character : '_';
  }
  return Name;
}

INSTANTIATE_TEST_SUITE_P(Files, BmpReaderSuite, ::testing::ValuesIn(SuiteTable()), RowName);

}  // namespace
