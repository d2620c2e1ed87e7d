// Verify: the file written read back by TranslateBmpToGopBlt itself.
#include "PrepareSteps.h"

#include <cstring>

#include "EfiStatusName.h"

std::string PrepareVerify(const UINT8 *File, size_t Size, UINT32 Width, UINT32 Height) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Blt((size_t)Width * Height);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = Blt.data();
  UINTN BufferSize = Blt.size() * sizeof(Blt[0]);
  UINTN BltHeight = 0, BltWidth = 0;
  EFI_STATUS Status = TranslateBmpToGopBlt((VOID *)File, Size, &Buffer, &BufferSize, &BltHeight, &BltWidth);
  if (EFI_ERROR(Status)) {
    const CHAR8 *Name = EfiStatusName(Status);
    return std::string("TranslateBmpToGopBlt refuses the file written (") + (Name != nullptr ? Name : "?") + ")";
  }
  if (BltWidth != Width || BltHeight != Height) {
    return "TranslateBmpToGopBlt reads the file written as " + SizeText(BltWidth, BltHeight);
  }
  // The file's own pixels, read by the format's offsets from its header:
  // rows bottom-up from bfOffBits, each padded to 4 bytes; Blue, Green, Red,
  // or for 8 bits an index into the colour map after the header.
  BMP_IMAGE_HEADER Header;
  memcpy(&Header, File, sizeof(Header));
  const UINT32 BitCount = Header.biBitCount, Bytes = BitCount / 8;
  const UINT64 MapOffset = 14 + (UINT64)Header.biSize;
  UINT32 Stride = 0;
  if ((BitCount != 8 && BitCount != 24) || BmpRowStride(Width, (UINT16)BitCount, &Stride) != BmpCheckPassed ||
      Header.biCompression != 0 || Header.biHeight != Height || Header.bfOffBits > Size ||
      (UINT64)Stride * Height > Size - Header.bfOffBits ||
      (BitCount == 8 && MapOffset + 4 * 256 > Header.bfOffBits)) {
    return "the file written is not the plain bottom-up bitmap meant";
  }
  for (size_t Index = 0; Index < Blt.size(); Index++) {
    const UINT32 X = (UINT32)(Index % Width), Y = (UINT32)(Index / Width);
    const UINT8 *Stored = File + Header.bfOffBits + (UINT64)(Height - 1 - Y) * Stride + (UINT64)X * Bytes;
    if (BitCount == 8) {
      Stored = File + MapOffset + 4 * (UINT64)*Stored;
    }
    if (Blt[Index].Red != Stored[2] || Blt[Index].Green != Stored[1] || Blt[Index].Blue != Stored[0]) {
      return "TranslateBmpToGopBlt reads pixel " + std::to_string(X) + "," + std::to_string(Y) +
             " of the file written differently";
    }
  }
  return "";
}
