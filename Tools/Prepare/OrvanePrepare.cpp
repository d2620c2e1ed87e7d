// orvane-prepare [options] INPUT OUTPUT.bmp: turns a picture into a bitmap
// that Orvane shows, checks it with the translation routine itself, and only
// then puts it in place.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "CommandLine.h"
#include "Confine.h"
#include "Decode.h"
#include "Prepare.h"
#include "ReadWholeFile.h"
#include "SafeOutput.h"
#include "Screen.h"
#include "Signature.h"

enum {
  OptionBackground,
  OptionFit,
  OptionScreen,
  OptionDepth,
  OptionNoDither,
  OptionStoredColours,
  OptionMemoryLimit,
  OptionTimeLimit
};

static const TOOL_OPTION Options[] = {
    {OptionBackground, "--background", "RRGGBB",
     "compose transparent pixels over this colour, RRGGBB or #RRGGBB (default 000000)"},
    {OptionFit, "--fit", "WIDTHxHEIGHT", "scale down (Lanczos3, aspect kept, never up) to fit that rectangle"},
    {OptionScreen, "--screen", "WIDTHxHEIGHT",
     "fit into the part of that screen Orvane draws on, (WIDTH-320)xHEIGHT; this-machine: this machine's firmware screen"},
    {OptionDepth, "--depth", "8|24", "bits per pixel: 24 (default), or 8 with a full 256-entry colour map"},
    {OptionNoDither, "--no-dither", nullptr, "with --depth 8, quantise to the nearest colours without dithering"},
    {OptionStoredColours, "--stored-colours", nullptr,
     "keep the stored colour values: no ICC profile, PNG gamma or CMYK profile applied"},
    {OptionMemoryLimit, "--memory-limit", "MIB", CONFINE_MEMORY_OPTION_HELP},
    {OptionTimeLimit, "--time-limit", "SECONDS", CONFINE_TIME_OPTION_HELP},
};

// The formats read come from the decoders' format table.
static const std::string Description = "Turns a picture (" + SignatureReadList(", ") +
                                       ") into a bitmap\n"
                                       "that Orvane.efi shows, checks it with TranslateBmpToGopBlt and only then "
                                       "puts it in place, keeping an\n"
                                       "existing OUTPUT's mode and owner.";

static const TOOL_COMMAND Command = {
    "orvane-prepare", "INPUT OUTPUT.bmp", Description.c_str(), Options, sizeof(Options) / sizeof(Options[0]), 2, 2};

static int Fail(const std::string &Message) { return ToolFail(&Command, Message); }

// "RRGGBB" or "#RRGGBB".
static bool ParseColor(std::string Text, UINT8 Color[3]) {
  if (!Text.empty() && Text[0] == '#') {
    Text.erase(0, 1);
  }
  if (Text.size() != 6 || strspn(Text.c_str(), "0123456789abcdefABCDEF") != 6) {
    return false;
  }
  unsigned long Value = strtoul(Text.c_str(), nullptr, 16);
  Color[0] = (Value >> 16) & 0xFF;
  Color[1] = (Value >> 8) & 0xFF;
  Color[2] = Value & 0xFF;
  return true;
}

// The options' values into Options; an empty string or the line that tells
// which is wrong.
static std::string ReadOptions(const TOOL_COMMAND_LINE &Line, PREPARE_OPTIONS *Options, CONFINE_LIMITS *Limits) {
  bool Fit = false, Screen = false;
  for (const TOOL_OPTION_USE &Use : Line.Uses) {
    std::string Error;
    switch (Use.Id) {
      case OptionMemoryLimit:
        if (!(Error = ConfineReadMemoryLimit(Use.Value, Limits)).empty()) {
          return Error;
        }
        break;
      case OptionTimeLimit:
        if (!(Error = ConfineReadTimeLimit(Use.Value, Limits)).empty()) {
          return Error;
        }
        break;
      case OptionBackground:
        if (!ParseColor(Use.Value, Options->Background)) {
          return "--background wants six hexadecimal digits RRGGBB or #RRGGBB, not \"" + Use.Value + "\"";
        }
        break;
      case OptionFit:
        Fit = true;
        if (!ParseSize(Use.Value, &Options->FitWidth, &Options->FitHeight)) {
          return "--fit wants WIDTHxHEIGHT, each 1 to 65535, not \"" + Use.Value + "\"";
        }
        break;
      case OptionScreen: {
        Screen = true;
        Error = ReadScreenSize(Use.Value, ScreenSysfsRoot(), &Options->FitWidth, &Options->FitHeight);
        if (!Error.empty()) {
          return Error;
        }
        if (Options->FitWidth <= ORVANE_DRAW_COLUMN) {
          return "--screen width must be more than " + std::to_string(ORVANE_DRAW_COLUMN) +
                 ", the column Orvane draws from";
        }
        Options->FitWidth -= ORVANE_DRAW_COLUMN;
        break;
      }
      case OptionDepth:
        if (Use.Value != "8" && Use.Value != "24") {
          return "--depth wants 8 or 24, not \"" + Use.Value + "\"";
        }
        Options->BitCount = (UINT16)std::stoi(Use.Value);
        break;
      case OptionNoDither:
        Options->NoDither = TRUE;
        break;
      case OptionStoredColours:
        Options->StoredColours = TRUE;
        break;
    }
  }
  if (Fit && Screen) {
    return "--fit and --screen both give the size; use one";
  }
  return "";
}

// Checks the bitmap with the routine and only then puts it in place: read
// back from Rows, the file its rows went to (Output's temporary file, or for
// a stream, which cannot be read back, a file in memory). Returns an empty
// string or the one line; the output is then discarded.
static std::string WriteVerified(SAFE_OUTPUT *Output, SAFE_OUTPUT *Rows, const PREPARE_BITMAP &Bitmap) {
  const size_t Size = Bitmap.Layout.FileSize;
  // The containers' one failure is running out of memory: it must not leave
  // the temporary file behind.
  std::string Error;
  try {
    std::vector<UINT8> Written;
    Error = SafeOutputReadBack(Rows, &Written);
    if (Error.empty() && Written.size() != Size) {
      Error = "cannot read back " + Rows->Temporary + ": " + std::to_string(Written.size()) + " bytes, not " +
              std::to_string(Size);
    }
    if (Error.empty()) {
      Error = PrepareVerify(Written.data(), Written.size(), Bitmap.Width, Bitmap.Height);
    }
    if (Error.empty() && Rows != Output) {
      Error = SafeOutputWriteAll(Output, Written.data(), Size);
    }
  } catch (const std::bad_alloc &) {
    Error = "out of memory while checking " + Output->Name;
  }
  if (Error.empty() && Rows == Output) {
    Error = SafeOutputCommit(Output);
  }
  if (!Error.empty()) {
    SafeOutputDiscard(Output);
  }
  return Error;
}

// The picture's size and layout, as the confined child hands them back.
typedef struct {
  UINT32          Width;
  UINT32          Height;
  UINT16          BitCount;
  BMP_FILE_LAYOUT Layout;
} PREPARE_WRITTEN;

// What the picture written may cost beyond the budget: 24 bits, four times
// its file's size (a loader decoding at full size holds 4 bytes a pixel,
// libvips's window and threads' stacks the rest, counted as data before they
// are touched); 8 bits, 16 bytes a pixel (the picture kept for its colour
// map, the palette PNG, the quantiser's copies); and a second of processor
// time for every 4 million pixels.
static VOID GrowForPicture(CONFINED_CHILD *Child, const BMP_FILE_LAYOUT &Layout, UINT16 BitCount) {
  const UINT64 Pixels = (UINT64)Layout.PixelDataSize * 8 / BitCount;
  ConfineGrow(Child, BitCount == 8 ? 16 * Pixels : 4 * (UINT64)Layout.FileSize, (UINT32)(Pixels >> 22));
}

// The formats libvips's loaders decode whole, at their full size, unless
// they are shrunk on load, and what a pixel then takes (measured on
// 8000x4500 pictures: the frame and the canvas, the planes and the picture),
// so that a small file claiming a large one is refused before it is decoded.
static const struct {
  PICTURE_FORMAT Format;
  UINT32         BytesPerPixel;
} kWholeDecodes[] = {{PictureFormatGif, 8}, {PictureFormatHeif, 10}, {PictureFormatWebp, 8}};

// Room the libraries and threads take beside a whole decode.
#define PREPARE_DECODE_SLACK (64ull << 20)

// The refusal of a source that would be decoded whole past the budget, or
// an empty string.
static std::string RefuseWholeDecode(const PREPARE_SOURCE &Source, UINT64 Budget) {
  for (const auto &Row : kWholeDecodes) {
    const UINT64 Cost = (UINT64)Source.Width * Source.Height * Row.BytesPerPixel + PREPARE_DECODE_SLACK;
    if (Row.Format == Source.Format && !Source.ShrunkOnLoad && Cost > Budget) {
      return std::string("the ") + SignatureName(Source.Format) + " picture, " + std::to_string(Source.Width) + "x" +
             std::to_string(Source.Height) + ", is decoded at its full size, about " +
             std::to_string(Cost >> 20) + " MiB, more than the decoding's " + std::to_string(Budget >> 20) +
             " MiB (--memory-limit)";
    }
  }
  return "";
}

// Decodes Path in a confined child, which may read the input and its folder
// (an SVG's linked pictures) and writes the rows into Bitmap->Output.
static std::string PrepareConfined(const std::string &Path, const PREPARE_OPTIONS &Options, CONFINE_LIMITS Limits,
                                   PREPARE_BITMAP *Bitmap) {
  if (Path != "-") {
    const size_t Slash = Path.rfind('/');
    Limits.Readable = {Path, Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash)};
  }
  const CONFINE_WORK Work = [&](CONFINED_CHILD *Child, std::string *Result) {
    Bitmap->Decoding = [Child](PICTURE_FORMAT Format) { ConfineTellDecoder(Child, DecodeWorkerName(Format)); };
    Bitmap->Sized    = [Child](const BMP_FILE_LAYOUT &Layout, UINT16 BitCount, const PREPARE_SOURCE &Source) {
      GrowForPicture(Child, Layout, BitCount);
      return RefuseWholeDecode(Source, ConfineMemoryBudget(Child));
    };
    const std::string Error = PrepareDecode(Path.c_str(), Options, Bitmap);
    if (Error.empty()) {
      const PREPARE_WRITTEN Written = {Bitmap->Width, Bitmap->Height, Bitmap->BitCount, Bitmap->Layout};
      Result->assign((const char *)&Written, sizeof(Written));
    }
    return Error;
  };
  std::string Result;
  if (std::string Error = ConfineRun(Limits, InputName(Path) + ": ", Work, &Result); !Error.empty()) {
    return Error;
  }
  PREPARE_WRITTEN Written;
  if (Result.size() != sizeof(Written)) {
    return InputName(Path) + ": the decoder handed back no picture";
  }
  memcpy(&Written, Result.data(), sizeof(Written));
  Bitmap->Width    = Written.Width;
  Bitmap->Height   = Written.Height;
  Bitmap->BitCount = Written.BitCount;
  Bitmap->Layout   = Written.Layout;
  return "";
}

static int Prepare(int argc, char **argv) {
  TOOL_COMMAND_LINE Line;
  if (int Exit = ReadCommandLine(&Command, argc, argv, &Line); Exit >= 0) {
    return Exit;
  }
  PREPARE_OPTIONS Options = {{0, 0, 0}, 0, 0, 24, FALSE, FALSE};
  CONFINE_LIMITS Limits = ConfineDefaultLimits();
  std::string Error = ReadOptions(Line, &Options, &Limits);
  if (!Error.empty()) {
    return Fail(Error);
  }
  const std::string &InputPath = Line.Operands[0];
  SAFE_OUTPUT Output;
  if (!(Error = SafeOutputPlan(Line.Operands[1], InputPath, &Output)).empty()) {
    return Fail(Error);
  }
  // The rows go to the temporary file, or for a stream to a file in memory,
  // opened here so that the child writes nothing else.
  SAFE_OUTPUT Rows = Output;
  if (SafeOutputInPlace(&Output)) {
    Rows.Temporary = "the bitmap in memory";
    if ((Rows.Fd = memfd_create("orvane-prepare", MFD_CLOEXEC)) < 0) {
      return Fail("cannot write " + Output.Name + ": " + strerror(errno));
    }
  } else if (!(Error = SafeOutputOpen(&Output)).empty()) {
    return Fail(Error);
  }
  SAFE_OUTPUT *Written = SafeOutputInPlace(&Output) ? &Rows : &Output;
  PREPARE_BITMAP Bitmap = {Written, 0, 0, 0, {}, {}, {}};
  if ((Error = PrepareConfined(InputPath, Options, Limits, &Bitmap)).empty()) {
    Error = WriteVerified(&Output, Written, Bitmap);
  }
  if (Written == &Rows) {
    close(Rows.Fd);
  }
  if (!Error.empty()) {
    SafeOutputDiscard(&Output);
    return Fail(Error);
  }
  // A bitmap on standard output leaves the report to standard error.
  fprintf(SafeOutputIsStandardOutput(&Output) ? stderr : stdout,
          "%s: %ux%u, %u bits per pixel, %u bytes; fits screens of at least %s\n", Output.Name.c_str(),
          Bitmap.Width, Bitmap.Height, Options.BitCount, Bitmap.Layout.FileSize,
          SmallestScreenText(Bitmap.Width, Bitmap.Height).c_str());
  return ToolFinish(&Command, 0);
}

int main(int argc, char **argv) {
  // Before the output exists, running out of memory loses nothing.
  try {
    return Prepare(argc, argv);
  } catch (const std::bad_alloc &) {
    return Fail("out of memory");
  }
}
