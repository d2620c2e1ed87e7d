// What every decoder shares, the BMP reader's included: the one pixel limit,
// the allocation it guards and the line for a damaged file. Apart from the
// dispatcher, so that no decoder calls back into it.
#include <new>

#include "Decode.h"

std::string DecodeDamaged(const char *Format, const std::string &Reason) {
  return std::string("cannot decode it as ") + Format + " (" + Reason + ")";
}

std::string DecodeWorkerName(PICTURE_FORMAT Format) {
  if (Format == PictureFormatUnknown || !SignatureIsRead(Format)) {
    return "the decoder";
  }
  return std::string("the ") + SignatureName(Format) + (Format == PictureFormatSvg ? " renderer" : " decoder");
}

std::string DecodeCheckSize(UINT64 Width, UINT64 Height) {
  if (Width == 0 || Height == 0) {
    return "the picture is " + std::to_string(Width) + "x" + std::to_string(Height) + ": it has no pixels";
  }
  // Each side is at most 2^32 - 1, so the product cannot wrap.
  if (Width > UINT32_MAX || Height > UINT32_MAX || Width * Height > DECODE_MAX_PIXELS) {
    return "the picture claims " + std::to_string(Width) + "x" + std::to_string(Height) + " pixels, over the limit of " +
           std::to_string(DECODE_MAX_PIXELS) + " pixels";
  }
  return "";
}

std::string DecodeNoMemory(UINT32 Width, UINT32 Height) {
  return "no memory for a " + std::to_string(Width) + "x" + std::to_string(Height) + " picture";
}

std::string DecodeAllocate(UINT32 Width, UINT32 Height, DECODED_PICTURE *Picture) {
  try {
    Picture->Rgba.assign((size_t)Width * Height * 4, 0);
  } catch (const std::bad_alloc &) {
    return DecodeNoMemory(Width, Height);
  }
  Picture->Width  = Width;
  Picture->Height = Height;
  return "";
}

std::string DecodeConvertRows(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  const DECODE_ROWS Rows = std::move(Picture->Rows);
  Picture->Rows = {};
  std::vector<UINT8> Room(Rows.Expand ? Rows.Bytes : 0);
  std::string Error = DecodeAllocate(Picture->Width, Picture->Height, Picture);
  for (UINT32 Y = 0; Error.empty() && Y < Picture->Height; Y++) {
    const UINT8 *Row = DecodeRowIn(Rows, Picture->Height, Y, Data, Size, Room.data());
    if (Row == nullptr) {
      Error = "the file ends before its rows do";
    } else {
      Rows.Convert(Row, Picture->Rgba.data() + (size_t)Y * Picture->Width * 4);
    }
  }
  return Error;
}
