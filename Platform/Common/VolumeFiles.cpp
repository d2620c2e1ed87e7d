// Files outside a shell: on the file system of the device the image was
// loaded from, relative to the image's own folder, as the shell resolves a
// path relative to its current folder.
#include "LibCInternal.h"
#include "Utf.h"

using namespace OrvaneLibC;

namespace {

BOOLEAN IsSeparator(CHAR16 Unit) { return Unit == u'\\' || Unit == u'/'; }

// Walks the path name nodes of a device path and writes their text, each
// behind one "\", into Path (null: only measure). Returns the units. Nodes are
// byte-packed, so their text is read a byte at a time; a node's text ends at
// its first null or at its end.
UINTN FilePathText(const UINT8 *Node, CHAR16 *Path) {
  UINTN   Units          = 0;
  BOOLEAN AfterSeparator = FALSE;
  auto    Put            = [&](CHAR16 Unit) {
    if (Unit == u'\\' && AfterSeparator) {
      return;  // one "\" between names, whatever the nodes hold
    }
    if (Path != nullptr) {
      Path[Units] = Unit;
    }
    Units++;
    AfterSeparator = Unit == u'\\';
  };
  for (;;) {
    const UINTN Length = Node[2] | (UINTN)Node[3] << 8;
    if (Node[0] == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return Units;
    }
    if (Node[0] == MEDIA_DEVICE_PATH && Node[1] == MEDIA_FILEPATH_DP) {
      Put(u'\\');
      for (UINTN Offset = sizeof(EFI_DEVICE_PATH_PROTOCOL); Offset + 1 < Length; Offset += 2) {
        const CHAR16 Unit = (CHAR16)(Node[Offset] | Node[Offset + 1] << 8);
        if (Unit == 0) {
          break;
        }
        Put(IsSeparator(Unit) ? u'\\' : Unit);
      }
    }
    Node += Length;
  }
}

// Takes "." and ".." out of Path (which starts with "\"), in place, and drops
// empty names.
VOID Normalise(CHAR16 *Path) {
  UINTN Out = 0;
  UINTN In  = 0;
  while (Path[In] != 0) {
    while (Path[In] == u'\\') {
      In++;
    }
    const UINTN Start = In;
    while (Path[In] != 0 && Path[In] != u'\\') {
      In++;
    }
    const UINTN Length = In - Start;
    if (Length == 0 || (Length == 1 && Path[Start] == u'.')) {
      continue;
    }
    if (Length == 2 && Path[Start] == u'.' && Path[Start + 1] == u'.') {
      while (Out > 0 && Path[--Out] != u'\\') {
      }
      continue;
    }
    Path[Out++] = u'\\';
    for (UINTN Index = Start; Index < In; Index++) {
      Path[Out++] = Path[Index];
    }
  }
  if (Out == 0) {
    Path[Out++] = u'\\';
  }
  Path[Out] = 0;
}

}  // namespace

EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_HANDLE Handle) {
  EFI_GUID LoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  VOID    *Interface       = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &LoadedImageGuid, &Interface, gImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return nullptr;
  }
  return static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
}

BOOLEAN SameNameIgnoringCase(const CHAR16 *A, const CHAR16 *B) {
  for (;; A++, B++) {
    const CHAR16 Left  = (*A >= u'a' && *A <= u'z') ? (CHAR16)(*A - u'a' + u'A') : *A;
    const CHAR16 Right = (*B >= u'a' && *B <= u'z') ? (CHAR16)(*B - u'a' + u'A') : *B;
    if (Left != Right) {
      return FALSE;
    }
    if (Left == 0) {
      return TRUE;
    }
  }
}

CHAR16 *ImageFilePath(VOID) {
  const EFI_LOADED_IMAGE_PROTOCOL *Image = LoadedImageOf(gImageHandle);
  if (Image == nullptr || Image->FilePath == nullptr) {
    return nullptr;
  }
  const UINT8 *FilePath = static_cast<const UINT8 *>(Image->FilePath);
  const UINTN  Measured = FilePathText(FilePath, nullptr);
  // A path longer than one node can hold is no path a file system opens.
  CHAR16 *Path = Measured == 0 || Measured > 0xFFFF ? nullptr : static_cast<CHAR16 *>(malloc((Measured + 1) * sizeof(CHAR16)));
  if (Path == nullptr) {
    return nullptr;
  }
  Path[FilePathText(FilePath, Path)] = 0;
  return Path;
}

CHAR16 *ImageRelativePath(const CHAR8 *Path) {
  UINTN Bytes = 0;
  while (Path[Bytes] != 0) {
    Bytes++;
  }
  if (Bytes > 0xFFFF) {
    return nullptr;
  }
  const BOOLEAN FromRoot = Bytes > 0 && (Path[0] == '\\' || Path[0] == '/');
  CHAR16       *Image    = FromRoot ? nullptr : ImageFilePath();
  UINTN         Folder   = 0;  // the image's folder, up to its last "\"
  for (UINTN Index = 0; Image != nullptr && Image[Index] != 0; Index++) {
    Folder = Image[Index] == u'\\' ? Index : Folder;
  }
  // Each UTF-8 byte gives at most one UCS-2 unit; the folder, a "\" and the path.
  CHAR16 *Resolved = static_cast<CHAR16 *>(malloc((Folder + 1 + Bytes + 1) * sizeof(CHAR16)));
  if (Resolved != nullptr) {
    for (UINTN Index = 0; Index < Folder; Index++) {
      Resolved[Index] = Image[Index];
    }
    Resolved[Folder] = u'\\';
    UINTN       Consumed;
    const UINTN Units = Utf8ToUcs2(Path, Bytes, TRUE, Resolved + Folder + 1, Bytes, &Consumed);
    Resolved[Folder + 1 + Units] = 0;
    for (UINTN Index = Folder + 1; Index < Folder + 1 + Units; Index++) {
      Resolved[Index] = Resolved[Index] == u'/' ? u'\\' : Resolved[Index];
    }
    Normalise(Resolved);
  }
  free(Image);
  return Resolved;
}

EFI_STATUS OpenImageVolume(EFI_FILE_PROTOCOL **Root) {
  const EFI_LOADED_IMAGE_PROTOCOL *Image = LoadedImageOf(gImageHandle);
  if (Image == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID FileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
  VOID    *Interface      = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Image->DeviceHandle, &FileSystemGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  return FileSystem->OpenVolume(FileSystem, Root);
}

EFI_FILE_INFO *VolumeFileInfo(EFI_FILE_PROTOCOL *File) {
  EFI_GUID InfoGuid = EFI_FILE_INFO_ID;
  UINTN    Size     = 0;
  // The first call asks for the size, which holds the file's name too.
  if (File->GetInfo(File, &InfoGuid, &Size, nullptr) != EFI_BUFFER_TOO_SMALL || Size < sizeof(EFI_FILE_INFO)) {
    return nullptr;
  }
  EFI_FILE_INFO *Info = static_cast<EFI_FILE_INFO *>(malloc(Size));
  if (Info != nullptr && EFI_ERROR(File->GetInfo(File, &InfoGuid, &Size, Info))) {
    free(Info);
    Info = nullptr;
  }
  return Info;
}
