// The decoders' pieces in-process, on blocks of exactly the file's length:
// the format table's signatures, PNM's numbers, ICO's choice of entry and its mask, the
// header-only read that orvane-preview's advice makes, and our own readers'
// rows read from a file as orvane-prepare streams it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "BmpBuilder.h"
#include "Decode.h"
#include "ExactBlock.h"
#include "FormatTable.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

namespace {

std::vector<UINT8> Bytes(const std::string &Text) { return std::vector<UINT8>(Text.begin(), Text.end()); }

typedef struct {
  const char    *Name;
  std::string    Start;  // the file's first bytes
  PICTURE_FORMAT Format;
} SIGNATURE_CASE;

const SIGNATURE_CASE SignatureCases[] = {
    {"Png", std::string("\x89PNG\r\n\x1A\n", 8), PictureFormatPng},
    {"Jpeg", "\xFF\xD8\xFF\xE0", PictureFormatJpeg},
    {"Gif87", "GIF87a", PictureFormatGif},
    {"Webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), PictureFormatWebp},
    {"RiffNotWebp", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), PictureFormatUnknown},
    {"TiffIntel", std::string("II*\0", 4), PictureFormatTiff},
    {"TiffMotorola", std::string("MM\0*", 4), PictureFormatTiff},
    {"Heic", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), PictureFormatHeif},
    {"AvifCompatibleBrand", std::string("\0\0\0\x1C" "ftypavis\0\0\0\0avifmif1miaf", 28), PictureFormatHeif},
    {"Mp4NotHeif", std::string("\0\0\0\x18" "ftypisom\0\0\0\0isomiso2", 24), PictureFormatUnknown},
    {"JxlCodestream", "\xFF\x0A\xFA", PictureFormatJxl},
    {"JxlContainer", std::string("\0\0\0\x0CJXL \r\n\x87\n", 12), PictureFormatJxl},
    {"SvgWithDeclaration", "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<svg width=\"1\"/>", PictureFormatSvg},
    {"XmlNotSvg", "<?xml version=\"1.0\"?><html/>", PictureFormatUnknown},
    {"Ico", std::string("\0\0\1\0\1\0", 6), PictureFormatIco},
    {"Cur", std::string("\0\0\2\0\1\0", 6), PictureFormatIco},
    {"IcoWithoutEntries", std::string("\0\0\1\0\0\0", 6), PictureFormatUnknown},
    {"Bmp", "BM", PictureFormatBmp},
    {"Pnm", "P6", PictureFormatPnm},
    {"PnmSeven", "P7", PictureFormatUnknown},
    {"Tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0", 18), PictureFormatTga},
    {"Pdf", "%PDF-1.7", PictureFormatPdf},
    {"Photoshop", "8BPS", PictureFormatPhotoshop},
    {"Fits", "SIMPLE  =                    T", PictureFormatFits},
    {"Xcf", "gimp xcf v011\0", PictureFormatXcf},
    {"Gzip", std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10), PictureFormatGzip},
    {"Empty", "", PictureFormatUnknown},
};

class Signature : public ::testing::TestWithParam<SIGNATURE_CASE> {};

TEST_P(Signature, TellsTheFormat) {
  const std::vector<UINT8> Start = Bytes(GetParam().Start);
  EXACT_BLOCK Block = ExactBlockFrom(Start);
  EXPECT_EQ(SignatureOf(Block.Bytes.get(), Start.size()), GetParam().Format);
}

// The table's rows may stand in any order: no two signatures take the same
// bytes, and a row without one (TGA) is asked only when none did.
TEST_P(Signature, NoOtherRowTakesIt) {
  const std::vector<UINT8> Start = Bytes(GetParam().Start);
  EXACT_BLOCK Block = ExactBlockFrom(Start);
  UINTN Count = 0;
  const FORMAT_ROW *Rows = FormatRows(&Count);
  std::vector<std::string> Taken;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (!Rows[Index].NoSignature && Rows[Index].Matches(Block.Bytes.get(), Start.size())) {
      Taken.push_back(Rows[Index].Name);
    }
  }
  EXPECT_LE(Taken.size(), 1u) << testing::PrintToString(Taken);
}

TEST(FormatTable, OneRowForEachFormat) {
  UINTN Count = 0;
  const FORMAT_ROW *Rows = FormatRows(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    EXPECT_EQ(FormatRowOf(Rows[Index].Format), &Rows[Index]) << Rows[Index].Name;
    EXPECT_NE(Rows[Index].Format, PictureFormatUnknown) << Rows[Index].Name;
    // What is not read, or a wrapper of what is not, gets its own line.
    if (Rows[Index].Reader == FormatReaderNone) {
      EXPECT_NE(Rows[Index].Refusal, nullptr) << Rows[Index].Name;
    }
    if (Rows[Index].Inflated != PictureFormatUnknown) {
      EXPECT_TRUE(SignatureIsRead(Rows[Index].Inflated)) << Rows[Index].Name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Signature, ::testing::ValuesIn(SignatureCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// How far a stream is read: each rule asked as the tool asks it, first with
// 512 bytes, then with as many as it asked for, on files followed by bytes
// that are not theirs; the lengths are counted from how each file is built.
typedef struct {
  const char         *Name;
  std::vector<UINT8>  File;  // with trailing bytes past what the header says
  STREAM_LENGTH_STATE State;
  UINT64              Bytes;  // StreamLengthTold
  const char         *Line;   // or the refusal's start
} STREAM_LENGTH_CASE;

std::vector<UINT8> WithJunk(std::vector<UINT8> File, UINTN Junk = 600) {
  File.resize(File.size() + Junk, 0x5A);
  return File;
}

std::vector<UINT8> PngOf(UINT32 DataBytes) {
  std::vector<UINT8> File = Bytes(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\2\0\0\0\2\x08\x02\0\0\0----", 33));
  for (const auto &[Type, Length] : {std::pair<const char *, UINT32>{"IDAT", DataBytes}, {"IEND", 0}}) {
    const std::vector<UINT8> Chunk = {(UINT8)(Length >> 24), (UINT8)(Length >> 16), (UINT8)(Length >> 8), (UINT8)Length};
    File.insert(File.end(), Chunk.begin(), Chunk.end());
    File.insert(File.end(), Type, Type + 4);
    File.resize(File.size() + Length + 4, 0x11);
  }
  return File;
}

std::vector<UINT8> RleBitmap() {
  std::vector<UINT8> File = BmpFileOf(BmpInfoHeader(40, 2, 1, 8, 1, 2, 4), BmpColorEntries({0, 0xFFFFFF}), {2, 1, 0, 1});
  PutLe32(File, 2, 0);  // no bfSize: biSizeImage alone
  return File;
}

std::vector<UINT8> IcoOf() {
  // Two entries: 100 bytes at 38, 40 at 138.
  std::vector<UINT8> File = Joined<UINT8>({BmpLe({0, 1, 2}, 2), {16, 16, 0, 0}, BmpLe({1, 32}, 2), BmpLe({100, 38}, 4), {32, 32, 0, 0},
                        BmpLe({1, 32}, 2), BmpLe({40, 138}, 4)});
  File.resize(178, 0);
  return File;
}

const STREAM_LENGTH_CASE StreamLengthCases[] = {
    // 54 bytes of headers, a padded row of 12 bytes, the last row's 9.
    {"Bmp24", WithJunk(BmpFileOf(BmpInfoHeader(40, 3, 2, 24), {}, std::vector<UINT8>(24, 1))), StreamLengthTold,
     54 + 12 + 9, nullptr},
    {"BmpRle8BySizeImage", WithJunk(RleBitmap()), StreamLengthTold, 54 + 8 + 4, nullptr},
    {"BmpPixelClaim", BmpFileOf(BmpInfoHeader(40, 100000, 100000, 24), {}, {}), StreamLengthTold, 0,
     "cannot decode it as BMP (the picture claims 100000x100000"},
    {"Png", WithJunk(PngOf(5)), StreamLengthTold, 8 + 25 + 17 + 12, nullptr},
    {"PngChunkPastFirstRead", WithJunk(PngOf(3000)), StreamLengthTold, 8 + 25 + 3012 + 12, nullptr},
    {"Ico", WithJunk(IcoOf()), StreamLengthTold, 178, nullptr},
    {"Tga", WithJunk(Bytes(std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\0", 18) + std::string(12, 'x'))),
     StreamLengthTold, 18 + 12, nullptr},
    {"PnmRaw", WithJunk(Bytes("P6 2 2 255\n" + std::string(12, 'x'))), StreamLengthTold, 11 + 12, nullptr},
    {"PnmPlain", WithJunk(Bytes("P3 2 2 255\n1 2 3 4 5 6 7 8 9 10 11 12\n")), StreamLengthUntold, 0, nullptr},
    {"WebpOddRiff", WithJunk(Bytes(std::string("RIFF\x0D\0\0\0WEBPVP8L", 16))), StreamLengthTold, 8 + 13 + 1, nullptr},
};

class StreamLength : public ::testing::TestWithParam<STREAM_LENGTH_CASE> {};

TEST_P(StreamLength, ToldFromTheHeader) {
  const STREAM_LENGTH_CASE &Case = GetParam();
  const FORMAT_ROW *Row = FormatRowFor(Case.File.data(), Case.File.size());
  ASSERT_TRUE(Row != nullptr && Row->StreamLength != nullptr);
  STREAM_LENGTH Length = {StreamLengthMore, std::min<UINT64>(512, Case.File.size()), 0};
  std::string Error;
  for (int Asked = 0; Asked < 100 && Length.State == StreamLengthMore && Error.empty(); Asked++) {
    ASSERT_LE(Length.Bytes, Case.File.size());
    EXACT_BLOCK Block = ExactBlockFrom(Case.File.data(), Length.Bytes);
    Error = Row->StreamLength(Block.Bytes.get(), Length.Bytes, &Length);
  }
  if (Case.Line != nullptr) {
    EXPECT_EQ(Error.rfind(Case.Line, 0), 0u) << Error;
    return;
  }
  EXPECT_EQ(Error, "");
  EXPECT_EQ(Length.State, Case.State);
  if (Case.State == StreamLengthTold) {
    EXPECT_EQ(Length.Bytes, Case.Bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamLength, ::testing::ValuesIn(StreamLengthCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Decodes File whole: the line, and the pixels (RGBA) when it opens.
std::string DecodeWhole(const std::vector<UINT8> &File, DECODED_IMAGE *Result, std::vector<UINT8> *Rgba) {
  EXACT_BLOCK Block = ExactBlockFrom(File);
  std::string Error = DecodePicture(Block.Bytes.get(), File.size(), {0, 0, FALSE, nullptr}, Result);
  if (Error.empty()) {
    size_t Size = 0;
    void *Pixels = vips_image_write_to_memory(Result->Image, &Size);
    EXPECT_NE(Pixels, nullptr);
    Rgba->assign((UINT8 *)Pixels, (UINT8 *)Pixels + Size);
    g_free(Pixels);
    g_object_unref(Result->Image);
  }
  return Error;
}

typedef struct {
  const char *Name;
  const char *File;
  const char *Refusal;  // part of the line; empty: it reads Width x Height
  UINT32      Width, Height;
} PNM_CASE;

const PNM_CASE PnmCases[] = {
    // Numbers of any length, leading zeros included; past 32 bits refused, not wrapped.
    {"LeadingZeros", "P5 00000000002 0000000000000000001 000000000255 \x10\x20", "", 2, 1},
    {"WidthPast32Bits", "P5 4294967298 1 255 ", "no width and height", 0, 0},
    {"ManyDigitsPast32Bits", "P5 00000000000000000000099999999999 1 255 ", "no width and height", 0, 0},
    {"MaximumPast16Bits", "P2 1 1 65536 1", "maximum value is missing", 0, 0},
    {"PlainSampleWithZeros", "P2 1 1 0000255 000000000000128", "", 1, 1},
};

class Pnm : public ::testing::TestWithParam<PNM_CASE> {};

TEST_P(Pnm, ReadsNumbersOfAnyLength) {
  const PNM_CASE &Case = GetParam();
  DECODED_IMAGE Result;
  std::vector<UINT8> Rgba;
  const std::string Error = DecodeWhole(Bytes(Case.File), &Result, &Rgba);
  if (*Case.Refusal) {
    EXPECT_NE(Error.find(Case.Refusal), std::string::npos) << Error;
    return;
  }
  ASSERT_EQ(Error, "");
  EXPECT_EQ(Result.Width, Case.Width);
  EXPECT_EQ(Result.Height, Case.Height);
  EXPECT_EQ(Rgba.size(), (size_t)Case.Width * Case.Height * 3);  // opaque: Red, Green, Blue alone
}

INSTANTIATE_TEST_SUITE_P(Numbers, Pnm, ::testing::ValuesIn(PnmCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// An icon entry: a 2 x 2 bitmap at Depth (24 or 32), its colours (XOR) Blue,
// Green, Red(, Alpha) bottom row first, then its AND mask: a bitmap file
// twice as high, without its 14-byte file header.
std::vector<UINT8> IconBitmap(UINT16 Depth, const std::vector<UINT8> &Colours, UINT8 MaskTop, UINT8 MaskBottom) {
  TEST_BMP Bmp;
  Bmp.Width    = 2;
  Bmp.Height   = 4;
  Bmp.BitCount = Depth;
  Bmp.PadRows  = false;
  Bmp.Rows     = {Colours, {MaskBottom, 0, 0, 0, MaskTop, 0, 0, 0}};
  const std::vector<UINT8> File = BuildBmp(Bmp);
  return std::vector<UINT8>(File.begin() + 14, File.end());
}

std::vector<UINT8> Icon(const std::vector<std::pair<UINT8, std::vector<UINT8>>> &Entries) {
  std::vector<UINT8> File(6 + 16 * Entries.size(), 0);
  PutLe16(File, 2, 1);  // an icon
  PutLe16(File, 4, (UINT16)Entries.size());
  UINT32 Offset = (UINT32)File.size();
  for (size_t Index = 0; Index < Entries.size(); Index++) {
    const auto &[Side, Data] = Entries[Index];
    const UINTN Entry = 6 + 16 * Index;
    File[Entry]     = Side;
    File[Entry + 1] = Side;
    PutLe16(File, Entry + 4, 1);  // planes
    PutLe16(File, Entry + 6, 24);
    PutLe32(File, Entry + 8, (UINT32)Data.size());
    PutLe32(File, Entry + 12, Offset);
    Offset += (UINT32)Data.size();
    File.insert(File.end(), Data.begin(), Data.end());
  }
  return File;
}

// 24 bits: rows padded to 4 bytes. Bottom row blue, white; top row red, green.
const std::vector<UINT8> Colours24 = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};

typedef struct {
  const char        *Name;
  std::vector<UINT8> File;
  std::vector<UINT8> Rgba;  // top row first
} ICO_CASE;

TEST(Ico, ReadsTheLargestEntry) {
  // A 1 x 1 entry claims to be smaller; the 2 x 2 one is read. Mask bit 1: transparent
  // (the top row's second pixel, the bottom row's first).
  const std::vector<UINT8> Small = IconBitmap(24, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0);
  const std::vector<UINT8> Colours32 = {255, 0, 0, 10, 255, 255, 255, 20, 0, 0, 255, 30, 0, 255, 0, 40};
  const ICO_CASE Cases[] = {
      {"LargestEntryWithItsMask", Icon({{1, Small}, {2, IconBitmap(24, Colours24, 0x40, 0x80)}}),
       {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 255}},
      {"ThirtyTwoBitsTakeTheirAlpha", Icon({{2, IconBitmap(32, Colours32, 0xFF, 0xFF)}}),
       {255, 0, 0, 30, 0, 255, 0, 40, 0, 0, 255, 10, 255, 255, 255, 20}},
  };
  for (const ICO_CASE &Case : Cases) {
    DECODED_IMAGE Result;
    std::vector<UINT8> Rgba;
    ASSERT_EQ(DecodeWhole(Case.File, &Result, &Rgba), "") << Case.Name;
    EXPECT_EQ(Result.Format, PictureFormatIco) << Case.Name;
    EXPECT_EQ(Rgba, Case.Rgba) << Case.Name;
  }
}

TEST(Ico, Refusals) {
  std::vector<UINT8> Directory = Icon({{2, IconBitmap(24, Colours24, 0, 0)}});
  DECODED_IMAGE Result;
  std::vector<UINT8> Rgba;
  // The entry's bytes past the end of the file.
  std::vector<UINT8> Cut(Directory.begin(), Directory.end() - 8);
  EXPECT_EQ(DecodeWhole(Cut, &Result, &Rgba), "cannot decode it as ICO (its largest picture lies past the end of the file)");
  // A directory of more entries than the file holds.
  std::vector<UINT8> Claims = Directory;
  Claims[4] = 200;
  EXPECT_EQ(DecodeWhole(std::vector<UINT8>(Claims.begin(), Claims.begin() + 40), &Result, &Rgba),
            "cannot decode it as ICO (the file ends inside its directory of 200 pictures)");
}

// The header-only read says what opening would say about the header, and
// decodes nothing: an RLE bitmap claiming the largest picture the limit takes
// is not expanded, one past it is refused with the limit's line.
TEST(DecodeHeaderOnly, ChecksWithoutDecoding) {
  std::vector<UINT8> Bitmap = BuildBmp({.Width       = 16384,
                                        .Height      = 16384,
                                        .BitCount    = 8,
                                        .Compression = 1,  // RLE8
                                        .ColorMap    = std::vector<UINT8>(1024, 0),
                                        .Rows        = {{0, 1}},  // end of the bitmap
                                        .PadRows     = false,
                                        .bfSize      = 0});
  DECODED_IMAGE Header;
  EXACT_BLOCK Block = ExactBlockFrom(Bitmap);
  EXPECT_EQ(DecodePicture(Block.Bytes.get(), Bitmap.size(), {0, 0, TRUE, nullptr, nullptr}, &Header), "");
  EXPECT_EQ(Header.Image, nullptr);
  PutLe32(Bitmap, 18, 32769);  // biWidth
  EXACT_BLOCK Wide = ExactBlockFrom(Bitmap);
  EXPECT_EQ(DecodePicture(Wide.Bytes.get(), Bitmap.size(), {0, 0, TRUE, nullptr, nullptr}, &Header),
            "cannot decode it as BMP (the picture claims 32769x16384 pixels, over the limit of " + std::to_string(DECODE_MAX_PIXELS) +
                " pixels)");
}

// Our own readers' uncompressed rows, given the file's first bytes (here up
// to its pixels, so that every row is read from the file) and a descriptor,
// are read from the file as the image is; compressed rows, and headers past
// the first bytes, ask for the whole file. Either way, and from memory, the
// pixels are the ones written down: rows bottom-up and top-down, odd widths
// with their padding, a last row without it, 1- and 4-bit tails, TGA's
// right-to-left rows, PNM's bits and 16-bit samples. Red, Green, Blue, with
// Alpha only where the layout has it.
typedef struct {
  const char        *Name;
  std::vector<UINT8> File;
  UINTN              Head;       // the first bytes given
  BOOLEAN            WholeFile;  // asked for whole
  int                Bands;
  std::vector<UINT8> Pixels;     // top row first
} STREAMED_CASE;

std::vector<UINT8> Grey(std::initializer_list<UINT8> Values) {
  std::vector<UINT8> Rgb;
  for (UINT8 Value : Values) {
    Rgb.insert(Rgb.end(), {Value, Value, Value});
  }
  return Rgb;
}

std::vector<STREAMED_CASE> StreamedCases() {
  const UINT8 P = TEST_BMP_PAD_BYTE;
  const std::vector<UINT8> Map = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};  // Red, Green, Blue 3 2 1, 6 5 4, 9 8 7
  const std::vector<UINT8> Masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
  const std::string Tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\x18\x30", 18) +
                          "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C";
  const std::string P5 = std::string("P5 2 1 65535\n\xFF\xFF\x80\x00", 17);
  return {
      {"Bmp4BitsTopDownOddWidth",
       BuildBmp({.Width = 3, .Height = (UINT32)-2, .BitCount = 4, .ColorMap = Map, .Rows = {{0x01, 0x20}, {0x21, 0x00}}}),
       54 + 12, FALSE, 3, {3, 2, 1, 6, 5, 4, 9, 8, 7, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"Bmp1BitTailInSecondByte",
       BuildBmp({.Width = 9, .BitCount = 1, .ColorMap = {0, 0, 0, 0, 255, 255, 255, 0}, .Rows = {{0x80, 0x80}}}),
       54 + 8, FALSE, 3, Grey({255, 0, 0, 0, 0, 0, 0, 0, 255})},
      {"Bmp24BottomUpLastRowWithoutPadding",
       BuildBmp({.Width = 1, .Height = 2, .Rows = {{0x30, 0x20, 0x10, P}, {0x60, 0x50, 0x40}}, .PadRows = false}), 54,
       FALSE, 3, {0x40, 0x50, 0x60, 0x10, 0x20, 0x30}},
      {"Bmp32AlphaBitFields",
       BuildBmp({.BitCount = 32, .Compression = 6, .ColorMap = Masks, .Rows = {{0x10, 0x20, 0x30, 0x80}}}), 54 + 16,
       FALSE, 4, {0x30, 0x20, 0x10, 0x80}},
      {"BmpRle8", BuildBmp({.Width = 2, .BitCount = 8, .Compression = 1, .ColorMap = Map, .Rows = {{2, 1, 0, 1}},
                            .PadRows = false}),
       54, TRUE, 3, {6, 5, 4, 6, 5, 4}},
      {"BmpPixelsPastTheHead",
       BuildBmp({.Gap = std::vector<UINT8>(100, 0), .Rows = {{0x30, 0x20, 0x10}}}), 60, TRUE, 3, {0x10, 0x20, 0x30}},
      {"TgaTopRightOrigin", Bytes(Tga), 18, FALSE, 3, {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}},
      {"PnmBitsTenWide", Bytes(std::string("P4 10 2\n\x80\x40\xFF\xC0", 12)), 8, FALSE, 3,
       Joined<UINT8>({Grey({0, 255, 255, 255, 255, 255, 255, 255, 255, 0}), Grey({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})})},
      {"Pnm16BitSamples", Bytes(P5), 13, FALSE, 3, Grey({255, 128})},
      {"PnmColour", Bytes("P6 1 2 255\n\x0A\x14\x1E\x28\x32\x3C"), 11, FALSE, 3, {10, 20, 30, 40, 50, 60}},
      {"PnmPlain", Bytes("P2 2 1 255 7 9"), 8, TRUE, 3, Grey({7, 9})},
  };
}

class Streamed : public ::testing::TestWithParam<STREAMED_CASE> {};

TEST_P(Streamed, ReadsRowsFromTheFile) {
  const STREAMED_CASE &Case = GetParam();
  const int Fd = memfd_create("streamed", MFD_CLOEXEC);
  ASSERT_EQ(write(Fd, Case.File.data(), Case.File.size()), (ssize_t)Case.File.size());
  const DECODE_FILE File = {Fd, Case.File.size()};
  const std::vector<UINT8> Head(Case.File.begin(), Case.File.begin() + Case.Head);
  EXACT_BLOCK Block = ExactBlockFrom(Head);
  DECODED_IMAGE Result;
  ASSERT_EQ(DecodePicture(Block.Bytes.get(), Head.size(), {0, 0, FALSE, &File}, &Result), "");
  close(Fd);  // the image reads through a descriptor of its own
  EXPECT_EQ(Result.WholeFileNeeded, Case.WholeFile);
  std::vector<UINT8> Pixels;
  if (Result.Image != nullptr) {
    EXPECT_EQ(Result.Image->Bands, Case.Bands);
    size_t Size = 0;
    void *Rows = vips_image_write_to_memory(Result.Image, &Size);
    ASSERT_NE(Rows, nullptr) << vips_error_buffer();
    Pixels.assign((UINT8 *)Rows, (UINT8 *)Rows + Size);
    g_free(Rows);
    g_object_unref(Result.Image);
    EXPECT_EQ(Pixels, Case.Pixels);
  }
  ASSERT_EQ(DecodeWhole(Case.File, &Result, &Pixels), "");
  EXPECT_EQ(Pixels, Case.Pixels);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Streamed, ::testing::ValuesIn(StreamedCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A file cut short once its rows were measured (another program writing it):
// reading them is an error, with one line, not rows of what is not there.
TEST(Streamed, FileCutAfterOpening) {
  const std::vector<UINT8> Row = {1, 2, 3, 4, 5, 6};
  const std::vector<UINT8> Bitmap = BuildBmp({.Width = 2, .Height = 3, .Rows = {Row, Row, Row}});
  const int Fd = memfd_create("cut", MFD_CLOEXEC);
  ASSERT_EQ(write(Fd, Bitmap.data(), Bitmap.size()), (ssize_t)Bitmap.size());
  const DECODE_FILE File = {Fd, Bitmap.size()};
  EXACT_BLOCK Headers = ExactBlockFrom(std::vector<UINT8>(Bitmap.begin(), Bitmap.begin() + 54));
  DECODED_IMAGE Result;
  ASSERT_EQ(DecodePicture(Headers.Bytes.get(), 54, {0, 0, FALSE, &File}, &Result), "");
  ASSERT_NE(Result.Image, nullptr);
  ASSERT_EQ(ftruncate(Fd, 60), 0);
  close(Fd);
  size_t Size = 0;
  EXPECT_EQ(vips_image_write_to_memory(Result.Image, &Size), nullptr);
  EXPECT_EQ(DecodeLibraryError(PictureFormatBmp), "cannot decode it as BMP (the file ends before its rows do)");
  g_object_unref(Result.Image);
}

}  // namespace
