// The dispatcher: the format is told by the first bytes of the file.
#include <cstring>

#include "BmpReader.h"
#include "DecodeFormats.h"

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

std::string DecodeDamaged(const char *Format, const std::string &Reason) {
  return std::string("cannot decode it as ") + Format + " (" + Reason + ")";
}

VOID DecodeAllocate(UINT32 Width, UINT32 Height, DECODED_PICTURE *Picture) {
  Picture->Width  = Width;
  Picture->Height = Height;
  Picture->Rgba.assign((size_t)Width * Height * 4, 0);
}

#define PNG_SIGNATURE  "\x89PNG\r\n\x1A\n"
#define JPEG_SIGNATURE "\xFF\xD8\xFF"

static BOOLEAN StartsWith(const UINT8 *Data, UINTN Size, const char *Magic, UINTN Length) {
  return Size >= Length && memcmp(Data, Magic, Length) == 0;
}

// Bitmaps are the project's own reader's; a bitmap whose pixels are a whole
// JPEG or PNG file (biCompression 4 or 5) hands that file to those decoders
// only, told apart by its content.
static std::string DecodeBmp(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  BMP_EMBEDDED_PAYLOAD Embedded;
  std::string Error = ReadBmp(Data, Size, Picture, &Embedded);
  if (!Error.empty() || !Embedded.Present) {
    return Error;
  }
  if (Embedded.Offset > Size || Embedded.Size > Size - Embedded.Offset) {
    return DecodeDamaged("BMP", "its embedded picture lies past the end of the file");
  }
  const UINT8 *Payload = Data + Embedded.Offset;
  if (StartsWith(Payload, Embedded.Size, PNG_SIGNATURE, 8)) {
    return DecodePng(Payload, Embedded.Size, Picture);
  }
  if (StartsWith(Payload, Embedded.Size, JPEG_SIGNATURE, 3)) {
    return DecodeJpeg(Payload, Embedded.Size, Picture);
  }
  return DecodeDamaged("BMP", "its pixels are to be a JPEG or PNG file, and are neither");
}

static std::string Dispatch(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  if (StartsWith(Data, Size, PNG_SIGNATURE, 8)) {
    return DecodePng(Data, Size, Picture);
  }
  if (StartsWith(Data, Size, JPEG_SIGNATURE, 3)) {
    return DecodeJpeg(Data, Size, Picture);
  }
  if (StartsWith(Data, Size, "GIF87a", 6) || StartsWith(Data, Size, "GIF89a", 6)) {
    return DecodeGif(Data, Size, Picture);
  }
  if (StartsWith(Data, Size, "RIFF", 4) && Size >= 12 && memcmp(Data + 8, "WEBP", 4) == 0) {
    return DecodeWebp(Data, Size, Picture);
  }
  if (StartsWith(Data, Size, "BM", 2)) {
    return DecodeBmp(Data, Size, Picture);
  }
  if (Size >= 2 && Data[0] == 'P' && Data[1] >= '1' && Data[1] <= '6') {
    return DecodePnm(Data, Size, Picture);
  }
  if (DecodeTgaHeaderFits(Data, Size)) {
    return DecodeTga(Data, Size, Picture);
  }
  return "not a picture this tool reads (none of PNG, JPEG, GIF, WebP, BMP, PNM or TGA)";
}

std::string DecodePicture(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  std::string Error = Dispatch(Data, Size, Picture);
  if (!Error.empty()) {
    *Picture = DECODED_PICTURE();
  }
  return Error;
}
