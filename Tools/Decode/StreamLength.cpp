// How much of a stream (standard input, a pipe) each format needs, from the
// bytes read so far: the format table's StreamLength column. A stream has no
// size to check a header against and no end to wait for when its writer goes
// on, so the header's own claim is the bound, refused when it is past the
// pixel limit before anything more is read.
#include <algorithm>
#include <cstring>

#include "BmpBytes.h"
#include "BmpHeaders.h"
#include "BmpReader.h"
#include "FormatTable.h"

// Our own readers' uncompressed rows, which the reader gives from the first
// bytes alone (as for a plain file's head), end where the last row does.
// Without rows (compressed, plain text, a picture inside) the header does not
// say. A header the bytes do not yet hold asks for the first
// DECODE_HEAD_BYTES; past them the whole is the reader's to refuse.
static VOID OwnRowsLength(DECODE_OWN_READER *Reader, const UINT8 *Data, UINTN Size, STREAM_LENGTH *Length) {
  DECODED_PICTURE Picture = {};
  DECODE_EMBEDDED Embedded = {};
  const std::string Error = Reader(Data, Size, DECODE_INPUT_MAX, &Picture, &Embedded);
  if (!Error.empty()) {
    *Length = Size < DECODE_HEAD_BYTES ? STREAM_LENGTH{StreamLengthMore, DECODE_HEAD_BYTES, 0}
                                       : STREAM_LENGTH{StreamLengthUntold, 0, 0};
  } else if (Picture.Rows.Convert && !Picture.Rows.Expand) {
    const DECODE_ROWS &Rows = Picture.Rows;
    *Length = {StreamLengthTold, Rows.Offset + (UINT64)(Picture.Height - 1) * Rows.Stride + Rows.Bytes, 0};
  } else {
    *Length = {StreamLengthUntold, 0, 0};
  }
}

// Rows uncompressed, or else the compressed pixels' end (bfOffBits +
// biSizeImage) or the file's (bfSize), the further of the two.
std::string BmpStreamLength(const UINT8 *Data, UINTN Size, STREAM_LENGTH *Length) {
  BMP_LAYOUT Layout;
  if (BmpReadHeaders(Data, Size, &Layout).empty() && Layout.Encoding != BmpEncodingJpeg &&
      Layout.Encoding != BmpEncodingPng) {
    if (std::string Error = DecodeCheckSize(Layout.Width, Layout.Height); !Error.empty()) {
      return DecodeDamaged("BMP", Error);
    }
  }
  OwnRowsLength(DecodeBmp, Data, Size, Length);
  if (Length->State == StreamLengthUntold && BmpReadHeaders(Data, Size, &Layout).empty() && Layout.ImageSize != 0) {
    const UINT64 FileSize = Size >= 6 ? BmpUint32(Data + 2) : 0;
    *Length = {StreamLengthTold, std::max<UINT64>((UINT64)Layout.PixelOffset + Layout.ImageSize, FileSize), 0};
  }
  return "";
}

std::string TgaStreamLength(const UINT8 *Data, UINTN Size, STREAM_LENGTH *Length) {
  // The signature test saw the 18-byte header; the size is at 12 and 14.
  if (std::string Error = DecodeCheckSize(BmpUint16(Data + 12), BmpUint16(Data + 14)); !Error.empty()) {
    return Error;
  }
  OwnRowsLength(DecodeTga, Data, Size, Length);
  return "";
}

// Raw samples (P4 to P6); plain ones are text of any length.
std::string PnmStreamLength(const UINT8 *Data, UINTN Size, STREAM_LENGTH *Length) {
  OwnRowsLength(DecodePnm, Data, Size, Length);
  return "";
}

// The directory, then the end of the entry lying furthest.
std::string IcoStreamLength(const UINT8 *Data, UINTN Size, STREAM_LENGTH *Length) {
  const UINT32 Count = BmpUint16(Data + 4);
  const UINT64 Directory = ICO_DIRECTORY_SIZE + (UINT64)Count * ICO_ENTRY_SIZE;
  if (Size < Directory) {
    *Length = {StreamLengthMore, Directory, 0};
    return "";
  }
  UINT64 End = Directory;
  for (UINT32 Index = 0; Index < Count; Index++) {
    const UINT8 *Entry = Data + ICO_DIRECTORY_SIZE + (UINTN)Index * ICO_ENTRY_SIZE;
    End = std::max<UINT64>(End, (UINT64)BmpUint32(Entry + 12) + BmpUint32(Entry + 8));
  }
  *Length = {StreamLengthTold, End, 0};
  return "";
}

// The chunks walked, 8 bytes of header each, to IEND's CRC.
std::string PngStreamLength(const UINT8 *Data, UINTN Size, STREAM_LENGTH *Length) {
  if (Length->Walked == 0 && Size >= 24 && memcmp(Data + 12, "IHDR", 4) == 0) {
    if (std::string Error = DecodeCheckSize(PngUint32(Data + 16), PngUint32(Data + 20)); !Error.empty()) {
      return Error;
    }
  }
  UINT64 At = std::max<UINT64>(Length->Walked, 8);
  while (At <= Size && Size - At >= 8) {
    const UINT64 Next = At + 12 + PngUint32(Data + At);
    if (memcmp(Data + At + 4, "IEND", 4) == 0) {
      *Length = {StreamLengthTold, Next, At};
      return "";
    }
    At = Next;
  }
  *Length = {StreamLengthMore, At + 8, At};
  return "";
}

// RIFF's own size, after its first 8 bytes, and the pad byte of an odd one.
std::string WebpStreamLength(const UINT8 *Data, UINTN, STREAM_LENGTH *Length) {
  const UINT64 Riff = BmpUint32(Data + 4);
  *Length = {StreamLengthTold, 8 + Riff + (Riff & 1), 0};
  return "";
}
