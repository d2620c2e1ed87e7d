// orvane-preview [options] FILE.bmp [OUT.ppm|OUT.png]: tells on the host whether the
// firmware will show a picture, and why not. The first line of output is
// "Success WIDTHxHEIGHT" or "<status name>: <reason>"; the exit status is the
// translation's status, low 32 bits (with --screen, Blt's), 1 for the tool's own failures, or
// TOOL_EXIT_USAGE (64) for a usage error.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BitmapTranslationInternal.h"
#include "CommandLine.h"
#include "Confine.h"
#include "Decode.h"
#include "HostPool.h"
#include "PreviewImage.h"
#include "PreviewReason.h"
#include "ReadStream.h"
#include "ReadWholeFile.h"
#include "SafeOutput.h"
#include "Screen.h"

namespace {

enum { OptionScreen, OptionScreenImage, OptionForce, OptionMemoryLimit, OptionTimeLimit };

const TOOL_OPTION kOptions[] = {
    {OptionScreen, "--screen", "WIDTHxHEIGHT",
     "answer as the firmware's Blt on that screen; this-machine: this machine's firmware screen", 0},
    {OptionScreenImage, "--screen-image", "SCREEN.png",
     "also write that whole screen as the firmware leaves it (.png or .ppm; needs --screen)", 0},
    {OptionForce, "--force", nullptr, "replace an existing output even when it is write-protected", 0},
    {OptionMemoryLimit, "--memory-limit", "MIB", CONFINE_MEMORY_OPTION_HELP, 0},
    {OptionTimeLimit, "--time-limit", "SECONDS", CONFINE_TIME_OPTION_HELP, 0},
};

const TOOL_COMMAND kCommand = {
    "orvane-preview", "FILE.bmp [OUT.ppm|OUT.png]",
    "Runs the firmware's TranslateBmpToGopBlt on FILE.bmp and says whether Orvane.efi will show it. "
    "The first line is \"Success WIDTHxHEIGHT\" or the status as the firmware prints it and why; "
    "it goes to standard error when a picture goes to standard output (-, written as PNG).\n"
    "OUT.ppm or OUT.png: also write the converted picture.\n"
    "Exit status: 0 shown; the status's low 32 bits when refused (Unsupported: 3; Invalid Parameter, "
    "a picture past the screen's edge: 2); 1 when FILE.bmp cannot be read, an output cannot be written "
    "or this machine's screen cannot be had; 64 for a usage error.\n",
    kOptions, sizeof(kOptions) / sizeof(kOptions[0]), 1, 2};

// An output to write: where, as what.
typedef struct {
  std::string    Path;  // empty: none asked for
  PREVIEW_FORMAT Format;
  SAFE_OUTPUT    Output;
} PREVIEW_OUTPUT;

// Checks the name: an empty string, or the line of the usage error.
std::string OutputNameError(PREVIEW_OUTPUT *Output) {
  Output->Format = PreviewFormatFor(Output->Path);
  return Output->Format == PreviewFormatUnknown ? "cannot write " + Output->Path + ": the output must end in .ppm or .png"
                                                : "";
}

// orvane-prepare's line for Bytes (its header alone read, nothing decoded),
// found in a confined child: a header a library parses whole (SVG) may be
// hostile.
std::string PrepareRefusal(const UINT8 *Bytes, UINTN Size, const CONFINE_LIMITS &Limits) {
  const CONFINE_WORK Work = [&](CONFINED_CHILD *Child, std::string *) {
    ConfineTellDecoder(Child, DecodeWorkerName(SignatureOf(Bytes, Size)));
    DECODED_IMAGE Header;
    return DecodePicture(Bytes, Size, {0, 0, TRUE, nullptr, nullptr}, &Header);
  };
  std::string Nothing;
  return ConfineRun(Limits, "", Work, &Nothing);
}

}  // namespace

int main(int argc, char **argv) {
  TOOL_COMMAND_LINE Line;
  if (const int Exit = ReadCommandLine(&kCommand, argc, argv, &Line); Exit >= 0) {
    return Exit;
  }
  const std::string &Input = Line.Operands[0];
  PREVIEW_OUTPUT Picture = {}, ScreenImage = {};
  Picture.Path = Line.Operands.size() == 2 ? Line.Operands[1] : "";
  std::string Screen;
  BOOLEAN Force = FALSE;
  CONFINE_LIMITS Limits = ConfineDefaultLimits();
  for (const TOOL_OPTION_USE &Use : Line.Uses) {
    std::string Error;
    if (Use.Id == OptionForce) {
      Force = TRUE;
    } else if (Use.Id == OptionMemoryLimit) {
      Error = ConfineReadMemoryLimit(Use.Value, &Limits);
    } else if (Use.Id == OptionTimeLimit) {
      Error = ConfineReadTimeLimit(Use.Value, &Limits);
    } else {
      (Use.Id == OptionScreen ? Screen : ScreenImage.Path) = Use.Value;
    }
    if (!Error.empty()) {
      return ToolUsageError(&kCommand, Error);
    }
  }
  if (!ScreenImage.Path.empty() && Screen.empty()) {
    return ToolUsageError(&kCommand, "--screen-image needs --screen, the screen's size");
  }
  if (Picture.Path == "-" && ScreenImage.Path == "-") {
    return ToolUsageError(&kCommand, "only one picture can go to standard output");
  }
  if (const std::string Error = Screen.empty() ? "" : ScreenValueError(Screen); !Error.empty()) {
    return ToolUsageError(&kCommand, Error);
  }
  for (PREVIEW_OUTPUT *Output : {&Picture, &ScreenImage}) {
    if (const std::string Error = Output->Path.empty() ? "" : OutputNameError(Output); !Error.empty()) {
      return ToolUsageError(&kCommand, Error);
    }
  }
  UINT32 ScreenWidth = 0, ScreenHeight = 0;
  if (!Screen.empty()) {
    std::string From;
    if (const std::string Error = ReadScreenSize(Screen, ScreenSysfsRoot(), &ScreenWidth, &ScreenHeight, &From);
        !Error.empty()) {
      return ToolFail(&kCommand, Error);
    }
    if (!From.empty()) {
      std::fprintf(stderr, "%s: --screen this-machine: %ux%u, from %s\n", kCommand.Name, ScreenWidth, ScreenHeight,
                   From.c_str());
    }
  }
  for (PREVIEW_OUTPUT *Output : {&Picture, &ScreenImage}) {
    if (!Output->Path.empty()) {
      if (const std::string Error = SafeOutputPlan(Output->Path, Input, Force, &Output->Output); !Error.empty()) {
        return ToolFail(&kCommand, Error);
      }
    }
  }
  // A picture on standard output leaves the first line to standard error.
  FILE *FirstLine = stdout;
  for (const PREVIEW_OUTPUT *Output : {&Picture, &ScreenImage}) {
    if (!Output->Path.empty() && SafeOutputIsStandardOutput(&Output->Output)) {
      FirstLine = stderr;
    }
  }

  // A stream is read only as far as its header says: an endless pipe or
  // /dev/zero cannot fill the memory.
  std::vector<UINT8> Data;
  int ReadErrno = 0;
  if (const std::string Refusal = ReadInputBounded(Input.c_str(), &Data, &ReadErrno); !Refusal.empty()) {
    return ToolFail(&kCommand, InputName(Input) + ": " + Refusal);
  }
  if (ReadErrno != 0) {
    return ToolFail(&kCommand, ReadFailureLine(Input, ReadErrno));
  }
  // The routine gets a block of exactly the file's length, never a null pointer, even for an empty file.
  std::unique_ptr<UINT8[]> Bytes(new UINT8[Data.empty() ? 1 : Data.size()]);
  std::copy(Data.begin(), Data.end(), Bytes.get());
  const UINTN Size = Data.size();
  std::vector<UINT8>().swap(Data);  // one copy of the file is enough

  // Left unfilled: a refused depth is found only after a buffer of up to 4 GiB is allocated.
  EFI_BOOT_SERVICES Pool;
  HostPoolInstall(&Pool);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Blt = nullptr;  // the routine allocates
  UINTN BltSize = 0, Height = 0, Width = 0;
  BMP_TRANSLATION_REPORT Translation;
  const EFI_STATUS Status =
      TranslateBmpToGopBltEx(Bytes.get(), Size, &Blt, &BltSize, &Height, &Width, BmpConversionAuto, &Translation);
  // For a refused file, the advice about orvane-prepare: its header alone
  // is read, as orvane-prepare reads it, and nothing decoded.
  PREVIEW_PREPARE Prepare = {Input, ""};
  if (Status == EFI_UNSUPPORTED) {
    Prepare.Refusal = PrepareRefusal(Bytes.get(), Size, Limits);
  }
  // The application hands the picture to Blt at the draw column, row 0.
  const BOOLEAN Fits = Screen.empty() || ScreenFits(ScreenWidth, ScreenHeight, Width, Height);
  int Exit = (int)(UINT32)(EFI_ERROR(Status) || Fits ? Status : EFI_INVALID_PARAMETER);
  // The outputs first: the first line must not say Success about a run whose writing fails.
  BOOLEAN Written = TRUE;
  if (!EFI_ERROR(Status)) {
    const PREVIEW_CANVAS Alone = {Width, Height, Blt, Width, Height, 0};
    // A refused Blt draws nothing: the screen stays black.
    const PREVIEW_CANVAS OnScreen = {ScreenWidth, ScreenHeight, Fits ? Blt : nullptr, Width, Height,
                                     ORVANE_DRAW_COLUMN};
    for (auto [Output, Canvas] : {std::make_pair(&Picture, &Alone), std::make_pair(&ScreenImage, &OnScreen)}) {
      std::string Error;
      if (!Output->Path.empty() && !WritePreviewImage(&Output->Output, Output->Format, *Canvas, &Error)) {
        Exit = ToolFail(&kCommand, Error);
        Written = FALSE;
      }
    }
    gBS->FreePool(Blt);
  }
  if (Written) {
    std::fprintf(FirstLine, "%s\n",
                 EFI_ERROR(Status) || Fits ? PreviewFirstLine(Status, Translation, Width, Height, Prepare).c_str()
                                           : PreviewScreenLine(Width, Height, ScreenWidth, ScreenHeight, Input).c_str());
  }
  HostPoolUninstall();
  return ToolFinish(&kCommand, Exit);
}
