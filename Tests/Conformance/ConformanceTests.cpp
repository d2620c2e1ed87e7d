// The routine on pictures nobody here made: every file of the bmpsuite folder
// against bmpsuite.csv, and pictures that ImageMagick and Pillow write at test
// time. Accepted pictures are compared pixel by pixel with the decoding of an
// independent tool (ImageTools.py).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "ConversionPaths.h"
#include "CsvTable.h"
#include "EfiStatusName.h"
#include "ExactBlock.h"
#include "HostFirmware.h"
#include "Translated.h"

namespace {

namespace fs = std::filesystem;

const char *const kCheckNames[] = {
    "Passed",          "NullArgument",        "PathUnsupported",     "TooShort",
    "Signature",       "Compression",         "ZeroHeight",          "ZeroWidth",
    "HeaderSize",      "RowBitsOverflow",     "RowRoundingOverflow", "PixelDataOverflow",
    "FileSize",        "OffsetPastEnd",       "PixelDataSize",       "OffsetInHeader",
    "ColorMapRoom",    "PixelCountOverflow",  "OutputSizeOverflow",  "BufferTooSmall",
    "OutOfResources",  "UnsupportedDepth",
};
static_assert(sizeof(kCheckNames) / sizeof(kCheckNames[0]) == BmpCheckCount, "a name for every check");

std::vector<UINT8> ReadFile(const fs::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::vector<UINT8>((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
}

std::string Quoted(const fs::path &Path) { return "'" + Path.string() + "'"; }

// Runs a command; returns its exit status (-1 if it could not run) and what it printed on standard output.
int RunCommand(const std::string &Command, std::string *Output) {
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return -1;
  }
  Output->clear();
  char Chunk[65536];
  size_t Count;
  while ((Count = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0) {
    Output->append(Chunk, Count);
  }
  int WaitStatus = pclose(Pipe);
  return WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
}

bool Capture(const std::string &Command, std::string *Output) { return RunCommand(Command, Output) == 0; }

std::string ImageTools(const std::string &Arguments) {
  return std::string(ORVANE_PYTHON) + " " + Quoted(ORVANE_IMAGE_TOOLS) + " " + Arguments;
}

struct DECODED {
  UINTN Width = 0;
  UINTN Height = 0;
  std::string Rgb;  // top row first
};

// The picture as the tool ("pillow" or "magick") decodes it.
::testing::AssertionResult Decode(const std::string &Tool, const fs::path &File, bool FullMap, DECODED *Picture) {
  std::string Output;
  if (!Capture(ImageTools("decode " + Tool + " " + Quoted(File) + (FullMap ? " --full-map" : "")), &Output)) {
    return ::testing::AssertionFailure() << Tool << " could not decode " << File;
  }
  size_t LineEnd = Output.find('\n');
  std::istringstream(Output.substr(0, LineEnd)) >> Picture->Width >> Picture->Height;
  Picture->Rgb = Output.substr(LineEnd + 1);
  if (Picture->Rgb.size() != Picture->Width * Picture->Height * 3) {
    return ::testing::AssertionFailure() << Tool << " gave " << Picture->Rgb.size() << " bytes for " << File;
  }
  return ::testing::AssertionSuccess();
}

// The routine on the file's bytes, in a block of exactly their size, letting it allocate.
TRANSLATED Translate(const std::vector<UINT8> &Bytes, BMP_CONVERSION_PATH Path) {
  HOST_FIRMWARE Firmware;
  HostFirmwareInstall(&Firmware);
  TRANSLATED Result = Translated(Bytes, {.Path = Path});
  EXPECT_TRUE(Firmware.Pool.Live.empty());
  HostFirmwareUninstall(&Firmware);
  return Result;
}

VOID ExpectSamePicture(const TRANSLATED &Ours, const DECODED &Theirs) {
  ASSERT_EQ(Ours.Width, Theirs.Width);
  ASSERT_EQ(Ours.Height, Theirs.Height);
  UINTN Mismatches = 0;
  for (UINTN Index = 0; Index < Ours.Blt.size(); Index++) {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel = Ours.Blt[Index];
    const UINT8 *Rgb = reinterpret_cast<const UINT8 *>(&Theirs.Rgb[3 * Index]);
    if ((Pixel.Red != Rgb[0] || Pixel.Green != Rgb[1] || Pixel.Blue != Rgb[2] || Pixel.Reserved != HOST_POOL_FILL) &&
        Mismatches++ < 5) {
      ADD_FAILURE() << "pixel (" << Index % Ours.Width << ", " << Index / Ours.Width << "): RGB " << +Pixel.Red << " "
                    << +Pixel.Green << " " << +Pixel.Blue << " reserved " << +Pixel.Reserved << ", decoder "
                    << +Rgb[0] << " " << +Rgb[1] << " " << +Rgb[2];
    }
  }
  EXPECT_EQ(Mismatches, 0u);
}

struct EXPECTATION {
  std::string Status;   // the firmware's name for it
  std::string Check;    // kCheckNames
  std::string Compare;  // "pixels", "pixels-full-map", "pixels-recorded" or "-"
};

// Runs the routine on File on every path and holds it to Expected.
VOID ExpectOutcome(const fs::path &File, const std::string &Tool, const EXPECTATION &Expected) {
  std::vector<UINT8> Bytes = ReadFile(File);
  ASSERT_FALSE(Bytes.empty()) << File;
  // An odd file's expectation is the decoding recorded once; the tool is
  // still run on it, and a tool that reads it otherwise after an update
  // fails the row beside it, never in its place.
  const bool Recorded = Expected.Compare == "pixels-recorded";
  std::vector<std::pair<std::string, DECODED>> References;
  if (Expected.Compare != "-") {
    for (const std::string &Reference : Recorded ? std::vector<std::string>{"recorded-" + Tool, Tool}
                                                 : std::vector<std::string>{Tool}) {
      DECODED Theirs;
      ::testing::AssertionResult Decoded = Decode(Reference, File, Expected.Compare == "pixels-full-map", &Theirs);
      EXPECT_TRUE(Decoded);
      if (Decoded) {
        References.emplace_back(Reference, std::move(Theirs));
      }
    }
  }
  for (BMP_CONVERSION_PATH Path : SupportedConversionPaths()) {
    SCOPED_TRACE(BmpConversionPathName(Path));
    TRANSLATED Ours = Translate(Bytes, Path);
    EXPECT_STREQ(EfiStatusName(Ours.Status), Expected.Status.c_str());
    EXPECT_STREQ(kCheckNames[Ours.Report.Check], Expected.Check.c_str());
    for (const auto &[Reference, Theirs] : References) {
      SCOPED_TRACE(Reference);
      if (Ours.Status == EFI_SUCCESS) {
        ExpectSamePicture(Ours, Theirs);
      }
    }
  }
}

// bmpsuite.csv: file -> expectation; comment lines start with '#'.
std::map<std::string, EXPECTATION> SuiteTable() {
  std::map<std::string, EXPECTATION> Table;
  // file, status, check, compare, then the reason, which is for the reader of the table.
  for (const std::vector<std::string> &Fields : ReadCsvRows(ORVANE_CONFORMANCE_DIR "/bmpsuite.csv", 5)) {
    EXPECT_TRUE(Table.emplace(Fields[0], EXPECTATION{Fields[1], Fields[2], Fields[3]}).second)
        << "listed twice: " << Fields[0];
  }
  return Table;
}

const fs::path kSuite = ORVANE_BMPSUITE_DIR;

TEST(BmpSuite, TableListsEveryFile) {
  ASSERT_TRUE(fs::is_directory(kSuite)) << "the bmpsuite folder is missing: " << kSuite;
  std::map<std::string, EXPECTATION> Table = SuiteTable();
  std::set<std::string> OnDisk;
  for (const char *Folder : {"g", "q", "b"}) {
    for (const auto &Entry : fs::directory_iterator(kSuite / Folder)) {
      OnDisk.insert(std::string(Folder) + "/" + Entry.path().filename().string());
    }
  }
  for (const std::string &File : OnDisk) {
    EXPECT_TRUE(Table.count(File)) << "not in bmpsuite.csv: " << File;
  }
  for (const auto &Row : Table) {
    EXPECT_TRUE(OnDisk.count(Row.first)) << "in bmpsuite.csv but not on disk: " << Row.first;
  }
  EXPECT_GE(OnDisk.size(), 80u);
}

TEST(BmpSuite, EveryFileAsTheTableSays) {
  ASSERT_TRUE(fs::is_directory(kSuite)) << "the bmpsuite folder is missing: " << kSuite;
  for (const auto &Row : SuiteTable()) {
    SCOPED_TRACE(Row.first);
    ExpectOutcome(kSuite / Row.first, "pillow", Row.second);
  }
}

// Pictures written by the tools at test time from one source picture, each
// compared with the same tool's decoding of the file it wrote.
struct TOOL_CASE {
  const char *Name;
  const char *Tool;     // "magick" or "pillow"
  const char *Options;  // convert's output options, or Pillow's mode
  EXPECTATION Expected;
};

const TOOL_CASE kToolCases[] = {
    {"magick-bmp3-1bit", "magick", "-type bilevel -compress none BMP3:", {"Success", "Passed", "pixels"}},
    {"magick-bmp3-4bit", "magick", "-colors 16 -type palette -compress none BMP3:", {"Success", "Passed", "pixels"}},
    {"magick-bmp3-8bit", "magick", "-type palette -compress none BMP3:", {"Success", "Passed", "pixels"}},
    {"magick-bmp3-24bit", "magick", "-type truecolor BMP3:", {"Success", "Passed", "pixels"}},
    // Its default: a 124-byte header.
    {"magick-bmp", "magick", "BMP:", {"Unsupported", "HeaderSize", "-"}},
    // A palette picture is run-length encoded unless told otherwise.
    {"magick-bmp3-rle8", "magick", "-type palette BMP3:", {"Unsupported", "Compression", "-"}},
    {"magick-bmp3-16bit", "magick", "-define bmp:subtype=RGB555 BMP3:", {"Unsupported", "Compression", "-"}},
    {"pillow-1", "pillow", "1", {"Success", "Passed", "pixels"}},
    {"pillow-L", "pillow", "L", {"Success", "Passed", "pixels"}},
    {"pillow-P", "pillow", "P", {"Success", "Passed", "pixels"}},
    {"pillow-RGB", "pillow", "RGB", {"Success", "Passed", "pixels"}},
    // 32 bits, no bit fields, alpha in the fourth byte: the routine ignores it.
    {"pillow-RGBA", "pillow", "RGBA", {"Success", "Passed", "pixels"}},
};

const TOOL_CASE &ToolCase(const std::string &Name) {
  for (const TOOL_CASE &Case : kToolCases) {
    if (Name == Case.Name) {
      return Case;
    }
  }
  std::abort();
}

class RealTools : public ::testing::Test {
 protected:
  // Folder of this test's pictures, with the source picture both tools start from.
  VOID SetUp() override {
    Folder = fs::path(ORVANE_CONFORMANCE_OUTPUT) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(Folder);
    std::string Ignored;
    ASSERT_TRUE(Capture(ImageTools("source " + Quoted(Folder / "source.png")), &Ignored));
  }

  // The picture Tool writes with Options, by name; fails the test if the tool fails.
  fs::path Write(const TOOL_CASE &Case) {
    const fs::path Source = Folder / "source.png";
    const fs::path File = Folder / (std::string(Case.Name) + ".bmp");
    std::string Command = std::string(Case.Tool) == "magick"
                              ? std::string(ORVANE_CONVERT) + " " + Quoted(Source) + " " + Case.Options + Quoted(File)
                              : ImageTools(std::string("pillow-write ") + Case.Options + " " + Quoted(Source) +
                                           " " + Quoted(File));
    std::string Ignored;
    EXPECT_TRUE(Capture(Command, &Ignored)) << Command;
    return File;
  }

  fs::path Folder;
};

TEST_F(RealTools, PicturesWrittenAtTestTime) {
  for (const TOOL_CASE &Case : kToolCases) {
    SCOPED_TRACE(Case.Name);
    ExpectOutcome(Write(Case), Case.Tool, Case.Expected);
  }
}

// orvane-preview's first line and exit status on files from real tools: the
// words a user reads come with the file's own numbers.
TEST_F(RealTools, PreviewReasons) {
  const struct {
    fs::path    File;
    const char *Start;     // the first line starts with this
    const char *Fragment;  // and holds this
    int         ExitStatus;
  } Cases[] = {
      {Write(ToolCase("magick-bmp3-24bit")), "Success 37x13", "", 0},
      {Write(ToolCase("magick-bmp")), "Unsupported: ", "information header is 124 bytes", 3},
      {kSuite / "g/pal8topdown.bmp", "Unsupported: ", "biHeight is -64", 3},
      {kSuite / "g/rgb16.bmp", "Unsupported: ", "biBitCount is 16", 3},
      // ImageMagick writes 16 bits with bit fields.
      {Write(ToolCase("magick-bmp3-16bit")), "Unsupported: ", "biCompression 3", 3},
      {kSuite / "g/pal8.bmp", "Unsupported: ", "room for 1008 bytes (biClrUsed 252)", 3},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.File);
    std::string Output;
    int ExitStatus = RunCommand("'" ORVANE_PREVIEW "' " + Quoted(Case.File), &Output);
    const std::string FirstLine = Output.substr(0, Output.find('\n'));
    EXPECT_EQ(ExitStatus, Case.ExitStatus);
    EXPECT_EQ(FirstLine.rfind(Case.Start, 0), 0u) << FirstLine;
    EXPECT_NE(FirstLine.find(Case.Fragment), std::string::npos) << FirstLine;
  }
}

}  // namespace
