// What the shell's files and the volume's files share: how a file is kept,
// read and described.
#include <cstring>

#include "HostFirmware.h"

std::u16string HostUpperCase(std::u16string Text) {
  for (char16_t &Unit : Text) {
    Unit = (Unit >= u'a' && Unit <= u'z') ? (char16_t)(Unit - u'a' + u'A') : Unit;
  }
  return Text;
}

HOST_FILE *HostFileStore(std::map<std::u16string, HOST_FILE> *Files, const std::u16string &Path,
                         const std::vector<UINT8> &Data) {
  // Storing to a known path replaces the contents in the same map entry, so pointers from earlier
  // calls stay valid and see the new data.
  HOST_FILE &File = (*Files)[HostUpperCase(Path)];
  File = HOST_FILE{Data, Data.size(), FALSE};
  return &File;
}

UINTN HostFileCopy(const HOST_FILE *File, UINT64 *Position, UINTN Wanted, VOID *Buffer) {
  const UINT64 Stored = File->Data.size();
  // The comparison guards the unsigned subtraction, which would wrap for a position past the end.
  // With 10 bytes stored, Position 8 and Wanted 4, Count is 2.
  UINTN        Count  = *Position < Stored ? (UINTN)(Stored - *Position) : 0;
  Count = Count < Wanted ? Count : Wanted;
  if (Count > 0) {
    std::memcpy(Buffer, File->Data.data() + *Position, Count);
  }
  *Position += Count;
  return Count;
}

VOID HostFileDescribe(const HOST_FILE *File, EFI_FILE_INFO *Info) {
  std::memset(Info, 0, sizeof(*Info));
  Info->Size         = sizeof(*Info);
  // Gives the reported Size, which a test may set larger than Data.
  Info->FileSize     = File == nullptr ? 0 : File->Size;
  Info->PhysicalSize = Info->FileSize;
  Info->Attribute    = (File == nullptr || File->Directory) ? EFI_FILE_DIRECTORY : 0;
}
