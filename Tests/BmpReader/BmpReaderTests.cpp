// The BMP reader (ReadBmp) on every BMP Suite file against bmpsuite.csv and
// the decoding of Pillow or ImageMagick; on hand-built files whose pixels are
// written down here; and on every bitmap the firmware's routine accepts,
// which it must read with the routine's pixels. Every file is handed over in
// a block of exactly its length, so AddressSanitizer sees any over-read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "BmpBuilder.h"
#include "BmpHeaders.h"
#include "BmpReader.h"
#include "BmpSuiteTable.h"
#include "ExactBlock.h"
#include "RandomBytes.h"
#include "Translated.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSuite = ORVANE_BMPSUITE_DIR;

// A file that cannot be opened gives an empty vector, not an error, so callers must look at what
// came back: the suite test stops on an empty file, and Reference rejects output that has no
// header line.
std::vector<UINT8> ReadFile(const fs::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::vector<UINT8>((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
}

// Outcome of one reader call. An empty Error means the file was taken; then either
// Embedded.Present says that the file wraps another picture, or Picture holds the pixels.
typedef struct {
  std::string          Error;
  DECODED_PICTURE      Picture;
  DECODE_EMBEDDED      Embedded;
} READ_RESULT;

// Takes a file all the way to Picture.Rgba, so that the tests compare finished pixels whichever
// way ReadBmp delivers them. The exact-size block is local to this call, so rows that ReadBmp
// leaves in the file must be converted before the return, while the bytes are still there.
READ_RESULT Read(const std::vector<UINT8> &Bytes) {
  EXACT_BLOCK File = ExactBlockFrom(Bytes);
  READ_RESULT Result;
  Result.Error = ReadBmp(File.Bytes.get(), File.Size, File.Size, &Result.Picture, &Result.Embedded);
  // Uncompressed rows are left in the file: converted here as the image would read them.
  if (Result.Error.empty() && Result.Picture.Rows.Convert) {
    // A failed conversion lands in the same Error as a refusal by ReadBmp. Nothing is overwritten,
    // since this branch is entered only with Error empty.
    Result.Error = DecodeConvertRows(File.Bytes.get(), File.Size, &Result.Picture);
  }
  return Result;
}

// A picture as an independent decoder gives it: Red, Green, Blue, Alpha
// samples of Depth bits, top row first.
typedef struct {
  UINT32              Width = 0;
  UINT32              Height = 0;
  UINT32              Depth = 8;
  // Four entries for each pixel, one sample to an entry whether Depth is 8 or 16, so an index here
  // matches the same index in DECODED_PICTURE's Rgba.
  std::vector<UINT32> Samples;
} REFERENCE;

// ReferenceDecoders.py's decoding of File by Tool, after Transform ("-": none).
::testing::AssertionResult Reference(const std::string &Tool, const fs::path &File, const std::string &Transform,
                                     REFERENCE *Picture) {
  // A file of its own: the tests run in parallel, some on the same sibling.
  std::string Out = std::string(ORVANE_TEST_WORK) + "/reference-XXXXXX";
  // mkstemp creates the file and writes the chosen name over the X's, which is why it gets the
  // string's own buffer. Because the file exists from here on, no other test process can be given
  // the same name.
  int Descriptor = mkstemp(&Out[0]);
  if (Descriptor < 0) {
    return ::testing::AssertionFailure() << "no scratch file in " << ORVANE_TEST_WORK;
  }
  // Only the name is needed: the shell opens the file again for the redirection below.
  close(Descriptor);
  // The paths stand in single quotes so that spaces in them survive the shell. Transform is left
  // unquoted, so one made of several words arrives as several arguments, and "-" adds no argument
  // at all. Samples go to Out and messages to Out.err, which keeps a warning from the tool out of
  // the picture data.
  std::string Command = std::string(ORVANE_PYTHON) + " '" + ORVANE_REFERENCE_DECODERS + "' decode " + Tool + " '" +
                        File.string() + "' " + (Transform == "-" ? "" : Transform) + " >'" + Out + "' 2>'" + Out +
                        ".err'";
  // Both outputs are read and deleted before the status is looked at, so a failing tool leaves no
  // scratch files behind and its messages can still be quoted.
  const int Status = std::system(Command.c_str());
  std::vector<UINT8> Bytes = ReadFile(Out);
  const std::vector<UINT8> Said = ReadFile(Out + ".err");
  fs::remove(Out);
  fs::remove(Out + ".err");
  if (Status != 0) {
    return ::testing::AssertionFailure() << Tool << " on " << File << ": " << std::string(Said.begin(), Said.end());
  }
  // The output is one text line with width, height and depth, then raw samples. For example "2 1
  // 16" and a newline are followed by 2 * 1 * 4 samples of 2 bytes, 16 bytes in all. Samples may
  // contain the newline's value too, but the first one found is the end of the text line.
  auto LineEnd = std::find(Bytes.begin(), Bytes.end(), '\n');
  std::istringstream(std::string(Bytes.begin(), LineEnd)) >> Picture->Width >> Picture->Height >> Picture->Depth;
  const UINTN SampleBytes = Picture->Depth / 8;
  // The cast comes first so that the whole product is computed in UINTN and not in 32 bits.
  const UINTN Count = (UINTN)Picture->Width * Picture->Height * 4;
  // The size must match exactly, because the loop below trusts Count and would run past the end of
  // a shorter output. A missing newline is tested first, as there is then no sample data to
  // measure.
  if (LineEnd == Bytes.end() || (UINTN)(Bytes.end() - LineEnd - 1) != Count * SampleBytes) {
    return ::testing::AssertionFailure() << Tool << " gave a picture of the wrong size for " << File;
  }
  const UINT8 *Sample = &*(LineEnd + 1);
  for (UINTN Index = 0; Index < Count; Index++, Sample += SampleBytes) {
    // 16-bit samples come low byte first: the bytes 0x34 0x12 make 0x1234.
    Picture->Samples.push_back(SampleBytes == 1 ? Sample[0] : Sample[0] | (Sample[1] << 8));
  }
  return ::testing::AssertionSuccess();
}

// The precision each sample is compared at: 8 bits, or for ImageMagick's 16-bit samples the
// field's own width (at most 8) from the file's masks.
std::vector<UINT32> ComparedBits(const std::vector<UINT8> &Bytes, const std::string &Tool) {
  std::vector<UINT32> Bits(4, 8);
  BMP_LAYOUT Layout;
  if (Tool.find("magick16") != std::string::npos && BmpReadHeaders(Bytes.data(), Bytes.size(), &Layout).empty()) {
    for (UINT32 Channel = 0; Channel < 4; Channel++) {
      UINT32 Width = Layout.Fields[Channel].Width;
      // A 5-bit field is compared at 5 bits and a 10-bit field at 8, since our samples hold no
      // more than that. A width of 0 means that the file has no such field, and the full 8 bits
      // are kept.
      Bits[Channel] = Width == 0 || Width > 8 ? 8 : Width;
    }
  }
  return Bits;
}

// Compares sample by sample after cutting both sides to the bits worth comparing. The caller must
// have checked that Rgba holds four bytes per pixel. A failed ASSERT in here leaves only this
// function, so the caller goes on to its next tool.
VOID ExpectSamePixels(const DECODED_PICTURE &Ours, const REFERENCE &Theirs, const std::vector<UINT32> &Bits,
                      UINT32 Tolerance, const std::string &Tool) {
  // Equal sizes are a condition for the loop, which uses one index for both pictures.
  ASSERT_EQ(Ours.Width, Theirs.Width) << Tool;
  ASSERT_EQ(Ours.Height, Theirs.Height) << Tool;
  UINTN Mismatches = 0;
  for (UINTN Index = 0; Index < Ours.Rgba.size(); Index++) {
    const UINT32 Channel = Index % 4, Kept = Bits[Channel];
    // Both sides keep their top Kept bits, so different depths meet on one scale. With a 5-bit
    // field, our 0x84 >> 3 is 16, and a 16-bit reference of 0x8421 >> 11 is 16 as well, although
    // the lower bits were filled in differently.
    const INT32 Mine = Ours.Rgba[Index] >> (8 - Kept);
    const INT32 Other = Theirs.Samples[Index] >> (Theirs.Depth - Kept);
    // The count goes up for each sample outside the tolerance, but only the first five are
    // printed, so a wholly wrong picture does not flood the log. The order of the two conditions
    // matters: swapped, matching samples would be counted too.
    if (std::abs(Mine - Other) > (INT32)Tolerance && Mismatches++ < 5) {
      // Index / 4 is the pixel number, which is then split by the width. In a picture 3 wide,
      // index 17 is pixel 4, at (1, 1), channel 1.
      ADD_FAILURE() << Tool << ": pixel (" << Index / 4 % Ours.Width << ", " << Index / 4 / Ours.Width
                    << ") channel " << Channel << ": " << Mine << " against " << Other << " (top " << Kept
                    << " bits)";
    }
  }
  // Fails with the full number of differing samples, including those that were not printed.
  EXPECT_EQ(Mismatches, 0u) << Tool;
}

std::vector<BMP_SUITE_ROW> SuiteTable() { return ReadBmpSuiteTable(ORVANE_BMP_READER_DIR "/bmpsuite.csv"); }

// Guards the table itself. Comparing the two sets catches a file without a row as well as a row
// without a file, so a file added to the suite cannot go untested unnoticed.
TEST(BmpReaderSuite, TableListsEveryFile) {
  // Has to stop the test, because directory_iterator throws on a folder that does not exist.
  ASSERT_TRUE(fs::is_directory(kSuite)) << "the bmpsuite folder is missing: " << kSuite;
  std::set<std::string> Listed, OnDisk;
  for (const BMP_SUITE_ROW &Row : SuiteTable()) {
    // insert reports false in second when the name is already there; a set alone would hide the
    // duplicate.
    EXPECT_TRUE(Listed.insert(Row.File).second) << "listed twice: " << Row.File;
    EXPECT_TRUE(Row.Outcome == "pixels" || Row.Outcome == "refused" || Row.Outcome == "embedded") << Row.File;
    // A questionable or bad file read by a tool at test time has a reference
    // no package update can change beside it (a sibling or a transform gives
    // the tools an ordinary file).
    const bool Odd = Row.File[0] != 'g' && Row.Source == "-";
    const bool Live = std::any_of(Row.References.begin(), Row.References.end(), IsLiveReference);
    // True when at least one reference is not a live tool. For an empty list any_of is false and
    // all_of is true, so Live and Kept are both false and a row without references passes the
    // check below.
    const bool Kept = !std::all_of(Row.References.begin(), Row.References.end(), IsLiveReference);
    // Reads as "odd and live implies kept": an odd file whose references are all live tools fails,
    // and one further reference that is not live is enough to pass.
    EXPECT_TRUE(!Odd || !Live || Kept) << Row.File << " has no reference but tools run at test time";
  }
  for (const char *Folder : {"g", "q", "b"}) {
    for (const auto &Entry : fs::directory_iterator(kSuite / Folder)) {
      // Names are put together with the folder and a slash, the form the table uses, so that the
      // sets can be compared as plain strings.
      OnDisk.insert(std::string(Folder) + "/" + Entry.path().filename().string());
    }
  }
  EXPECT_EQ(Listed, OnDisk);
}

// Carries the table row as its parameter. The instantiation below adds the prefix "Files/", which
// keeps these tests apart from the plain TEST of the same suite name above.
class BmpReaderSuite : public ::testing::TestWithParam<BMP_SUITE_ROW> {};

// Each row takes one of three ways: a refusal is checked by its message, an embedded picture by
// its position and size, and anything else by comparing pixels with each reference the row names.
TEST_P(BmpReaderSuite, AsTheTableSays) {
  const BMP_SUITE_ROW &Row = GetParam();
  const std::vector<UINT8> Bytes = ReadFile(kSuite / Row.File);
  // A file that is missing reads as no bytes. Stopping here reports that directly, instead of as
  // the reader's answer to an empty file.
  ASSERT_FALSE(Bytes.empty()) << Row.File;
  READ_RESULT Ours = Read(Bytes);
  if (Row.Outcome == "refused") {
    // For a refused row, Note is the part of the message that must appear, so a refusal for some
    // other reason fails.
    EXPECT_NE(Ours.Error.find(Row.Note), std::string::npos) << "the reader says: " << Ours.Error;
    // The reader's message has to be a single line.
    EXPECT_EQ(Ours.Error.find('\n'), std::string::npos);
    return;
  }
  ASSERT_EQ(Ours.Error, "");
  if (Row.Outcome == "embedded") {
    // The payload is what biSizeImage says lies at bfOffBits.
    BMP_LAYOUT Layout;
    // The headers are parsed again on their own, to have the expected offset and size without
    // taking them from the result under test.
    ASSERT_EQ(BmpReadHeaders(Bytes.data(), Bytes.size(), &Layout), "");
    EXPECT_TRUE(Ours.Embedded.Present);
    EXPECT_EQ(Ours.Embedded.Offset, Layout.PixelOffset);
    EXPECT_EQ(Ours.Embedded.Size, Layout.ImageSize);
    return;
  }
  EXPECT_FALSE(Ours.Embedded.Present);
  // ExpectSamePixels walks Rgba to its end and indexes the reference with the same number, so the
  // length has to be right before any comparison.
  ASSERT_EQ(Ours.Picture.Rgba.size(), (UINTN)Ours.Picture.Width * Ours.Picture.Height * 4);
  // Source has three forms. With a slash, such as "g/pal8.bmp", it names another suite file for
  // the tools to decode in place of this one. Without a slash it is a transform to apply to this
  // file, and "-" stands for neither. The reader under test is given Row.File in each case.
  const fs::path Source = Row.Source.find('/') != std::string::npos ? kSuite / Row.Source : kSuite / Row.File;
  const std::string Transform = Row.Source.find('/') != std::string::npos ? "-" : Row.Source;
  for (const std::string &Tool : Row.References) {
    REFERENCE Theirs;
    // A tool that cannot run fails the test instead of being skipped, so no comparison drops out
    // silently.
    ASSERT_TRUE(Reference(Tool, Source, Transform, &Theirs));
    // The precision comes from the masks of the file under test, not from the sibling that the
    // tool may have decoded.
    ExpectSamePixels(Ours.Picture, Theirs, ComparedBits(Bytes, Tool), Row.Tolerance, Tool);
  }
}

// GoogleTest calls SuiteTable while it registers the tests, before any of them runs, and makes one
// test per row. A failure therefore names its file, and one file can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Files, BmpReaderSuite, ::testing::ValuesIn(SuiteTable()),
                         [](const ::testing::TestParamInfo<BMP_SUITE_ROW> &Info) {
                           // GoogleTest takes only letters, digits and underscores in a test name,
                           // so a path with a slash and a dot has to be turned into one.
                           return BmpSuiteTestName(Info.param);
                         });

// Hand-built files: the bytes as the format lays them out, the pixels as
// they must come out (0xRRGGBBAA, top row first) or a part of the refusal.

const UINT32 A = 0x102030, B = 0x405060, C = 0x708090, D = 0xA0B0C0;  // colour-map entries 0 to 3
// Not zero, and not found in any expected colour, so padding taken for pixel data shows up as a
// wrong pixel or a wrong map index.
const UINT8  P = 0xEE;                                               // row padding: not a pixel

// Shifts the colour up and puts full alpha in the low byte: 0x102030 becomes 0x102030FF. An index
// past the colour map is written as 0 in the fixtures, which comes out as opaque black,
// 0x000000FF.
UINT32 Opaque(UINT32 Rgb) { return Rgb << 8 | 0xFF; }
std::vector<UINT32> Opaque(std::initializer_list<UINT32> Colors) {
  std::vector<UINT32> Pixels;
  for (UINT32 Color : Colors) {
    Pixels.push_back(Opaque(Color));
  }
  return Pixels;
}

// One hand-built file with one of three expectations. A Refusal that is not empty is checked
// before all else, then Embedded.Present, and only after both do the size and Pixels count.
// Pixels, Refused and Embedded fill the members by position, so a change of their order here must
// be made there too.
typedef struct {
  std::string          Name;
  std::vector<UINT8>   File;
  // Left at 0 for refused and embedded files, where the test does not look at them.
  UINT32               Width, Height;
  std::vector<UINT32>  Pixels;    // 0xRRGGBBAA, top row first
  std::string          Refusal;   // a part of the line, for a refused file
  DECODE_EMBEDDED      Embedded;  // for an embedded JPEG or PNG
} FIXTURE;

// Names in test output instead of the bytes.
void PrintTo(const FIXTURE &Fixture, std::ostream *Stream) { *Stream << Fixture.Name; }

FIXTURE Pixels(const std::string &Name, const std::vector<UINT8> &File, UINT32 Width, UINT32 Height,
               const std::vector<UINT32> &Expected) {
  return {Name, File, Width, Height, Expected, "", {}};
}
// Refusal must not be empty, since the test recognises a refused file by that.
FIXTURE Refused(const std::string &Name, const std::vector<UINT8> &File, const std::string &Refusal) {
  return {Name, File, 0, 0, {}, Refusal, {}};
}
// Offset counts from the start of the file, so a payload right after the 14-byte file header and a
// 40-byte information header lies at 54.
FIXTURE Embedded(const std::string &Name, const std::vector<UINT8> &File, UINTN Offset, UINTN Size) {
  return {Name, File, 0, 0, {}, "", {TRUE, Offset, Size}};
}

// Narrow fields are expected scaled to the full 8 bits, not merely shifted. In BitFieldsNarrow the
// pixel 0x2B under the masks 0x1, 0xE and 0x30 holds red 1 of 1, green 5 of 7 and blue 2 of 3,
// which gives 0xFF, 0xB6 (182) and 0xAA (170).
std::vector<FIXTURE> Fixtures() {
  // Colours are stored blue first and rows bottom up. The run fills the bottom row with A, A. The
  // literals are B, C and D, but the picture is 2 wide, so D falls past the row and must be
  // dropped: the result is B, C over A, A. Nine literal bytes are an odd number, hence the extra 0
  // before the end marker.
  const std::vector<UINT8> Rle24 = {2, 0x30, 0x20, 0x10, 0, 0, 0, 3, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70,
                                    0xC0, 0xB0, 0xA0, 0, 0, 1};  // a run, end of line, 3 literals (padded), the end
  // The base for the damaged copies below. Two pixels take 6 bytes, padded to 8, so two rows make
  // 16 bytes and the whole file 14 + 40 + 16 = 70.
  const std::vector<UINT8> Rgb24 = BmpFileOf(BmpInfoHeader(40, 2, 2, 24), {}, std::vector<UINT8>(16, 0x55));
  std::vector<UINT8> NotBm = Rgb24, OffBitsInHeader = Rgb24, OffBitsPastEnd = Rgb24, CutShort = Rgb24;
  NotBm[1] = 'A';
  // Byte 10 is the low byte of bfOffBits, normally 54 here. The higher bytes are 0, so changing
  // this one sets the whole value.
  OffBitsInHeader[10] = 20;
  // One more than the file's 70 bytes.
  OffBitsPastEnd[10] = 71;
  // Six bytes less leaves 10 after the headers. Taking just the 2 bytes of padding would not do,
  // as the last row may lack its padding: 8 + 6 = 14 bytes are enough.
  CutShort.resize(CutShort.size() - 6);
  std::vector<UINT8> EndsInHeader = BmpFileOf(BmpInfoHeader(108, 1, 1, 24), {}, {1, 2, 3, P});
  // The header would run to byte 14 + 108 = 122. The cut at 64 leaves its first 40 bytes whole and
  // ends in the part that only longer headers have.
  EndsInHeader.resize(64);
  // Rle8Escapes, bottom row first: the run 3, 1 gives B B B, and 0, 0 ends the row with its last
  // pixel left at entry 0, A. The literals 2, 3, 1 give C D B and are padded with a 0. The delta
  // 0, 2, 0, 1 moves up one row and stays in column 3, where the run 1, 3 writes D. Read from the
  // top, that is A A A D, C D B A, B B B A.
  return {
      // Every information header.
      Pixels("CoreHeader12", BmpFileOf(BmpCoreHeader(2, 2, 8), BmpColorEntries({A, B}, 3), {1, 0, P, P, 0, 1, P, P}), 2, 2,
             Opaque({A, B, B, A})),
      Pixels("Os2Header16ShortMap", BmpFileOf(BmpInfoHeader(16, 3, 1, 4), BmpColorEntries({A, B}), {0x01, 0x20, P, P}), 3, 1,
             Opaque({A, B, 0})),
      Pixels("Os2Header64Rle24", BmpFileOf(BmpInfoHeader(64, 2, 2, 24, 4), {}, Rle24), 2, 2, Opaque({B, C, A, A})),
      Pixels("Os2Rle24After40ByteHeader", BmpFileOf(BmpInfoHeader(40, 2, 2, 24, 4), {}, Rle24), 2, 2, Opaque({B, C, A, A})),
      Pixels("V2Header52MasksNoAlpha",
             BmpFileOf(BmpInfoHeader(52, 2, 1, 32, 3, 0, 0, {0xFF, 0xFF00, 0xFF0000}), {}, BmpLe({0xAA302010, 0x00605040}, 4)), 2,
             1, Opaque({0x102030, 0x405060})),
      Pixels("V3Header56Alpha", BmpFileOf(BmpInfoHeader(56, 1, 1, 16, 3, 0, 0, {0xF00, 0xF0, 0xF, 0xF000}), {}, {0x4A, 0x8F, P, P}),
             1, 1, {0xFF44AA88}),
      Pixels("V4Header108OneBitAlpha",
             BmpFileOf(BmpInfoHeader(108, 2, 1, 16, 3, 0, 0, {0x7C00, 0x3E0, 0x1F, 0x8000}), {}, BmpLe({0xFC10, 0x03E0}, 2)), 2, 1,
             {0xFF0084FF, 0x00FF0000}),
      Pixels("V5Header124BiRgbKeepsNoAlpha",
             BmpFileOf(BmpInfoHeader(124, 1, 1, 32, 0, 0, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), {}, {0x30, 0x20, 0x10, 0x04}),
             1, 1, Opaque({0x102030})),
      Pixels("AlphaBitFieldsAfter40ByteHeader",
             BmpFileOf(BmpInfoHeader(40, 1, 1, 32, 6), BmpLe({0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 4), BmpLe({0x11223344}, 4)), 1, 1,
             {0x11223344}),
      // Depths, bit fields and row order.
      Pixels("Bit1OddWidth", BmpFileOf(BmpInfoHeader(40, 10, 1, 1), BmpColorEntries({A, B}), {0xA5, 0xC0, P, P}), 10, 1,
             Opaque({B, A, B, A, A, B, A, B, B, B})),
      Pixels("Bit2", BmpFileOf(BmpInfoHeader(40, 5, 1, 2), BmpColorEntries({A, B, C, D}), {0x1B, 0x80, P, P}), 5, 1, Opaque({A, B, C, D, C})),
      Pixels("Bit4TopDown", BmpFileOf(BmpInfoHeader(40, 3, -2, 4), BmpColorEntries({A, B, C}), {0x01, 0x20, P, P, 0x21, 0x00, P, P}), 3, 2,
             Opaque({A, B, C, C, B, A})),
      // 1768 / 8192 of linear light is sRGB 128; 9000 is past 1.0, 0xFFFF below 0.
      Pixels("Bit64LinearLight",
             BmpFileOf(BmpInfoHeader(40, 3, 1, 64), {}, BmpLe({0, 1768, 8192, 8192, 0xFFFF, 9000, 0, 4096, 8192, 0, 0, 0}, 2)), 3, 1,
             {0xFF8000FF, 0x00FF0080, 0x0000FF00}),
      Pixels("BitFields10Bits", BmpFileOf(BmpInfoHeader(40, 1, 1, 32, 3), BmpLe({0x3FF00000, 0xFFC00, 0x3FF}, 4),
                                       BmpLe({0x3FF00000 | 0x200 << 10 | 0x001}, 4)),
             1, 1, {0xFF8000FF}),
      Pixels("BitFieldsNarrow", BmpFileOf(BmpInfoHeader(40, 1, 1, 16, 3), BmpLe({0x1, 0xE, 0x30}, 4), {0x2B, 0x00, P, P}), 1, 1,
             {0xFFB6AAFF}),
      Refused("MaskWithGaps", BmpFileOf(BmpInfoHeader(40, 1, 1, 16, 3), BmpLe({0x0F0F, 0xF0, 0}, 4), {0, 0, P, P}),
              "0x00000F0F has gaps"),
      // RLE: escapes, pixels left out (colour-map entry 0), rows that end.
      Pixels("Rle8Escapes",
             BmpFileOf(BmpInfoHeader(40, 4, 3, 8, 1), BmpColorEntries({A, B, C, D}),
                    {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 2, 0, 1, 1, 3, 0, 1}),
             4, 3, Opaque({A, A, A, D, C, D, B, A, B, B, B, A})),
      // Rows decoded each from where it starts: a delta that lands inside a later row, one that skips a row.
      Pixels("Rle8DeltasAcrossRows",
             BmpFileOf(BmpInfoHeader(40, 4, 5, 8, 1), BmpColorEntries({A, B, C, D}),
                       {2, 1, 0, 2, 1, 1, 2, 2, 0, 0, 0, 2, 2, 2, 1, 3, 0, 1}),
             4, 5, Opaque({A, A, D, A, A, A, A, A, A, A, A, A, A, A, A, C, B, B, A, A})),
      Pixels("Rle8RunStopsAtRowEnd", BmpFileOf(BmpInfoHeader(40, 2, 2, 8, 1), BmpColorEntries({A, B, C}), {5, 1, 0, 0, 2, 2}), 2, 2,
             Opaque({C, C, B, B})),
      Pixels("Rle8TopDown", BmpFileOf(BmpInfoHeader(40, 2, -2, 8, 1), BmpColorEntries({A, B, C}), {2, 1, 0, 0, 2, 2, 0, 1}), 2, 2,
             Opaque({B, B, C, C})),
      Pixels("Rle8CutShort", BmpFileOf(BmpInfoHeader(40, 3, 2, 8, 1), BmpColorEntries({A, B}), {2, 1, 0}), 3, 2, Opaque({A, A, A, B, B, A})),
      Pixels("Rle8DeltaPastPicture", BmpFileOf(BmpInfoHeader(40, 2, 1, 8, 1), BmpColorEntries({A, B}), {0, 2, 5, 5, 2, 1}), 2, 1,
             Opaque({A, A})),
      Pixels("Rle4RunsAndOddLiteral",
             BmpFileOf(BmpInfoHeader(40, 5, 2, 4, 2), BmpColorEntries({A, B, C, D}), {5, 0x12, 0, 0, 0, 5, 0x12, 0x30, 0x20, 0, 0, 1}), 5, 2,
             Opaque({B, C, D, A, C, B, C, B, C, B})),
      // Colour maps and where the pixels are.
      Pixels("MapLongerThanDepth", BmpFileOf(BmpInfoHeader(40, 2, 1, 1, 0, 4), BmpColorEntries({A, B, C, D}), {0x40, P, P, P}), 2, 1,
             Opaque({A, B})),
      Pixels("IndexPastClrUsedInTheMap", BmpFileOf(BmpInfoHeader(40, 2, 1, 1, 0, 1), BmpColorEntries({A, B}), {0x40, P, P, P}), 2, 1,
             Opaque({A, B})),
      Pixels("MapEndsAtOffBits", BmpFileOf(BmpInfoHeader(40, 3, 1, 8), BmpColorEntries({A, B}), {0, 1, 2, P}), 3, 1, Opaque({A, B, 0})),
      Pixels("GapAndTrailingBytes", BmpFileOf(BmpInfoHeader(40, 1, 1, 24), std::vector<UINT8>(7, P), {0x30, 0x20, 0x10, P}, {1, 2}),
             1, 1, Opaque({A})),
      Pixels("LastRowWithoutPadding", BmpFileOf(BmpInfoHeader(40, 1, 2, 24), {}, {0x30, 0x20, 0x10, P, 0x60, 0x50, 0x40}), 1, 2,
             Opaque({B, A})),
      // Refusals.
      Refused("NotBm", NotBm, "does not start with \"BM\""),
      Refused("HeaderSize200", BmpFileOf(BmpInfoHeader(200, 1, 1, 24), {}, {1, 2, 3, P}), "200 bytes, not a size"),
      Refused("EndsInHeader", EndsInHeader, "ends inside its 108-byte information header"),
      Refused("ZeroWidth", BmpFileOf(BmpInfoHeader(40, 0, 1, 24), {}, {}), "biWidth is 0"),
      Refused("ZeroHeight", BmpFileOf(BmpInfoHeader(40, 1, 0, 24), {}, {}), "biHeight is 0"),
      Refused("LowestHeight", BmpFileOf(BmpInfoHeader(40, 1, INT32_MIN, 24), {}, {}), "biHeight is -2147483648"),
      Refused("CoreZeroWidth", BmpFileOf(BmpCoreHeader(0, 1, 24), {}, {1, 2, 3, P}), "a size of 0x1"),
      Refused("Depth3", BmpFileOf(BmpInfoHeader(40, 1, 1, 3), {}, {0, P, P, P}), "biBitCount is 3"),
      Refused("Rle8At4Bits", BmpFileOf(BmpInfoHeader(40, 1, 1, 4, 1), {}, {0, 1}), "RLE8 pixels are 8 bits"),
      Refused("BitFields24", BmpFileOf(BmpInfoHeader(40, 1, 1, 24, 3), BmpLe({0xFF, 0xFF00, 0xFF0000}, 4), {1, 2, 3, P}),
              "bit-field pixels are 16 or 32 bits"),
      Refused("Rle24At8Bits", BmpFileOf(BmpInfoHeader(64, 1, 1, 8, 4), {}, {0, 1}), "RLE24 pixels are 24 bits"),
      Refused("Huffman", BmpFileOf(BmpInfoHeader(40, 8, 1, 1, 3), BmpColorEntries({A, B}), {0, 0, 0, 0}), "Huffman"),
      Refused("Compression11", BmpFileOf(BmpInfoHeader(40, 1, 1, 32, 11), {}, {1, 2, 3, 4}), "biCompression is 11"),
      Refused("OffBitsInHeader", OffBitsInHeader, "inside the headers, which end at byte 54"),
      Refused("OffBitsInMasks", BmpFileOf(BmpInfoHeader(40, 1, 1, 16, 3), BmpLe({0xF800, 0x7E0, 0x1F}, 4), {0, 0, P, P}, {}, 54),
              "inside the headers, which end at byte 66"),
      Refused("OffBitsPastEnd", OffBitsPastEnd, "past the end of the 70-byte file"),
      Refused("EndsInMasks", BmpFileOf(BmpInfoHeader(40, 1, 1, 16, 3), BmpLe({0xF800}, 4), {}), "ends inside its colour masks"),
      Refused("CutShort", CutShort, "need 14 bytes after bfOffBits 54, the file has 10"),
      Refused("OverTheSizeLimit", BmpFileOf(BmpInfoHeader(40, 65536, 65536, 8, 1), BmpColorEntries({A}), {0, 1}), "65536x65536"),
      Refused("RowPast32Bits", BmpFileOf(BmpInfoHeader(40, 1 << 28, 1, 64), {}, {}), "more bits than 32-bit sizes hold"),
      // A JPEG or PNG inside: where it lies, biSizeImage bytes or all the rest.
      Embedded("Jpeg", BmpFileOf(BmpInfoHeader(40, 2, 2, 0, 4, 0, 4), {}, {0xFF, 0xD8, 0xFF, 0xD9}, {0, 0}), 54, 4),
      Embedded("JpegAt24Bits", BmpFileOf(BmpInfoHeader(40, 2, 2, 24, 4, 0, 4), {}, {0xFF, 0xD8, 0xFF, 0xD9}), 54, 4),
      Embedded("PngWithoutSize", BmpFileOf(BmpInfoHeader(40, 2, 2, 0, 5), {}, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}), 54, 8),
  };
}

class BmpReaderFixture : public ::testing::TestWithParam<FIXTURE> {};

TEST_P(BmpReaderFixture, ReadsAsWrittenDown) {
  const FIXTURE &Fixture = GetParam();
  READ_RESULT Ours = Read(Fixture.File);
  // Refused files are settled by a part of the message alone; whatever the picture holds is not
  // looked at.
  if (!Fixture.Refusal.empty()) {
    EXPECT_NE(Ours.Error.find(Fixture.Refusal), std::string::npos) << "the reader says: " << Ours.Error;
    return;
  }
  ASSERT_EQ(Ours.Error, "");
  // Checked for ordinary pictures too, so a reader that wrongly reports a payload fails here.
  EXPECT_EQ(Ours.Embedded.Present, Fixture.Embedded.Present);
  if (Fixture.Embedded.Present) {
    EXPECT_EQ(Ours.Embedded.Offset, Fixture.Embedded.Offset);
    EXPECT_EQ(Ours.Embedded.Size, Fixture.Embedded.Size);
    return;
  }
  ASSERT_EQ(Ours.Picture.Width, Fixture.Width);
  ASSERT_EQ(Ours.Picture.Height, Fixture.Height);
  std::vector<UINT32> Pixels;
  for (UINTN Index = 0; Index < Ours.Picture.Rgba.size(); Index += 4) {
    const UINT8 *Rgba = &Ours.Picture.Rgba[Index];
    // Packs the bytes as the fixtures write them: 0xFF, 0x80, 0x00, 0xFF becomes 0xFF8000FF. Red
    // is cast before the shift because as an int a value of 0x80 or more would reach the sign bit.
    Pixels.push_back((UINT32)Rgba[0] << 24 | Rgba[1] << 16 | Rgba[2] << 8 | Rgba[3]);
  }
  // Comparing whole vectors also catches a picture with too many or too few pixels.
  EXPECT_EQ(Pixels, Fixture.Pixels);
}

// The fixture's Name becomes part of the test name, so each must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, BmpReaderFixture, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<FIXTURE> &Info) { return Info.param.Name; });

// What the firmware's routine shows: its pixels, or nothing for a refusal.
BOOLEAN Translate(const std::vector<UINT8> &Bytes, DECODED_PICTURE *Picture) {
  // On a refusal Picture stays as it was and FALSE comes back, so callers may use it only after
  // TRUE.
  const TRANSLATED Shown = TranslatedOnHost(Bytes, {.Public = TRUE});
  if (Shown.Status == EFI_SUCCESS) {
    Picture->Width  = (UINT32)Shown.Width;
    Picture->Height = (UINT32)Shown.Height;
    Picture->Rgba.clear();
    for (const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel : Shown.Blt) {
      // Alpha is set to 255 and the pixel's Reserved byte is left out, because the reader is
      // expected to give opaque pixels for every file the routine accepts.
      Picture->Rgba.insert(Picture->Rgba.end(), {Pixel.Red, Pixel.Green, Pixel.Blue, 255});
    }
  }
  return Shown.Status == EFI_SUCCESS;
}

// Random bitmaps of every depth the routine takes, odd widths and colour
// maps of random bytes among them, with the BMP Suite's files and the
// translation fuzzer's corpus: whatever the routine accepts, the reader reads
// with the same pixels, opaque.
TEST(BmpReaderAgreesWithTheRoutine, OnEveryFileItAccepts) {
  std::vector<std::vector<UINT8>> Files;
  // A fixed start that goes up with each call, so every colour map and row has a seed of its own
  // and a failing run can be repeated.
  UINT32 Seed = 12;
  for (UINT16 BitCount : kBmpAcceptedDepths) {
    for (UINT32 Width = 1; Width <= 37; Width += 3) {
      // Widths run 1, 4, 7 up to 37, and the height follows from them: 2, 1, 4, 3 and then over
      // again. Together they cover rows that end inside a byte and rows with different amounts of
      // padding.
      TEST_BMP Bmp = {.Width = Width, .Height = 1 + Width % 4, .BitCount = BitCount};
      // A full map of 4-byte entries: 8 bytes at 1 bit, 1024 at 8 bits, and none at greater
      // depths.
      Bmp.ColorMap = RandomBytes(BitCount <= 8 ? 4u << BitCount : 0, Seed++);
      for (UINT32 Row = 0; Row < Bmp.Height; Row++) {
        // The bytes that hold pixels, rounded up: 37 pixels of 4 bits are 148 bits, so 19 bytes.
        Bmp.Rows.push_back(RandomBytes((Width * BitCount + 7) / 8, Seed++));
      }
      Files.push_back(BuildBmp(Bmp));
    }
  }
  for (const fs::path &Folder : {kSuite / "g", kSuite / "q", kSuite / "b"}) {
    for (const auto &Entry : fs::directory_iterator(Folder)) {
      Files.push_back(ReadFile(Entry.path()));
    }
  }
  // A corpus input is four control bytes, then the file.
  for (const auto &Entry : fs::directory_iterator(ORVANE_FUZZ_CORPUS_DIR)) {
    std::vector<UINT8> Input = ReadFile(Entry.path());
    // An input of four bytes or fewer contains no file, and the check also keeps begin() + 4
    // inside the vector.
    if (Input.size() > 4) {
      Files.emplace_back(Input.begin() + 4, Input.end());
    }
  }
  UINTN Accepted = 0;
  // The index in a failure message counts the generated bitmaps first, then the suite folders,
  // then the corpus. Directory order is unspecified, so beyond the generated ones a number need
  // not mean the same file on another machine.
  for (UINTN Index = 0; Index < Files.size(); Index++) {
    DECODED_PICTURE Shown;
    // Agreement is asked in one direction only: the reader may well read files that the routine
    // refuses.
    if (!Translate(Files[Index], &Shown)) {
      continue;
    }
    Accepted++;
    READ_RESULT Ours = Read(Files[Index]);
    ASSERT_EQ(Ours.Error, "") << "file " << Index;
    EXPECT_EQ(Ours.Picture.Width, Shown.Width) << "file " << Index;
    EXPECT_EQ(Ours.Picture.Height, Shown.Height) << "file " << Index;
    // Compared inside EXPECT_TRUE so that a failure prints the file's number and not two long byte
    // vectors.
    EXPECT_TRUE(Ours.Picture.Rgba == Shown.Rgba) << "file " << Index;
  }
  // Without a minimum, a routine that refused everything would skip each file above and the test
  // would pass having compared nothing.
  EXPECT_GE(Accepted, 100u);
}

}  // namespace
