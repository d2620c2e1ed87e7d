// The firmware's C library, Print and start-up code, built for the host and
// run on the stand-in firmware: formatting checked against the host's C
// library, the rest against hand-written expectations.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Boot.h"
#include "HostFirmware.h"
#include "LibC.h"
#include "Utf.h"

namespace {

// What the start-up code handed to main (or, outside a shell, BootMain), and
// what it does and returns.
struct MAIN_RECORD {
  // main adds to this itself, so a count of zero after OrvaneStart shows that the start-up code
  // gave up before reaching main.
  int                         Calls = 0;
  // Copies of argv, so the tests can still compare them after OrvaneStart has returned. main and
  // BootMain both write here, and a later call replaces what an earlier one left.
  std::vector<std::string>    Arguments;
  // Runs inside main. Its result is the int that the start-up code turns into an EFI_STATUS.
  std::function<int()>        Body  = [] { return 0; };
  int                         BootCalls = 0;
  // Runs inside BootMain and returns a full EFI_STATUS, which needs no widening as main's int
  // does.
  std::function<EFI_STATUS()> BootBody  = [] { return EFI_SUCCESS; };
};
// Global because main and BootMain have fixed signatures and can't be handed a fixture. Both
// fixtures reset it in SetUp, which also drops a Body that refers to a finished test's locals.
MAIN_RECORD gMain;

// Inside a shell: its protocol, and its parameters on the image handle.
class LibC : public testing::Test {
 protected:
  // The firmware goes in first, as the shell and its arguments are installed on it. The directory
  // given here is the one relative names resolve against, so "a.bmp" means fs0:\pics\a.bmp in the
  // tests below.
  VOID SetUp() override {
    HostFirmwareInstall(&Firmware);
    HostShellInstall(&Firmware, u"FS0:\\PICS\\");
    HostShellSetArguments(&Firmware, {u"LibCTests"});
    gMain = MAIN_RECORD();
  }
  // Checks that hold for all tests of this fixture: a pool block not freed, a bad free or a shell
  // file left open fails the test that caused it. They must come before the firmware is
  // uninstalled.
  VOID TearDown() override {
    EXPECT_TRUE(Firmware.Pool.Live.empty()) << Firmware.Pool.Live.size() << " blocks left";
    EXPECT_EQ(Firmware.Pool.BadFrees, 0u);
    EXPECT_TRUE(Firmware.Shell.Open.empty());
    HostFirmwareUninstall(&Firmware);
  }
  // GoogleTest builds a new fixture object for each test, so files, console text and pool counts
  // start afresh.
  HOST_FIRMWARE Firmware;
};

// ---------------------------------------------------------------------------
// printf's formatting, compared with the host's snprintf on the same arguments.
#define EXPECT_FORMATS_LIKE_HOST(...)                                          \
  do {                                                                         \
    char Host[256], Ours[256];                                                 \
    const int HostCount = std::snprintf(Host, sizeof(Host), __VA_ARGS__);      \
    const int OurCount  = OrvaneLibC::snprintf(Ours, sizeof(Ours), __VA_ARGS__); \
    EXPECT_STREQ(Ours, Host);                                                  \
    EXPECT_EQ(OurCount, HostCount) << Host;                                    \
  } while (0)

// The host's snprintf is the reference, so only conversions that both libraries define belong
// here. The macro expands its arguments twice, once per library: an argument with a side effect
// would give the two calls different values.
TEST(Printf, FormatsLikeHostLibrary) {
  EXPECT_FORMATS_LIKE_HOST("plain text, no conversion");
  EXPECT_FORMATS_LIKE_HOST("File size is [%d]\n", 86);
  // INT_MIN is the edge case: its magnitude, 2147483648, does not fit in an int, so the digits
  // can't come from simply negating the value.
  EXPECT_FORMATS_LIKE_HOST("%d|%d|%d|%i", 0, -1, INT_MIN, INT_MAX);
  EXPECT_FORMATS_LIKE_HOST("%u|%u|%x|%X", 0u, UINT_MAX, 0xDEADBEEFu, 0xDEADBEEFu);
  // The sign counts towards the width and goes before the zeros: %05d of -42 is "-0042". A width
  // is only a minimum, so %1d still prints all of 12345.
  EXPECT_FORMATS_LIKE_HOST("%5d|%-5d|%05d|%05d|%-5d|%1d", 42, 42, 42, -42, -42, 12345);
  EXPECT_FORMATS_LIKE_HOST("%08x|%8X|%-8x|%02x", 0xABCu, 0xABCu, 0xABCu, 0x7u);
  // A negative width taken from the arguments means the '-' flag and its absolute value: -6 with 7
  // gives "7" and five blanks.
  EXPECT_FORMATS_LIKE_HOST("%*d|%-*d|%*d", 6, 7, 6, 7, -6, 7);
  EXPECT_FORMATS_LIKE_HOST("%ld|%lu|%lx", LONG_MIN, ULONG_MAX, ULONG_MAX);
  EXPECT_FORMATS_LIKE_HOST("%lld|%llu|%llX", LLONG_MIN, ULLONG_MAX, 0x123456789ABCDEFull);
  EXPECT_FORMATS_LIKE_HOST("%zu|%zx|%zd", (size_t)-1, (size_t)0x1234, (ssize_t)-5);
  EXPECT_FORMATS_LIKE_HOST("[%s]|[%10s]|[%-10s]|[%s]", "fs0:\\pics\\a.bmp", "abc", "abc", "");
  EXPECT_FORMATS_LIKE_HOST("%s", "h\xC3\xA9llo \xF0\x9F\x98\x80");  // UTF-8 passes through
  EXPECT_FORMATS_LIKE_HOST("%c%c|%3c|%-3c|", 'a', 'Z', 'x', 'y');
  // "%%d" must print "%d" and take no argument, as none is passed.
  EXPECT_FORMATS_LIKE_HOST("100%%|%%d|%%%%");
  EXPECT_FORMATS_LIKE_HOST("%d%s%u%c%x", -3, "mixed", 7u, '!', 255u);
}

// The full text is "abcdef42", 8 characters. Size 8 therefore loses the "2" to the terminator and
// 9 is the first size that holds everything. The count returned is 8 for all sizes, and size 0
// must leave the buffer alone.
TEST(Printf, TruncatesAndCountsLikeHostLibrary) {
  const struct {
    size_t Size;
  } Rows[] = {{0}, {1}, {5}, {8}, {9}, {64}};
  for (const auto &Row : Rows) {
    char Host[64], Ours[64];
    // The same filler in both arrays makes any byte written beyond the text and its terminator
    // show up in the comparison below.
    std::memset(Host, '#', sizeof(Host));
    std::memset(Ours, '#', sizeof(Ours));
    const int HostCount = std::snprintf(Host, Row.Size, "%s%d", "abcdef", 42);
    const int OurCount  = OrvaneLibC::snprintf(Ours, Row.Size, "%s%d", "abcdef", 42);
    EXPECT_EQ(OurCount, HostCount);
    // Compares the whole arrays, not just the strings, so that a write past Row.Size is caught.
    EXPECT_EQ(std::memcmp(Ours, Host, sizeof(Host)), 0) << "size " << Row.Size;
  }
}

// ---------------------------------------------------------------------------
// Print's formats: PrintLib's syntax, expectations written by hand.
TEST(Print, Formats) {
  // Variable arguments can't be kept in a table, so each row wraps its own call in a lambda, with
  // the argument types its format expects.
  const struct {
    std::function<UINTN(CHAR16 *, UINTN)> Format;
    std::u16string                         Expected;
  } Rows[] = {
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"TranslateBmpToGopBlt error!\n"); },
       u"TranslateBmpToGopBlt error!\r\n"},
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"a\r\nb\nc"); }, u"a\r\nb\r\nc"},
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"[%s|%a|%c]", u"wide\u00e9", "narrow", u'\u20ac'); },
       u"[wide\u00e9|narrow|\u20ac]"},
      // Only the format's newlines become CR LF, not those of an argument.
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"%s", u"x\ny"); }, u"x\ny"},
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"%d|%d|%u|%x|%X", -5, INT_MIN, 4000000000u, 0xabcu, 0xabcu); },
       u"-5|-2147483648|4000000000|abc|ABC"},
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"%ld|%lx|%LX", (INT64)-1099511627776LL, ~0ull, 0x1ull << 36); },
       u"-1099511627776|ffffffffffffffff|1000000000"},
      // %X pads with zeros to the width on its own; %x needs the '0' flag.
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"%4X|%4x|%04x|%-4d|%4d", 0xfu, 0xfu, 0xfu, 7, 7); },
       u"000F|   f|000f|7   |   7"},
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"100%%"); }, u"100%"},
      {[](CHAR16 *B, UINTN S) { return UnicodeSPrint(B, S, u"GraphicsOutput->Blt error! [%r]\n", EFI_INVALID_PARAMETER); },
       u"GraphicsOutput->Blt error! [Invalid Parameter]\r\n"},
  };
  for (const auto &Row : Rows) {
    CHAR16      Buffer[128];
    // The size is passed in bytes, 256 here, not in CHAR16 units.
    const UINTN Count = Row.Format(Buffer, sizeof(Buffer));
    EXPECT_EQ(std::u16string(Buffer), Row.Expected);
    // The count is in CHAR16 units without the terminator, taken after "\n" has become CR LF:
    // "a\r\nb\nc" has 6 units in the format and gives 7.
    EXPECT_EQ(Count, Row.Expected.size());
  }
}

TEST(Print, StatusNames) {
  // Named errors and warnings, then values that fall back to digits. The fallback shows only the
  // low 32 bits, so the top bit that marks an error is lost: ENCODE_ERROR(29) prints as 0000001D.
  const struct {
    EFI_STATUS     Status;
    std::u16string Expected;
  } Rows[] = {
      {EFI_SUCCESS, u"Success"},
      {EFI_WARN_UNKNOWN_GLYPH, u"Warning Unknown Glyph"},
      {EFI_WARN_STALE_DATA, u"Warning Stale Data"},
      {EFI_LOAD_ERROR, u"Load Error"},
      {EFI_UNSUPPORTED, u"Unsupported"},
      {EFI_DEVICE_ERROR, u"Device Error"},
      {EFI_OUT_OF_RESOURCES, u"Out of Resources"},
      {EFI_END_OF_MEDIA, u"End of Media"},
      {EFI_END_OF_FILE, u"End of File"},
      {EFI_COMPROMISED_DATA, u"Compromised Data"},
      // No name: the low 32 bits in eight upper-case hexadecimal digits.
      {ENCODE_ERROR(29), u"0000001D"},
      {EFI_IP_ADDRESS_CONFLICT, u"00000022"},
      {EFI_WARN_FILE_SYSTEM, u"00000006"},
      {0x123456789ABCDEF0ull, u"9ABCDEF0"},
  };
  for (const auto &Row : Rows) {
    CHAR16 Buffer[64];
    UnicodeSPrint(Buffer, sizeof(Buffer), u"%r", Row.Status);
    EXPECT_EQ(std::u16string(Buffer), Row.Expected) << std::hex << Row.Status;
  }
}

// The limit passed is 5 units of a 6-unit array: four characters and the terminator fit, and the
// sixth unit stands guard against a write past the limit.
TEST(Print, StopsAtTheBufferEnd) {
  CHAR16 Buffer[6];
  std::fill(Buffer, Buffer + 6, u'#');
  EXPECT_EQ(UnicodeSPrint(Buffer, 5 * sizeof(CHAR16), u"%a", "abcdefgh"), 4u);
  EXPECT_EQ(std::u16string(Buffer), u"abcd");
  EXPECT_EQ(Buffer[5], u'#');
  // One byte is less than a single CHAR16, so nothing may be written. The 'a' of the call before
  // must still be there.
  EXPECT_EQ(UnicodeSPrint(Buffer, 1, u"x"), 0u);  // no room even for the terminator
  EXPECT_EQ(Buffer[0], u'a');
}

TEST_F(LibC, PrintWritesLongLinesToTheConsoleInFull) {
  const std::string Long(300, 'q');
  // 304 is "<", 300 letters, ">" and the CR LF that the newline becomes.
  EXPECT_EQ(Print(u"<%a>\n", Long.c_str()), 304u);
  EXPECT_EQ(Firmware.ConOut.Text, u"<" + std::u16string(300, u'q') + u">\r\n");
  EXPECT_GT(Firmware.ConOut.Calls, 1u);  // it came in pieces, none lost
}

// ---------------------------------------------------------------------------
TEST(Utf, Ucs2ToUtf8) {
  // Each half of a broken surrogate pair becomes U+FFFD, three bytes in UTF-8. The reversed pair
  // thus gives six bytes, not one character.
  const struct {
    std::u16string Wide;
    std::string    Narrow;
  } Rows[] = {
      {u"fs0:\\a.bmp", "fs0:\\a.bmp"},
      {u"", ""},
      {u"\u00e9\u20ac\uffff", "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
      {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},  // surrogate pairs
      {std::u16string(1, 0xD83D) + u"x", "\xEF\xBF\xBDx"},          // high surrogate alone
      {std::u16string(1, 0xDE00) + std::u16string(1, 0xD83D), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
  };
  for (const auto &Row : Rows) {
    CHAR8 Buffer[32];
    // With a null buffer the call only measures. Both forms must give the same count, terminator
    // not included, because a caller sizes its buffer from the first.
    EXPECT_EQ(Ucs2ToUtf8(Row.Wide.c_str(), nullptr), Row.Narrow.size());
    EXPECT_EQ(Ucs2ToUtf8(Row.Wide.c_str(), Buffer), Row.Narrow.size());
    EXPECT_EQ(std::string(Buffer), Row.Narrow);
  }
}

TEST(Utf, Utf8ToUcs2) {
  // U+FFFD, the replacement character, built from its number so the rows can join it to other
  // text.
  const std::u16string R(1, 0xFFFD);
  const struct {
    std::string    Narrow;
    // Whether these are the last bytes. If not, a sequence cut at the end stays unconsumed for the
    // next call: "ab\xE2\x82" consumes 2 of 4 bytes. If so, the cut part becomes one replacement
    // and all 4 are consumed.
    BOOLEAN        Final;
    // Room in code units, at most the 16 that Buffer holds. A character outside the BMP needs two
    // units and is not split when only one is left.
    UINTN          Room;
    std::u16string Wide;
    // Bytes used up, which the caller needs to know where to go on. It falls short of the input
    // when the room runs out or an unfinished sequence is held back.
    UINTN          Consumed;
  } Rows[] = {
      {"a.bmp", TRUE, 16, u"a.bmp", 5},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", TRUE, 16, u"\u00e9\u20ac\U0001F600", 9},
      {"\xC0\x80", TRUE, 16, R + R, 2},                   // overlong
      {"\xED\xA0\x80", TRUE, 16, R + R + R, 3},           // an encoded surrogate
      {"\xF4\x90\x80\x80", TRUE, 16, R + R + R + R, 4},   // past U+10FFFF
      {"\xE2\x82x", TRUE, 16, R + u"x", 3},               // a cut sequence is one replacement
      {"\xFF\x80", TRUE, 16, R + R, 2},
      {"ab\xE2\x82", FALSE, 16, u"ab", 2},                // kept for the next call
      {"ab\xE2\x82", TRUE, 16, u"ab" + R, 4},
      {"abc", TRUE, 2, u"ab", 2},                         // no room for more
      {"a\xF0\x9F\x98\x80", TRUE, 2, u"a", 1},            // a pair does not fit in one unit
  };
  for (const auto &Row : Rows) {
    CHAR16 Buffer[16];
    // A value no row expects, so a call that fails to set Consumed is noticed.
    UINTN  Consumed = 99;
    const UINTN Units = Utf8ToUcs2(Row.Narrow.data(), Row.Narrow.size(), Row.Final, Buffer, Row.Room, &Consumed);
    // The string is built from the returned count because the converter's result is not assumed to
    // end in a null; ExecuteCaller's Wide likewise adds the terminator itself.
    EXPECT_EQ(std::u16string(Buffer, Units), Row.Wide) << Row.Narrow;
    EXPECT_EQ(Consumed, Row.Consumed) << Row.Narrow;
  }
}

// ---------------------------------------------------------------------------
TEST_F(LibC, StandardOutputIsLineBufferedWithCrLf) {
  OrvaneLibC::printf("File size is [%d]", 86);
  EXPECT_EQ(Firmware.ConOut.Text, u"");  // waits for its newline
  // The leading newline completes the line begun by the call before, so both parts come out
  // together.
  OrvaneLibC::printf("\nh\xC3\xA9 \xF0\x9F\x98\x80\n");
  EXPECT_EQ(Firmware.ConOut.Text, u"File size is [86]\r\nh\u00e9 \U0001F600\r\n");
  OrvaneLibC::printf("tail");
  // A flush is what sends a line that has no newline yet.
  OrvaneLibC::fflush(OrvaneLibC::stdout);
  EXPECT_EQ(Firmware.ConOut.Text, u"File size is [86]\r\nh\u00e9 \U0001F600\r\ntail");
  EXPECT_EQ(Firmware.StdErr.Text, u"");
}

TEST_F(LibC, StandardOutputKeepsCharactersWhole) {
  // Long lines leave the buffer when it fills; a character cut there must arrive whole.
  std::string Line;
  std::u16string Shown;
  // 200 characters in 334 bytes: 67 euro signs of three bytes and 133 letters of one. Mixing the
  // lengths makes a full buffer likely to end in the middle of a character.
  for (int Index = 0; Index < 200; Index++) {
    Line += Index % 3 == 0 ? "\xE2\x82\xAC" : "z";
    Shown += Index % 3 == 0 ? u"\u20ac" : u"z";
  }
  OrvaneLibC::printf("%s\n", Line.c_str());
  EXPECT_EQ(Firmware.ConOut.Text, Shown + u"\r\n");
  // An unfinished character at the final flush becomes one replacement.
  OrvaneLibC::printf("\xE2\x82");
  OrvaneLibC::fflush(OrvaneLibC::stdout);
  EXPECT_EQ(Firmware.ConOut.Text, Shown + u"\r\n\ufffd");
}

TEST_F(LibC, StandardErrorGoesOutAtOnce) {
  // 12 is the number of characters in "no newline 1". The text must show without a newline or a
  // flush, unlike that of stdout.
  EXPECT_EQ(OrvaneLibC::fprintf(OrvaneLibC::stderr, "no newline %d", 1), 12);
  EXPECT_EQ(Firmware.StdErr.Text, u"no newline 1");
  // The count reports what was accepted, although the console has seen nothing of it yet.
  EXPECT_EQ(OrvaneLibC::printf("out"), 3);
  EXPECT_EQ(Firmware.ConOut.Text, u"");
  EXPECT_EQ(OrvaneLibC::fflush(nullptr), 0);  // all streams
  EXPECT_EQ(Firmware.ConOut.Text, u"out");
}

// ---------------------------------------------------------------------------
TEST_F(LibC, OpensAsTheShellResolvesPaths) {
  // Each file holds a different byte, so the byte read back tells which file a path led to, not
  // merely that something opened.
  HostShellAddFile(&Firmware, u"fs0:\\pics\\a.bmp", {1});
  HostShellAddFile(&Firmware, u"fs0:\\top.bmp", {2});
  HostShellAddFile(&Firmware, u"fs1:\\b\\\u00e9\U0001F600.bmp", {3});
  // Present but marked as a directory: fopen must refuse it even though the name resolves.
  HostShellAddFile(&Firmware, u"fs0:\\pics\\sub", {})->Directory = TRUE;
  const struct {
    const char *Path;
    const char *Mode;
    int         Byte;  // the file's one byte, or -1: not opened
  } Rows[] = {
      {"a.bmp", "rb", 1},                        // relative to the current directory
      {"A.BMP", "r", 1},
      {"fs0:\\pics\\a.bmp", "rb", 1},            // a mapped name
      {"fs0:/pics/a.bmp", "rb", 1},              // '/' between names
      {"\\top.bmp", "rb", 2},                    // from the current volume's root
      {"/top.bmp", "rb", 2},
      {"fs1:\\b\\\xC3\xA9\xF0\x9F\x98\x80.bmp", "rb", 3},  // UTF-8 to UCS-2, pair included
      {"top.bmp", "rb", -1},
      {"sub", "rb", -1},                         // a directory
      {"a.bmp", "wb", -1},                       // reading only
      {"a.bmp", "r+", -1},
      {"a.bmp", "rbx", -1},
      {"", "rb", -1},
  };
  for (const auto &Row : Rows) {
    OrvaneLibC::FILE *File = OrvaneLibC::fopen(Row.Path, Row.Mode);
    EXPECT_EQ(File != nullptr, Row.Byte >= 0) << Row.Path << " " << Row.Mode;
    if (File != nullptr) {
      UINT8 Byte = 0;
      EXPECT_EQ(OrvaneLibC::fread(&Byte, 1, 1, File), 1u);
      EXPECT_EQ(Byte, Row.Byte) << Row.Path;
      EXPECT_EQ(OrvaneLibC::fclose(File), 0);
    }
  }
  // The names as the shell received them. A relative name goes through unchanged for the shell to
  // resolve, while in row 3 "/" has become "\". The indexes match the rows only as long as each of
  // the first four asks the shell exactly once.
  EXPECT_EQ(Firmware.Shell.Opened[0], u"a.bmp");
  EXPECT_EQ(Firmware.Shell.Opened[3], u"fs0:\\pics\\a.bmp");
}

TEST_F(LibC, NoShellNoFiles) {
  // The file added next does exist, so the null result comes from the failed protocol lookup and
  // not from a missing name.
  HostFirmwareFailLocate(&Firmware, EFI_GUID(EFI_SHELL_PROTOCOL_GUID), EFI_NOT_FOUND);
  HostShellAddFile(&Firmware, u"fs0:\\pics\\a.bmp", {1});
  EXPECT_EQ(OrvaneLibC::fopen("a.bmp", "rb"), nullptr);
}

TEST_F(LibC, SeeksTellsAndReads) {
  std::vector<UINT8> Data(1000);
  for (UINTN Index = 0; Index < Data.size(); Index++) {
    // An odd factor repeats only after 256 bytes, so a 64-byte piece placed one or two pieces off
    // would not match.
    Data[Index] = (UINT8)(Index * 7);
  }
  HostShellAddFile(&Firmware, u"fs0:\\pics\\data", Data);
  // With at most 64 bytes per read, the 1000 bytes take 16 reads. fread must go on after a short
  // one and not take it for the end of the file.
  Firmware.Shell.ReadLimit = 64;  // the shell hands back less than asked
  OrvaneLibC::FILE *File = OrvaneLibC::fopen("data", "rb");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(OrvaneLibC::ftell(File), 0);
  EXPECT_EQ(OrvaneLibC::fseek(File, 0, SEEK_END), 0);
  EXPECT_EQ(OrvaneLibC::ftell(File), 1000);
  EXPECT_EQ(OrvaneLibC::fseek(File, -1001, SEEK_END), -1);  // before the start
  // From the end to 990, then 4 further on to 994, the position checked below.
  EXPECT_EQ(OrvaneLibC::fseek(File, -10, SEEK_END), 0);
  EXPECT_EQ(OrvaneLibC::fseek(File, 4, SEEK_CUR), 0);
  EXPECT_EQ(OrvaneLibC::ftell(File), 994);
  EXPECT_EQ(OrvaneLibC::fseek(File, 1, 7), -1);  // no such origin
  EXPECT_EQ(OrvaneLibC::fseek(File, 0, SEEK_SET), 0);
  std::vector<UINT8> Read(1100, 0);
  EXPECT_EQ(OrvaneLibC::fread(Read.data(), 1, 1100, File), 1000u);  // in pieces, up to the end
  EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Read.begin()));
  EXPECT_EQ(OrvaneLibC::fseek(File, 0, SEEK_SET), 0);
  // 1200 bytes are asked for and 1000 are there: three elements of 300 are complete, and the 100
  // bytes of the fourth don't count.
  EXPECT_EQ(OrvaneLibC::fread(Read.data(), 300, 4, File), 3u);  // whole elements only
  // The product is 2^64, which wraps to 0 in a 64-bit size_t. The call has to notice this itself,
  // as Read holds only 1100 bytes.
  EXPECT_EQ(OrvaneLibC::fread(Read.data(), (size_t)1 << 32, (size_t)1 << 32, File), 0u);  // size overflows
  // A zero element size has to be handled apart: the number of elements can't be had by dividing
  // the bytes by it.
  EXPECT_EQ(OrvaneLibC::fread(Read.data(), 0, 5, File), 0u);
  EXPECT_EQ(OrvaneLibC::fclose(File), 0);
}

TEST_F(LibC, HugeFilesReportTheirRealLength) {
  // Just over 4 GiB with no data behind it. A length cut to 32 bits would come out as 0x40, that
  // is 64 bytes.
  HostShellAddFile(&Firmware, u"fs0:\\pics\\huge", {})->Size = 0x100000040ull;
  OrvaneLibC::FILE *File = OrvaneLibC::fopen("huge", "rb");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(OrvaneLibC::fseek(File, 0, SEEK_END), 0);
  EXPECT_EQ(OrvaneLibC::ftell(File), 0x100000040ll);
  // From here the position can't be read: ftell must answer -1, not an old or made-up position,
  // and closing must still work.
  Firmware.Shell.FailPosition = TRUE;
  EXPECT_EQ(OrvaneLibC::ftell(File), -1);
  EXPECT_EQ(OrvaneLibC::fclose(File), 0);
}

TEST_F(LibC, MallocOverThePool) {
  // A zero size gives null without asking the pool, so callers can't read a null from malloc(0) as
  // lack of memory.
  EXPECT_EQ(OrvaneLibC::malloc(0), nullptr);
  EXPECT_EQ(Firmware.Pool.Allocations, 0u);
  VOID *Block = OrvaneLibC::malloc(100);
  ASSERT_NE(Block, nullptr);
  // The pointer handed out is the pool's own and the size exactly what was asked for, with no
  // header in front of it.
  ASSERT_EQ(Firmware.Pool.Live.count(Block), 1u);
  EXPECT_EQ(Firmware.Pool.Live[Block].Size, 100u);
  EXPECT_EQ(Firmware.Pool.Live[Block].PoolType, EfiLoaderData);
  OrvaneLibC::free(Block);
  OrvaneLibC::free(nullptr);
  // Makes the next allocation fail, which malloc must pass on as null.
  HostPoolFailAllocation(&Firmware, 1);
  EXPECT_EQ(OrvaneLibC::malloc(8), nullptr);
}

TEST(Memory, MatchesHostLibrary) {
  // Overlaps in both directions: {10, 0, 20} comes out right only when copied from the end, {0,
  // 10, 20} only from the start. {5, 6, 30} and {6, 5, 30} overlap in all but one byte, and {3, 3,
  // 9} moves a range onto itself.
  const struct {
    size_t To, From, Count;
  } Moves[] = {{0, 0, 0}, {0, 10, 20}, {10, 0, 20}, {5, 6, 30}, {6, 5, 30}, {3, 3, 9}, {0, 32, 32}};
  for (const auto &Move : Moves) {
    UINT8 Host[64], Ours[64];
    for (int Index = 0; Index < 64; Index++) {
      // 37 is odd, so the 64 bytes all differ and a byte from the wrong place can't match by
      // chance.
      Host[Index] = Ours[Index] = (UINT8)(Index * 37 + 1);
    }
    std::memmove(Host + Move.To, Host + Move.From, Move.Count);
    EXPECT_EQ(OrvaneLibC::memmove(Ours + Move.To, Ours + Move.From, Move.Count), Ours + Move.To);
    EXPECT_EQ(std::memcmp(Host, Ours, 64), 0) << Move.To << " " << Move.From << " " << Move.Count;
    // memcpy is undefined for overlapping ranges, so it runs only where one range ends before the
    // other begins: the empty move and {0, 32, 32}.
    if (Move.To + Move.Count <= Move.From || Move.From + Move.Count <= Move.To) {
      OrvaneLibC::memcpy(Ours + Move.To, Ours + Move.From, Move.Count);
      std::memcpy(Host + Move.To, Host + Move.From, Move.Count);
      EXPECT_EQ(std::memcmp(Host, Ours, 64), 0);
    }
    std::memset(Host + Move.From, 0x1FF, Move.Count);  // only the low byte counts
    OrvaneLibC::memset(Ours + Move.From, 0x1FF, Move.Count);
    EXPECT_EQ(std::memcmp(Host, Ours, 64), 0);
  }
  // "\x80" against "\x01" checks that bytes compare as unsigned: as signed chars the order would
  // be reversed. "abc" and "abd" are equal when only two bytes count.
  const struct {
    const char *A, *B;
    size_t      Count;
  } Compares[] = {{"abc", "abd", 3}, {"abd", "abc", 3}, {"abc", "abd", 2}, {"\x80", "\x01", 1}, {"", "", 0}};
  for (const auto &Compare : Compares) {
    const int Host = std::memcmp(Compare.A, Compare.B, Compare.Count);
    const int Ours = OrvaneLibC::memcmp(Compare.A, Compare.B, Compare.Count);
    // C fixes only the sign of memcmp's result, so both are reduced to -1, 0 or 1 before they are
    // compared.
    EXPECT_EQ((Ours > 0) - (Ours < 0), (Host > 0) - (Host < 0)) << Compare.A << " " << Compare.B;
  }
}

// ---------------------------------------------------------------------------
// Start-up: this binary's own main records what it was given.
TEST_F(LibC, StartTurnsResultsIntoStatuses) {
  // How main's int becomes a status: 0 stays success, 1 becomes EFI_ABORTED, other positive values
  // get the error bit, and negative ones are sign-extended, which sets that bit already. An EFI
  // error cast to int keeps only its low part, so EFI_UNSUPPORTED arrives as 3 and gets its error
  // bit back.
  const struct {
    int        Result;
    EFI_STATUS Status;
  } Rows[] = {
      {0, EFI_SUCCESS},
      {3, 0x8000000000000003ull},  // an error, not EFI_WARN_WRITE_FAILURE
      {(int)EFI_UNSUPPORTED, 0x8000000000000003ull},
      {14, 0x800000000000000Eull},
      {INT_MAX, 0x800000007FFFFFFFull},
      {1, 0x8000000000000015ull},  // EFI_ABORTED, not EFI_WARN_UNKNOWN_GLYPH
      {-1, 0xFFFFFFFFFFFFFFFFull},
      {INT_MIN, 0xFFFFFFFF80000000ull},  // widened with its sign: an error already
  };
  HostShellSetArguments(&Firmware, {u"Orvane.efi"});
  for (const auto &Row : Rows) {
    // The row is captured by reference, which holds because main runs within this same turn of the
    // loop.
    gMain.Body = [&Row] { return Row.Result; };
    EXPECT_EQ(OrvaneStart(), Row.Status) << Row.Result;
  }
  // One call of main for each row above, so a row added there changes this number.
  EXPECT_EQ(gMain.Calls, 8);
}

TEST_F(LibC, StartConvertsArgumentsAndFlushes) {
  // Covers a surrogate pair, an empty argument, which must keep its place, and a lone low
  // surrogate, which becomes U+FFFD.
  HostShellSetArguments(&Firmware, {u"Orvane.efi", u"fs0:\\\u00e9\U0001F600.bmp", u"", std::u16string(1, 0xDC00)});
  gMain.Body = [] {
    // Without a newline this stays in stdout's buffer after main returns, so it reaches the
    // console only if the start-up code flushes.
    OrvaneLibC::printf("unfinished line");
    return 0;
  };
  EXPECT_EQ(OrvaneStart(), EFI_SUCCESS);
  EXPECT_EQ(gMain.Calls, 1);
  EXPECT_EQ(gMain.Arguments, (std::vector<std::string>{"Orvane.efi", "fs0:\\\xC3\xA9\xF0\x9F\x98\x80.bmp", "",
                                                        "\xEF\xBF\xBD"}));
  EXPECT_EQ(Firmware.ConOut.Text, u"unfinished line");
}

TEST_F(LibC, StartFallsBackToTheOlderShellInterface) {
  CHAR16              Name[] = u"Orvane.efi";
  CHAR16              Path[] = u"a.bmp";
  CHAR16             *Argv[] = {Name, Path};
  EFI_SHELL_INTERFACE Interface = {};
  Interface.Argv = Argv;
  Interface.Argc = 2;
  EFI_GUID ParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
  // SetUp put the newer parameters protocol on the image handle. It has to go first, or the
  // start-up code would find its arguments there and not try the older interface.
  ASSERT_EQ(gBS->UninstallProtocolInterface(gImageHandle, &ParametersGuid, &Firmware.Parameters.Protocol), EFI_SUCCESS);
  HostFirmwareAddProtocol(&Firmware, gImageHandle, EFI_GUID(SHELL_INTERFACE_PROTOCOL_GUID), &Interface);
  EXPECT_EQ(OrvaneStart(), EFI_SUCCESS);
  EXPECT_EQ(gMain.Arguments, (std::vector<std::string>{"Orvane.efi", "a.bmp"}));
}


TEST_F(LibC, StartWithoutMemoryForArgumentsSkipsMain) {
  HostShellSetArguments(&Firmware, {u"Orvane.efi", u"a.bmp"});
  // A failure at the second or third allocation leaves earlier blocks behind. TearDown's pool
  // check makes sure the start-up code has freed them.
  for (UINTN Failing = 1; Failing <= 3; Failing++) {  // the array, then each argument
    HostPoolFailAllocation(&Firmware, Failing);
    EXPECT_EQ(OrvaneStart(), EFI_OUT_OF_RESOURCES);
  }
  EXPECT_EQ(gMain.Calls, 0);
}

// ---------------------------------------------------------------------------
// Outside a shell: loaded from \EFI\BOOT\BOOTX64.EFI, no shell parameters.
class NoShell : public testing::Test {
 protected:
  // No shell is installed here. The tests add the loaded image themselves with HostBootInstall,
  // and one leaves it out on purpose.
  VOID SetUp() override {
    HostFirmwareInstall(&Firmware);
    gMain = MAIN_RECORD();
  }
  VOID TearDown() override {
    EXPECT_TRUE(Firmware.Pool.Live.empty()) << Firmware.Pool.Live.size() << " blocks left";
    EXPECT_EQ(Firmware.Pool.BadFrees, 0u);
    // Covers what was opened on the boot volume, as the shell's list does in the other fixture.
    EXPECT_TRUE(Firmware.Boot.Open.empty());
    HostFirmwareUninstall(&Firmware);
  }
  // The words BootMain got after argv[0].
  std::vector<std::string> Words() const {
    // With no arguments recorded the range starts at begin(), because stepping past argv[0] would
    // leave an empty vector.
    return std::vector<std::string>(gMain.Arguments.begin() + (gMain.Arguments.empty() ? 0 : 1), gMain.Arguments.end());
  }
  HOST_FIRMWARE Firmware;
};

std::vector<UINT8> Bytes(std::initializer_list<UINT8> List) { return std::vector<UINT8>(List); }

// A is taken by value and extended, so the caller's vector stays as it was and calls can be
// nested.
std::vector<UINT8> Joined(std::vector<UINT8> A, const std::vector<UINT8> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST_F(NoShell, StartSplitsTextLoadOptionsAsTheShellDoes) {
  // EDK II's mark on the boot entries it makes itself (removable media):
  // 16 bytes of a GUID, no null unit in them.
  const std::vector<UINT8> AutoCreatedGuid = {0x4E, 0xAC, 0x08, 0x81, 0x11, 0x9F, 0x59, 0x4D,
                                              0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2};
  // The load options may be anything, not just text. Options with an odd size, no terminator or
  // control codes give no words at all, not a partial list, and BootMain still runs. Of the words,
  // only a first one that ends in .efi or names the image itself is dropped.
  const struct {
    const char              *Name;
    std::vector<UINT8>       Options;
    std::vector<std::string> Words;
  } Rows[] = {
      {"one word", HostTextOptions(u"a.bmp"), {"a.bmp"}},
      {"blanks and tabs", HostTextOptions(u"  a.bmp \t --timeout   5 "), {"a.bmp", "--timeout", "5"}},
      {"quotes keep blanks", HostTextOptions(u"\"my pics\\a b.bmp\" x"), {"my pics\\a b.bmp", "x"}},
      {"quotes inside a word", HostTextOptions(u"a\"b c\"d"), {"ab cd"}},
      {"empty quotes", HostTextOptions(u"\"\" x"), {"", "x"}},
      {"caret escapes", HostTextOptions(u"a^\"b ^^c ^ d"), {"a\"b", "^c", " d"}},
      {"unclosed quote", HostTextOptions(u"\"a b"), {"a b"}},
      {"non-ASCII", HostTextOptions(u"\u00e9\U0001F600.bmp"), {"\xC3\xA9\xF0\x9F\x98\x80.bmp"}},
      {"own path first", HostTextOptions(u"\\EFI\\BOOT\\BOOTX64.EFI a.bmp"), {"a.bmp"}},
      {"any .efi first", HostTextOptions(u"Orvane.efi a.bmp"), {"a.bmp"}},
      {"a name like its own but no .efi", HostTextOptions(u"bootx64 a.bmp"), {"bootx64", "a.bmp"}},
      {"own path only", HostTextOptions(u"/efi/boot/bootx64.efi"), {}},
      {".efi later stays", HostTextOptions(u"a.bmp --then b.efi c.efi"), {"a.bmp", "--then", "b.efi", "c.efi"}},
      {"text ends at its null", Joined(HostTextOptions(u"a.bmp"), Bytes({'x', 0, 1, 2})), {"a.bmp"}},
      {"blanks only", HostTextOptions(u"   "), {}},
      {"terminator only", HostTextOptions(u""), {}},
      {"nothing", {}, {}},
      {"binary: a boot entry's GUID", AutoCreatedGuid, {}},
      {"binary: control codes", HostTextOptions(u"a\u0001b"), {}},
      {"odd size", Joined(HostTextOptions(u"a.bmp"), Bytes({0})), {}},
      {"no terminator", Bytes({'a', 0, '.', 0, 'b', 0}), {}},
      {"half a unit", Bytes({'a'}), {}},
  };
  for (const auto &Row : Rows) {
    HostBootInstall(&Firmware, u"\\EFI\\BOOT\\BOOTX64.EFI", Row.Options);
    // A warning on purpose: BootMain's status must come back unchanged, whereas a small positive
    // result from main would be turned into an error.
    gMain.BootBody = [] { return (EFI_STATUS)EFI_WARN_STALE_DATA; };
    EXPECT_EQ(OrvaneStart(), EFI_WARN_STALE_DATA) << Row.Name;  // BootMain's status as it is
    EXPECT_EQ(Words(), Row.Words) << Row.Name;
    // argv[0] comes from the loaded image and is there even when the options are unusable or
    // empty.
    EXPECT_EQ(gMain.Arguments[0], "\\EFI\\BOOT\\BOOTX64.EFI") << Row.Name;
  }
  // Each row must reach BootMain once, those with refused options included.
  EXPECT_EQ(gMain.BootCalls, (int)(sizeof(Rows) / sizeof(Rows[0])));
  EXPECT_EQ(gMain.Calls, 0);
}

// An image renamed without ".efi", its path first.
TEST_F(NoShell, StartDropsTheImagesOwnName) {
  // The word and the path differ in case and neither ends in .efi, so only a match with the
  // image's own path, case ignored, can drop it.
  HostBootInstall(&Firmware, u"\\EFI\\x\\ORVANE", HostTextOptions(u"\\efi\\x\\orvane pic"));
  EXPECT_EQ(OrvaneStart(), EFI_SUCCESS);
  EXPECT_EQ(Words(), (std::vector<std::string>{"pic"}));
}

TEST_F(NoShell, StartReadsOptionsAtAnyAddress) {
  HostBootInstall(&Firmware, u"\\Orvane.efi", Joined(Bytes({0}), HostTextOptions(u"x y")));
  // The text now begins one byte into the buffer, at an address not aligned for CHAR16. The
  // options must therefore not be read through a plain CHAR16 pointer.
  Firmware.Boot.Image.LoadOptions = Firmware.Boot.Options.data() + 1;
  // Leaves out the byte put in front: 9 bytes become 8, the three characters and their terminator.
  Firmware.Boot.Image.LoadOptionsSize--;
  EXPECT_EQ(OrvaneStart(), EFI_SUCCESS);
  EXPECT_EQ(Words(), (std::vector<std::string>{"x", "y"}));
}

// The image's own path from its loaded image's FilePath: path name nodes
// joined with one "\" between names, whatever separators they hold.
TEST_F(NoShell, StartNamesTheImageByItsFilePath) {
  // One file path node: type, subtype, a 16-bit length with its low byte first, then the text. The
  // length counts the 4-byte header, so BOOTAA64's 22 characters and terminator give 4 + 46 = 50.
  // The high byte is fixed at 0, which limits a node to 255 bytes.
  auto Node = [](const std::u16string &Text) {
    const std::vector<UINT8> Units = HostTextOptions(Text);
    return Joined(Bytes({MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, (UINT8)(4 + Units.size()), 0}), Units);
  };
  // The node that ends a device path. The walk over the nodes relies on it, so each row's path
  // finishes with it.
  const std::vector<UINT8> End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH, 4, 0};
  const struct {
    std::vector<UINT8> FilePath;
    const char        *ImagePath;
  } Rows[] = {
      {Joined(Node(u"\\EFI\\BOOT\\BOOTAA64.EFI"), End), "\\EFI\\BOOT\\BOOTAA64.EFI"},
      {Joined(Joined(Node(u"\\EFI\\orvane\\"), Node(u"Orvane.efi")), End), "\\EFI\\orvane\\Orvane.efi"},
      {Joined(Joined(Node(u"EFI"), Node(u"orvane.efi")), End), "\\EFI\\orvane.efi"},
      {Joined(Node(u"/EFI//x/y.efi"), End), "\\EFI\\x\\y.efi"},  // U-Boot's separators
      {Joined(Bytes({0x01, 0x04, 4, 0}), Joined(Node(u"\\a.efi"), End)), "\\a.efi"},  // other nodes skipped
      {End, ""},                                                              // loaded from memory
  };
  for (const auto &Row : Rows) {
    HostBootInstall(&Firmware, u"", {});
    Firmware.Boot.FilePath   = Row.FilePath;
    // Set after the assignment above, which may move the vector's storage and leave an earlier
    // pointer dangling.
    Firmware.Boot.Image.FilePath = Firmware.Boot.FilePath.data();
    EXPECT_EQ(OrvaneStart(), EFI_SUCCESS);
    // With no options argv holds the path alone. For an image without a path it is still there, as
    // an empty string.
    EXPECT_EQ(gMain.Arguments, (std::vector<std::string>{Row.ImagePath}));
  }
}

// 65535 units are a command line; one more is refused before anything is
// sized from it (the sizes must stay in range on 32-bit targets).
TEST_F(NoShell, StartRefusesOverlongOptions) {
  HostBootInstall(&Firmware, u"\\Orvane.efi", HostTextOptions(std::u16string(0xFFFF, u'a')));
  EXPECT_EQ(OrvaneStart(), EFI_SUCCESS);
  EXPECT_EQ(Words(), (std::vector<std::string>{std::string(0xFFFF, 'a')}));
  HostBootInstall(&Firmware, u"\\Orvane.efi", HostTextOptions(std::u16string(0x10000, u'a')));
  EXPECT_EQ(OrvaneStart(), EFI_INVALID_PARAMETER);
  // Still 1 from the accepted line: the overlong one is refused before BootMain is called.
  EXPECT_EQ(gMain.BootCalls, 1);
}

TEST_F(NoShell, StartWithoutLoadedImageSkipsBootMain) {
  // HostBootInstall was not called, so the image handle has neither shell parameters nor a loaded
  // image to take arguments and a path from.
  EXPECT_EQ(OrvaneStart(), EFI_UNSUPPORTED);
  EXPECT_EQ(gMain.BootCalls + gMain.Calls, 0);
}

TEST_F(NoShell, FilesOpenOnTheImagesVolumeBesideIt) {
  // The image's directory, \EFI\BOOT, takes the place of a current directory for relative names.
  HostBootInstall(&Firmware, u"\\EFI\\BOOT\\BOOTX64.EFI", {});
  HostVolumeAddFile(&Firmware, u"\\EFI\\BOOT\\orvane.bmp", {1});
  HostVolumeAddFile(&Firmware, u"\\top.bmp", {2});
  HostVolumeAddFile(&Firmware, u"\\EFI\\other\\b.bmp", {3});
  HostVolumeAddFile(&Firmware, u"\\EFI\\BOOT\\sub", {})->Directory = TRUE;
  const struct {
    const char    *Path;
    int            Byte;    // the file's one byte, or -1: not opened
    // The full path after ".", ".." and doubled separators have been resolved. It is checked for
    // names that fail as well, so a refusal can't hide a wrongly resolved path: "" asks for the
    // image's directory and is then turned down as a directory.
    const char16_t *Asked;  // the path the volume was asked for
  } Rows[] = {
      {"orvane.bmp", 1, u"\\EFI\\BOOT\\orvane.bmp"},
      {"ORVANE.BMP", 1, u"\\EFI\\BOOT\\ORVANE.BMP"},
      {"./orvane.bmp", 1, u"\\EFI\\BOOT\\orvane.bmp"},
      {"sub/../orvane.bmp", 1, u"\\EFI\\BOOT\\orvane.bmp"},
      {"..\\other\\\\b.bmp", 3, u"\\EFI\\other\\b.bmp"},
      {"../../../../top.bmp", 2, u"\\top.bmp"},  // ".." at the root stays there
      {"\\top.bmp", 2, u"\\top.bmp"},
      {"/top.bmp", 2, u"\\top.bmp"},
      {"\\EFI/BOOT\\orvane.bmp", 1, u"\\EFI\\BOOT\\orvane.bmp"},
      {"\xC3\xA9.bmp", -1, u"\\EFI\\BOOT\\\u00e9.bmp"},
      {"sub", -1, u"\\EFI\\BOOT\\sub"},  // a directory
      {"..", -1, u"\\EFI"},
      {"", -1, u"\\EFI\\BOOT"},
      {"fs0:\\top.bmp", -1, u"\\EFI\\BOOT\\fs0:\\top.bmp"},  // no mapped names outside a shell
  };
  for (const auto &Row : Rows) {
    // Emptied for each row, so that the one entry expected below belongs to this row.
    Firmware.Boot.Opened.clear();
    OrvaneLibC::FILE *File = OrvaneLibC::fopen(Row.Path, "rb");
    EXPECT_EQ(File != nullptr, Row.Byte >= 0) << Row.Path;
    // Stops the test here if nothing was asked for, as the next line reads the first entry.
    ASSERT_EQ(Firmware.Boot.Opened.size(), 1u) << Row.Path;
    EXPECT_EQ(Firmware.Boot.Opened[0], Row.Asked) << Row.Path;
    if (File != nullptr) {
      UINT8 Byte = 0;
      EXPECT_EQ(OrvaneLibC::fread(&Byte, 1, 1, File), 1u);
      EXPECT_EQ(Byte, Row.Byte) << Row.Path;
      EXPECT_EQ(OrvaneLibC::fclose(File), 0);
    }
  }
}

TEST_F(NoShell, VolumeFilesSeekTellAndRead) {
  HostBootInstall(&Firmware, u"\\Orvane.efi", {});
  std::vector<UINT8> Data(300);
  for (UINTN Index = 0; Index < Data.size(); Index++) {
    Data[Index] = (UINT8)(Index * 5);
  }
  HostVolumeAddFile(&Firmware, u"\\data", Data);
  HostVolumeAddFile(&Firmware, u"\\huge", {})->Size = 0x100000040ull;
  OrvaneLibC::FILE *File = OrvaneLibC::fopen("data", "rb");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(OrvaneLibC::fseek(File, 0, SEEK_END), 0);
  EXPECT_EQ(OrvaneLibC::ftell(File), 300);
  // Relative to the end reached above: 300 - 100 = 200.
  EXPECT_EQ(OrvaneLibC::fseek(File, -100, SEEK_CUR), 0);
  EXPECT_EQ(OrvaneLibC::ftell(File), 200);
  EXPECT_EQ(OrvaneLibC::fseek(File, 0, SEEK_SET), 0);
  std::vector<UINT8> Read(400, 0);
  EXPECT_EQ(OrvaneLibC::fread(Read.data(), 1, 400, File), 300u);
  EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Read.begin()));
  EXPECT_EQ(OrvaneLibC::fclose(File), 0);
  // The leading "/" starts at the volume's root; "data" got there too because the image itself
  // lies in the root.
  File = OrvaneLibC::fopen("/huge", "r");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(OrvaneLibC::fseek(File, 0, SEEK_END), 0);
  EXPECT_EQ(OrvaneLibC::ftell(File), 0x100000040ll);
  EXPECT_EQ(OrvaneLibC::fclose(File), 0);
}

TEST_F(NoShell, NoFileSystemNoFiles) {
  HostBootInstall(&Firmware, u"\\Orvane.efi", {});
  HostVolumeAddFile(&Firmware, u"\\a.bmp", {1});
  // The address serves only as a handle with no protocols on it. The file just added is on the
  // image's real volume, so null here means that fopen looks at the image's own device and at no
  // other.
  Firmware.Boot.Image.DeviceHandle = &Firmware;  // a handle without a file system
  EXPECT_EQ(OrvaneLibC::fopen("a.bmp", "rb"), nullptr);
}

}  // namespace

// Called by OrvaneStart when there are shell arguments. It runs within the test, so a failed
// expectation here counts against that test.
int main(int argc, char *argv[]) {
  gMain.Calls++;
  gMain.Arguments.assign(argv, argv + argc);
  // C promises a null after the last argument, so the start-up code's array needs one entry more
  // than argc.
  EXPECT_EQ(argv[argc], nullptr);
  return gMain.Body();
}

// Called by OrvaneStart when there is no shell. It shares the argument record with main but has
// its own counter, which lets the tests tell which of the two ran.
EFI_STATUS BootMain(int argc, char *argv[]) {
  gMain.BootCalls++;
  gMain.Arguments.assign(argv, argv + argc);
  EXPECT_EQ(argv[argc], nullptr);
  return gMain.BootBody();
}
