// Start-up: from the command line to main (inside a shell) or BootMain
// (outside one) and back to a status.
#include "Boot.h"
#include "LibCInternal.h"
#include "Utf.h"

using namespace OrvaneLibC;

BOOLEAN ShellArguments(CHAR16 ***Argv, UINTN *Argc) {
  EFI_GUID ParametersGuid = EFI_SHELL_PARAMETERS_PROTOCOL_GUID;
  EFI_GUID InterfaceGuid  = SHELL_INTERFACE_PROTOCOL_GUID;
  VOID    *Interface      = nullptr;
  CHAR16 **FoundArgv      = nullptr;
  UINTN    FoundArgc      = 0;
  if (!EFI_ERROR(gBS->OpenProtocol(gImageHandle, &ParametersGuid, &Interface, gImageHandle, nullptr,
                                   EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    FoundArgv = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Interface)->Argv;
    FoundArgc = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(Interface)->Argc;
  } else if (!EFI_ERROR(gBS->OpenProtocol(gImageHandle, &InterfaceGuid, &Interface, gImageHandle, nullptr,
                                          EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    FoundArgv = static_cast<EFI_SHELL_INTERFACE *>(Interface)->Argv;
    FoundArgc = static_cast<EFI_SHELL_INTERFACE *>(Interface)->Argc;
  } else {
    return FALSE;
  }
  if (Argv != nullptr) {
    *Argv = FoundArgv;
    *Argc = FoundArgc;
  }
  return TRUE;
}

// main returns a status's low 32 bits, so a failure would come back without
// its error bit and read as a warning (3 is EFI_WARN_WRITE_FAILURE) to a
// caller testing it with EFI_ERROR: every non-zero result leaves as an error.
// A negative result keeps its sign-widened value, which is one already; 1 is
// EFI_ABORTED.
EFI_STATUS MainResultStatus(int Result) {
  if (Result == 0) {
    return EFI_SUCCESS;
  }
  if (Result == 1) {
    return EFI_ABORTED;
  }
  if (Result < 0) {
    return (EFI_STATUS)(INTN)Result;
  }
  return ENCODE_ERROR((UINT32)Result);
}

namespace {

// The words of a command line as an argument vector: pointers into one pool
// block of null-terminated words.
struct WORDS {
  CHAR16  *Text;
  CHAR16 **Argv;
  UINTN    Argc;
};

BOOLEAN IsBlank(CHAR16 Unit) { return Unit == u' ' || Unit == u'\t'; }

// Splits Units units of Line as the shell splits a command line: blanks
// between words, double quotes around blanks (the quotes themselves dropped),
// "^" taking the next unit as it is. Words go into Words (Units + 1 units;
// it may be Line itself: no word is written further on than where it was
// read), each null-terminated. Returns their count.
UINTN SplitWords(const CHAR16 *Line, UINTN Units, CHAR16 *Words) {
  UINTN Count = 0;
  UINTN Out   = 0;
  UINTN In    = 0;
  while (In < Units) {
    while (In < Units && IsBlank(Line[In])) {
      In++;
    }
    if (In == Units) {
      break;
    }
    BOOLEAN Quoted = FALSE;
    for (; In < Units && (Quoted || !IsBlank(Line[In])); In++) {
      if (Line[In] == u'^' && In + 1 < Units) {
        Words[Out++] = Line[++In];
      } else if (Line[In] == u'"') {
        Quoted = !Quoted;
      } else {
        Words[Out++] = Line[In];
      }
    }
    if (In < Units) {
      In++;  // the blank that ended the word, read before the terminator may take its place
    }
    Words[Out++] = 0;
    Count++;
  }
  return Count;
}

// The load options as a command line: an even size holding a null unit and,
// before it, no control codes but tab. Anything else (a boot entry's binary
// data, an odd size, no terminator within the size) is no command line.
// The options may sit at any address, so they are read a byte at a time.
BOOLEAN LoadOptionsLine(const EFI_LOADED_IMAGE_PROTOCOL *Image, UINTN *Units) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image->LoadOptions);
  if (Bytes == nullptr || Image->LoadOptionsSize % 2 != 0) {
    return FALSE;
  }
  for (UINTN Offset = 0; Offset + 1 < Image->LoadOptionsSize; Offset += 2) {
    const CHAR16 Unit = (CHAR16)(Bytes[Offset] | Bytes[Offset + 1] << 8);
    if (Unit == 0) {
      *Units = Offset / 2;
      return TRUE;
    }
    if (Unit < 0x20 && Unit != u'\t') {
      return FALSE;
    }
  }
  return FALSE;
}

// The last name of a path ("\" or "/" before it).
const CHAR16 *LastName(const CHAR16 *Path) {
  const CHAR16 *Name = Path;
  for (; *Path != 0; Path++) {
    Name = (*Path == u'\\' || *Path == u'/') ? Path + 1 : Name;
  }
  return Name;
}

// A loader that puts the image's own path in front of its options: a first
// word naming this image's file, or any ".efi" file.
BOOLEAN IsOwnPath(const CHAR16 *Word, const CHAR16 *ImagePath) {
  UINTN Length = 0;
  while (Word[Length] != 0) {
    Length++;
  }
  return (Length >= 4 && SameNameIgnoringCase(Word + Length - 4, u".efi")) ||
         (ImagePath != nullptr && SameNameIgnoringCase(LastName(Word), LastName(ImagePath)));
}

// Outside a shell: argv[0] the image's own path, then the words of its load
// options. *Words holds pool blocks the caller frees (also on failure).
EFI_STATUS LoadOptionsWords(WORDS *Words) {
  const EFI_LOADED_IMAGE_PROTOCOL *Image = LoadedImageOf(gImageHandle);
  if (Image == nullptr) {
    return EFI_UNSUPPORTED;
  }
  UINTN Units = 0;
  if (!LoadOptionsLine(Image, &Units)) {
    Units = 0;
  }
  // Keeps every size below in range on 32-bit targets too, as the shell's
  // own Argc limit does.
  if (Units > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *ImagePath = ImageFilePath();
  UINTN   PathUnits = 0;
  while (ImagePath != nullptr && ImagePath[PathUnits] != 0) {
    PathUnits++;
  }
  // The image's path, then the words: each at most its units and a null; at
  // most one word per two units of the line (a unit and a blank).
  Words->Text = static_cast<CHAR16 *>(malloc((PathUnits + 1 + Units + 1) * sizeof(CHAR16)));
  Words->Argv = static_cast<CHAR16 **>(malloc((1 + Units / 2 + 1) * sizeof(CHAR16 *)));
  if (Words->Text == nullptr || Words->Argv == nullptr) {
    free(ImagePath);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < PathUnits; Index++) {
    Words->Text[Index] = ImagePath[Index];
  }
  Words->Text[PathUnits] = 0;
  CHAR16     *Line  = Words->Text + PathUnits + 1;
  const UINT8 *Bytes = static_cast<const UINT8 *>(Image->LoadOptions);
  for (UINTN Index = 0; Index < Units; Index++) {
    Line[Index] = (CHAR16)(Bytes[2 * Index] | Bytes[2 * Index + 1] << 8);
  }
  // In place: each word is written no further on than where it was read.
  const UINTN Count = SplitWords(Line, Units, Line);
  Words->Argv[0]    = Words->Text;
  Words->Argc       = 1;
  CHAR16 *Word      = Line;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Index > 0 || !IsOwnPath(Word, ImagePath)) {
      Words->Argv[Words->Argc++] = Word;
    }
    while (*Word++ != 0) {
    }
  }
  free(ImagePath);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS OrvaneStart(VOID) {
  WORDS         Words   = {nullptr, nullptr, 0};
  const BOOLEAN InShell = ShellArguments(&Words.Argv, &Words.Argc);
  EFI_STATUS    Status  = InShell ? EFI_SUCCESS : LoadOptionsWords(&Words);
  const UINTN   Argc    = Words.Argc;
  if (!EFI_ERROR(Status) && Argc > 0xFFFF) {  // keeps (Argc + 1) * sizeof(char *) and main's int argc in range
    Status = EFI_INVALID_PARAMETER;
  }
  char **Argv = EFI_ERROR(Status) ? nullptr : static_cast<char **>(malloc((Argc + 1) * sizeof(char *)));
  UINTN  Converted = 0;
  if (Argv != nullptr) {
    for (; Converted < Argc; Converted++) {
      Argv[Converted] = static_cast<char *>(malloc(Ucs2ToUtf8(Words.Argv[Converted], nullptr) + 1));
      if (Argv[Converted] == nullptr) {
        break;
      }
      Ucs2ToUtf8(Words.Argv[Converted], Argv[Converted]);
    }
    Argv[Converted] = nullptr;
  }
  if (!EFI_ERROR(Status)) {
    Status = EFI_OUT_OF_RESOURCES;
    if (Converted == Argc && Argv != nullptr) {
      Status = InShell ? MainResultStatus(OrvaneMain((int)Argc, Argv)) : BootMain((int)Argc, Argv);
    }
  }
  fflush(nullptr);
  for (UINTN Index = 0; Index < Converted; Index++) {
    free(Argv[Index]);
  }
  free(Argv);
  if (!InShell) {
    free(Words.Text);
    free(Words.Argv);
  }
  return Status;
}
