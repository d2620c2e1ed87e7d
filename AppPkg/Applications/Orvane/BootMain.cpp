// Orvane outside a shell (a boot entry, removable media, U-Boot's bootefi, a
// chain-loader): [PICTURE] [--timeout SECONDS] [--then LOADER [ARGUMENTS...]].
// The picture is drawn as main draws it in a shell; nothing else keeps it on
// the screen, so it stays until a key or the timeout, and then the next loader
// starts or the status goes back to the firmware.
#include "Boot.h"
#include "LibC.h"

using namespace OrvaneLibC;

namespace {

// Beside the image (its folder): what removable media boots with no options.
const char kDefaultPicture[] = "orvane.bmp";
// The wait when nothing is about to draw over the picture; with --then the
// next loader's own screen replaces it, so there is no wait unless asked.
const UINT32 kSecondsAlone = 10;
const UINT32 kSecondsBeforeNext = 0;

typedef struct {
  const char *Picture;
  BOOLEAN     SecondsGiven;
  UINT32      Seconds;
  int         Loader;  // argv index of --then's LOADER, 0 without one
} BOOT_OPTIONS;

BOOLEAN SameText(const char *A, const char *B) {
  for (; *A != 0 && *A == *B; A++, B++) {
  }
  return *A == *B;
}

// Decimal seconds, 0 to 4294967295.
BOOLEAN ParseSeconds(const char *Text, UINT32 *Seconds) {
  UINT64 Value = 0;
  if (*Text == 0) {
    return FALSE;
  }
  for (; *Text != 0; Text++) {
    if (*Text < '0' || *Text > '9') {
      return FALSE;
    }
    Value = Value * 10 + (UINT64)(*Text - '0');
    if (Value > 0xFFFFFFFFULL) {
      return FALSE;
    }
  }
  *Seconds = (UINT32)Value;
  return TRUE;
}

BOOLEAN ParseBootOptions(int argc, char *argv[], BOOT_OPTIONS *Options) {
  *Options = BOOT_OPTIONS{kDefaultPicture, FALSE, 0, 0};
  int Index = 1;
  if (Index < argc && !(argv[Index][0] == '-' && argv[Index][1] == '-')) {
    Options->Picture = argv[Index++];
  }
  for (; Index < argc; Index++) {
    if (SameText(argv[Index], "--timeout") && Index + 1 < argc &&
        ParseSeconds(argv[Index + 1], &Options->Seconds)) {
      Options->SecondsGiven = TRUE;
      Index++;
    } else if (SameText(argv[Index], "--then") && Index + 1 < argc) {
      Options->Loader = Index + 1;
      return TRUE;  // the rest is the loader's
    } else {
      return FALSE;
    }
  }
  return TRUE;
}

// Words joined into a command line that the shell's rules split back into
// the same words: quotes around a word with a blank (or an empty one), "^"
// before a quote or a "^". A pool block; null without memory.
char *CommandLine(int argc, char *argv[]) {
  UINTN Size = 1;
  for (int Index = 0; Index < argc; Index++) {
    for (const char *Byte = argv[Index]; *Byte != 0; Byte++) {
      Size += 2;
    }
    Size += 3;  // two quotes and a blank
  }
  char *Line = static_cast<char *>(malloc(Size));
  if (Line == nullptr) {
    return nullptr;
  }
  UINTN Out = 0;
  for (int Index = 0; Index < argc; Index++) {
    BOOLEAN Quote = argv[Index][0] == 0;
    for (const char *Byte = argv[Index]; *Byte != 0; Byte++) {
      Quote = Quote || *Byte == ' ' || *Byte == '\t';
    }
    if (Index > 0) {
      Line[Out++] = ' ';
    }
    if (Quote) {
      Line[Out++] = '"';
    }
    for (const char *Byte = argv[Index]; *Byte != 0; Byte++) {
      if (*Byte == '"' || *Byte == '^') {
        Line[Out++] = '^';
      }
      Line[Out++] = *Byte;
    }
    if (Quote) {
      Line[Out++] = '"';
    }
  }
  Line[Out] = 0;
  return Line;
}

}  // namespace

EFI_STATUS BootMain(int argc, char *argv[]) {
  BOOT_OPTIONS Options;
  if (!ParseBootOptions(argc, argv, &Options)) {
    printf("Usage: [PICTURE] [--timeout SECONDS] [--then LOADER [ARGUMENTS...]]\n");
    WaitForKeyOrTimeout(kSecondsAlone);
    return EFI_INVALID_PARAMETER;
  }
  char *MainArgv[] = {argv[0], const_cast<char *>(Options.Picture), nullptr};
  EFI_STATUS Status = MainResultStatus(main(2, MainArgv));
  fflush(nullptr);
  if (Options.Loader == 0) {
    WaitForKeyOrTimeout(Options.SecondsGiven ? Options.Seconds : kSecondsAlone);
    return Status;
  }
  WaitForKeyOrTimeout(Options.SecondsGiven ? Options.Seconds : kSecondsBeforeNext);
  char *Arguments = CommandLine(argc - Options.Loader - 1, argv + Options.Loader + 1);
  if (Arguments == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN Started = FALSE;
  Status          = StartImageAt(argv[Options.Loader], Arguments, &Started);
  free(Arguments);
  if (!Started) {
    // Refused (Secure Boot) or not there: the picture and this line stay.
    Print(u"Can't start [%a] [%r]\n", argv[Options.Loader], Status);
    WaitForKeyOrTimeout(Options.SecondsGiven ? Options.Seconds : kSecondsAlone);
  }
  return Status;
}
