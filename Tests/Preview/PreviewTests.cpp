// orvane-preview: the words of its first line (from the routine's own
// report), and the tool itself run as a user runs it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "BmpBuilder.h"
#include "HostFirmware.h"
#include "PreviewReason.h"
#include "Translated.h"

namespace {

TEST(PreviewStatusName, AsFirmwarePrintsIt) {
  const struct {
    EFI_STATUS  Status;
    const char *Name;
  } Cases[] = {
      {EFI_SUCCESS, "Success"},
      {EFI_INVALID_PARAMETER, "Invalid Parameter"},
      {EFI_UNSUPPORTED, "Unsupported"},
      {EFI_BUFFER_TOO_SMALL, "Buffer Too Small"},
      {EFI_OUT_OF_RESOURCES, "Out of Resources"},
      {EFI_WARN_BUFFER_TOO_SMALL, "Warning Buffer Too Small"},
      {ENCODE_ERROR(29), "0000001D"},  // no name: the low 32 bits in hexadecimal
      {0xABCDEF12ull, "ABCDEF12"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(PreviewStatusName(Case.Status), Case.Name);
  }
}

// Every check has its own reason: a check added to the routine without one fails here.
TEST(PreviewReason, OnePerCheck) {
  std::set<std::string> Seen;
  for (int Check = BmpCheckPassed; Check < BmpCheckCount; Check++) {
    BMP_TRANSLATION_REPORT Report = {};
    Report.Check = (BMP_CHECK)Check;
    const std::string Reason = PreviewReason(Report);
    EXPECT_EQ(Reason.find("check "), std::string::npos) << Reason;
    EXPECT_TRUE(Seen.insert(Reason).second) << "reason shared by check " << Check << ": " << Reason;
  }
}

std::vector<UINT8> Good3x2() {
  return BuildBmp({.Width = 3, .Height = 2,
                   .Rows = {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
                            {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90}}});
}

// The picture of Good3x2 as R, G, B, top row first.
const std::vector<UINT8> kGood3x2Rgb = {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70,
                                        0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07};

std::vector<UINT8> Header124() {
  std::vector<UINT8> File = Good3x2();
  PutLe32(File, 14, 124);
  return File;
}

// A JPEG's first bytes, padded past the length of a bitmap header.
std::vector<UINT8> Jpeg() {
  std::vector<UINT8> File = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
  File.resize(64, 0);
  return File;
}

std::vector<UINT8> Truncated(std::vector<UINT8> File, UINTN Cut) {
  File.resize(File.size() - Cut);
  return File;
}

typedef struct {
  const char             *Name;
  std::vector<UINT8>      File;
  const char             *Line;     // the first line, or how it starts
  std::vector<const char *> Words;  // the reason must contain each of these
  int                     Exit;
} LINE_CASE;

std::vector<LINE_CASE> LineCases() {
  const std::vector<UINT8> Row(9, 0x44);
  return {
      {"Good", Good3x2(), "Success 3x2", {}, 0},
      {"Empty", {}, "Unsupported: ", {"0 bytes", "54-byte"}, 3},
      {"Png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "Unsupported: ", {"8 bytes"}, 3},
      {"Jpeg", Jpeg(), "Unsupported: ", {"0xFF 0xD8", "a JPEG picture", "BMP3:"}, 3},
      {"NotBm", BuildBmp({.Rows = {Row}, .Signature = {'B', 'N'}}), "Unsupported: ",
       {"0x42 0x4E", "BM", "not a Windows bitmap"}, 3},
      {"Header124", Header124(), "Unsupported: the information header is 124 bytes", {"40", "BMP3:", "GIMP",
       "colour space", "orvane-prepare"}, 3},
      // An OS/2 1.x header: the compression is read from bytes that are not one; the header is the cause.
      {"CoreHeader", BuildBmp({.Compression = 0x3300, .InfoHeaderSize = 12, .Rows = {Row}}), "Unsupported: ",
       {"biCompression 13056", "information header is 12 bytes", "BITMAPCOREHEADER"}, 3},
      {"Header108", BuildBmp({.InfoHeaderSize = 108, .Rows = {Row}}), "Unsupported: ", {"108 bytes", "40"}, 3},
      {"Rle8", BuildBmp({.BitCount = 8, .Compression = 1, .ColorMap = TestColorMap(256), .Rows = {{0}}}),
       "Unsupported: ", {"biCompression 1", "BI_RLE8", "BMP3:"}, 3},
      {"Bitfields", BuildBmp({.BitCount = 32, .Compression = 3, .Rows = {{1, 2, 3, 4}}}), "Unsupported: ",
       {"biCompression 3", "BI_BITFIELDS"}, 3},
      {"TopDown", BuildBmp({.Width = 3, .Height = (UINT32)-2, .Rows = {Row, Row}}), "Unsupported: ",
       {"biHeight is -2", "top-down", "BMP3:"}, 3},
      {"Depth16", BuildBmp({.Width = 3, .Height = 2, .BitCount = 16, .Rows = {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}}),
       "Unsupported: ", {"biBitCount is 16", "24", "BMP3:"}, 3},
      {"ShortColourMap", BuildBmp({.BitCount = 8, .ClrUsed = 16, .ColorMap = TestColorMap(16), .Rows = {{0}}}),
       "Unsupported: ", {"an 8-bit", "256 entries", "1024 bytes", "bfOffBits 118", "64 bytes", "biClrUsed 16"}, 3},
      {"Trailing", BuildBmp({.Rows = {{1, 2, 3}}, .Trailing = {0, 0}}), "Unsupported: ",
       {"4 bytes of pixel data", "6 bytes", "after the pixel data"}, 3},
      // A depth of 0 is refused only after its 4 GiB buffer is allocated; the tool must not touch it.
      {"Depth0Huge", BuildBmp({.Width = 0x7FFF, .Height = 0x7FFF, .BitCount = 0}), "Unsupported: ",
       {"biBitCount is 0"}, 3},
      {"Truncated", Truncated(Good3x2(), 2), "Unsupported: ", {"bfSize", "78 bytes", "76 bytes", "cut short"}, 3},
  };
}

void ExpectLine(const std::string &Line, const LINE_CASE &Case) {
  if (Case.Exit == 0) {
    EXPECT_EQ(Line, Case.Line);
  } else {
    EXPECT_EQ(Line.rfind(Case.Line, 0), 0u) << Line;
  }
  for (const char *Word : Case.Words) {
    EXPECT_NE(Line.find(Word), std::string::npos) << "no \"" << Word << "\" in: " << Line;
  }
}

TEST(PreviewFirstLine, FromTheRoutinesReport) {
  for (const LINE_CASE &Case : LineCases()) {
    SCOPED_TRACE(Case.Name);
    HOST_FIRMWARE Firmware;
    HostFirmwareInstall(&Firmware);
    Firmware.Pool.SkipFill = TRUE;
    const TRANSLATED Ours = Translated(Case.File);
    ExpectLine(PreviewFirstLine(Ours.Status, Ours.Report, Ours.Width, Ours.Height, {"in.bmp", ""}), Case);
    HostFirmwareUninstall(&Firmware);
  }
}

// The advice about orvane-prepare ends the line of a file the routine does not
// support, and only that: its command, or that it does not read the file
// either, with its line. orvane-prepare's own suite checks that the advice holds.
TEST(PreviewFirstLine, AdviceAboutOrvanePrepare) {
  BMP_TRANSLATION_REPORT Report = {};
  Report.Check = BmpCheckCompression;
  const std::string Reason = PreviewReason(Report);
  const struct {
    EFI_STATUS      Status;
    PREVIEW_PREPARE Prepare;
    std::string     Line;
  } Cases[] = {
      {EFI_UNSUPPORTED, {"logo.bmp", ""},
       "Unsupported: " + Reason + "; or convert it with `orvane-prepare logo.bmp out.bmp`"},
      {EFI_UNSUPPORTED, {"logo.bmp", "cannot decode it as BMP (biWidth is -1)"},
       "Unsupported: " + Reason + "; orvane-prepare does not read it either: cannot decode it as BMP (biWidth is -1)"},
      {EFI_OUT_OF_RESOURCES, {"logo.bmp", ""}, "Out of Resources: " + PreviewReason({.Check = BmpCheckOutOfResources})},
      {EFI_SUCCESS, {"logo.bmp", ""}, "Success 3x2"},
  };
  for (const auto &Case : Cases) {
    Report.Check = Case.Status == EFI_OUT_OF_RESOURCES ? BmpCheckOutOfResources : BmpCheckCompression;
    EXPECT_EQ(PreviewFirstLine(Case.Status, Report, 3, 2, Case.Prepare), Case.Line);
  }
}

// The tool run in a scratch folder of its own.
class PreviewTool : public testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/orvane-preview-test.XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Folder = Template;
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + Folder + "'").c_str()), 0); }

  std::string Write(const char *Name, const std::vector<UINT8> &Bytes) {
    const std::string Path = Folder + "/" + Name;
    std::ofstream(Path, std::ios::binary).write((const char *)Bytes.data(), Bytes.size());
    return Path;
  }

  static std::string ReadText(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }

  // Runs orvane-preview with Arguments; returns its exit status, fills Out and Err.
  int Run(const std::string &Arguments, std::string *Out, std::string *Err) {
    return RunShell(std::string("'") + ORVANE_PREVIEW + "' " + Arguments, Out, Err);
  }

  // Runs the shell command Command (orvane-preview in it); as Run.
  int RunShell(const std::string &Command, std::string *Out, std::string *Err) {
    const std::string Redirected = "(" + Command + ") >'" + Folder + "/out.txt' 2>'" + Folder + "/err.txt'";
    const int WaitStatus = std::system(Redirected.c_str());
    *Out = ReadText(Folder + "/out.txt");
    *Err = ReadText(Folder + "/err.txt");
    return WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
  }

  std::string Folder;
};

TEST_F(PreviewTool, FirstLineAndExitStatus) {
  for (const LINE_CASE &Case : LineCases()) {
    SCOPED_TRACE(Case.Name);
    std::string Out, Err;
    EXPECT_EQ(Run("'" + Write("in.bmp", Case.File) + "'", &Out, &Err), Case.Exit);
    ASSERT_FALSE(Out.empty());
    EXPECT_EQ(Out.back(), '\n');
    EXPECT_EQ(Out.find('\n'), Out.size() - 1) << "one line only";
    ExpectLine(Out.substr(0, Out.size() - 1), Case);
    EXPECT_EQ(Err, "");
  }
}

TEST_F(PreviewTool, ToolFailures) {
  const std::string Good = Write("good.bmp", Good3x2());
  const std::string Full = Folder + "/full.ppm";  // every write fails: no space left
  ASSERT_EQ(symlink("/dev/full", Full.c_str()), 0);
  const struct {
    const char *Name;
    std::string Arguments;
    std::string Error;  // what stderr must say
  } Cases[] = {
      {"NoArguments", "", "usage: orvane-preview"},
      {"Missing", "'" + Folder + "/none.bmp'", "cannot read " + Folder + "/none.bmp: No such file or directory"},
      {"Folder", "'" + Folder + "'", "cannot read"},
      {"UnknownOutput", "'" + Good + "' out.gif", "must end in .ppm or .png"},
      {"UnwritableOutput", "'" + Good + "' '" + Folder + "/no/such/out.png'", "cannot write"},
      {"OutputDeviceFull", "'" + Good + "' '" + Full + "'", "cannot write " + Full + ": No space left on device"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Out, Err;
    EXPECT_NE(Run(Case.Arguments, &Out, &Err), 0);
    EXPECT_NE(Err.find(Case.Error), std::string::npos) << Err;
    EXPECT_EQ(Err.find('\n'), Err.size() - 1) << "one line only: " << Err;
  }
}

TEST_F(PreviewTool, WritesPpm) {
  std::string Out, Err;
  const std::string Ppm = Folder + "/out.ppm";
  ASSERT_EQ(Run("'" + Write("in.bmp", Good3x2()) + "' '" + Ppm + "'", &Out, &Err), 0) << Err;
  std::string Expected = "P6\n3 2\n255\n";
  Expected.append(kGood3x2Rgb.begin(), kGood3x2Rgb.end());
  EXPECT_EQ(ReadText(Ppm), Expected);
}

TEST_F(PreviewTool, WritesPng) {
  std::string Out, Err;
  const std::string Png = Folder + "/out.PNG";
  ASSERT_EQ(Run("'" + Write("in.bmp", Good3x2()) + "' '" + Png + "'", &Out, &Err), 0) << Err;
  png_image Image = {};
  Image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&Image, Png.c_str())) << Image.message;
  EXPECT_EQ(Image.width, 3u);
  EXPECT_EQ(Image.height, 2u);
  EXPECT_EQ(Image.format & PNG_FORMAT_FLAG_ALPHA, 0u);  // written without alpha
  Image.format = PNG_FORMAT_RGB;
  std::vector<UINT8> Rgb(PNG_IMAGE_SIZE(Image));
  ASSERT_TRUE(png_image_finish_read(&Image, nullptr, Rgb.data(), 0, nullptr)) << Image.message;
  EXPECT_EQ(Rgb, kGood3x2Rgb);
}

// The advice reads the header alone: the header of a 16384x16384 PNG
// (1 GiB decoded) and nothing after it is refused from the header, under a
// 512 MiB address-space limit, with no decoding tried (it once decoded in
// full, and aborted on std::bad_alloc). AddressSanitizer cannot run under one.
TEST_F(PreviewTool, AdviceReadsTheHeaderOnly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  const std::vector<UINT8> PngHeader = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00,
                                        0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,
                                        0x40, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0xAA, 0x87, 0xD3};
  const std::string Command = std::string("'") + ORVANE_PREVIEW + "' '" + Write("big.png", PngHeader) + "'";
  std::string Out, Err;
  EXPECT_EQ(RunShell("ulimit -v 524288; " + Command, &Out, &Err), 3) << Err;
  EXPECT_NE(Out.find("; orvane-prepare does not read it either: cannot decode it as PNG ("), std::string::npos)
      << Out;
  EXPECT_EQ(Err, "");
}

TEST_F(PreviewTool, NoOutputWrittenForARefusedFile) {
  std::string Out, Err;
  const std::string Png = Folder + "/out.png";
  EXPECT_EQ(Run("'" + Write("in.bmp", Header124()) + "' '" + Png + "'", &Out, &Err), 3);
  EXPECT_EQ(access(Png.c_str(), F_OK), -1);
}

}  // namespace
