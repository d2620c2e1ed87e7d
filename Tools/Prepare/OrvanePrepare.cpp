// orvane-prepare [options] INPUT OUTPUT.bmp: turns a picture into a bitmap
// that Orvane shows, checks it with the translation routine itself, and only
// then puts it in place.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Prepare.h"
#include "SafeOutput.h"
#include "Screen.h"
#include "Signature.h"

enum { OptionBackground, OptionFit, OptionScreen, OptionDepth, OptionNoDither, OptionStoredColours };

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
static std::string ReadOptions(const TOOL_COMMAND_LINE &Line, PREPARE_OPTIONS *Options) {
  bool Fit = false, Screen = false;
  for (const TOOL_OPTION_USE &Use : Line.Uses) {
    switch (Use.Id) {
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
        std::string Error = ReadScreenSize(Use.Value, ScreenSysfsRoot(), &Options->FitWidth, &Options->FitHeight);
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

// Checks the bitmap with the routine and only then puts it in place. A file
// is read back from the temporary file its rows went to; a stream, which
// cannot be read back, is checked in memory before it is written. Returns an
// empty string or the one line.
static std::string WriteVerified(SAFE_OUTPUT *Output, const PREPARE_BITMAP &Bitmap) {
  const size_t Size = Bitmap.Layout.FileSize;
  if (SafeOutputInPlace(Output)) {
    std::string Error = PrepareVerify(Bitmap.Memory.get(), Size, Bitmap.Width, Bitmap.Height);
    return Error.empty() ? SafeOutputWriteAll(Output, Bitmap.Memory.get(), Size) : Error;
  }
  // The containers' one failure is running out of memory: it must not leave
  // the temporary file behind.
  std::string Error;
  try {
    std::vector<UINT8> Written;
    Error = SafeOutputReadBack(Output, &Written);
    if (Error.empty() && Written.size() != Size) {
      Error = "cannot read back " + Output->Temporary + ": " + std::to_string(Written.size()) + " bytes, not " +
              std::to_string(Size);
    }
    if (Error.empty()) {
      Error = PrepareVerify(Written.data(), Written.size(), Bitmap.Width, Bitmap.Height);
    }
  } catch (const std::bad_alloc &) {
    Error = "out of memory while checking " + Output->Name;
  }
  if (Error.empty()) {
    Error = SafeOutputCommit(Output);
  }
  if (!Error.empty()) {
    SafeOutputDiscard(Output);
  }
  return Error;
}

static int Prepare(int argc, char **argv) {
  TOOL_COMMAND_LINE Line;
  if (int Exit = ReadCommandLine(&Command, argc, argv, &Line); Exit >= 0) {
    return Exit;
  }
  PREPARE_OPTIONS Options = {{0, 0, 0}, 0, 0, 24, FALSE, FALSE};
  std::string Error = ReadOptions(Line, &Options);
  if (!Error.empty()) {
    return Fail(Error);
  }
  const std::string &InputPath = Line.Operands[0];
  SAFE_OUTPUT Output;
  if (!(Error = SafeOutputPlan(Line.Operands[1], InputPath, &Output)).empty()) {
    return Fail(Error);
  }

  PREPARE_BITMAP Bitmap = {&Output, 0, 0, 0, {}, nullptr};
  if (!(Error = PrepareDecode(InputPath.c_str(), Options, &Bitmap)).empty()) {
    SafeOutputDiscard(&Output);
    return Fail(Error);
  }
  if (!(Error = WriteVerified(&Output, Bitmap)).empty()) {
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
