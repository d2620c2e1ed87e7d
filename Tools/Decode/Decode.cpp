// The dispatcher: the format is told by the first bytes of the file.
#include <cstring>
#include <new>

#include "BmpReader.h"
#include "DecodeFormats.h"

std::string DecodeDamaged(const char *Format, const std::string &Reason) {
  return std::string("cannot decode it as ") + Format + " (" + Reason + ")";
}

static BOOLEAN StartsWith(const UINT8 *Data, UINTN Size, const char *Magic, UINTN Length) {
  return Size >= Length && memcmp(Data, Magic, Length) == 0;
}

static BOOLEAN IsPng(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "\x89PNG\r\n\x1A\n", 8); }
static BOOLEAN IsJpeg(const UINT8 *Data, UINTN Size) { return StartsWith(Data, Size, "\xFF\xD8\xFF", 3); }

// Bitmaps: the project's own reader. A JPEG or PNG inside one (biCompression
// 4 or 5) goes to that format's decoder, told by its own first bytes.
static std::string DecodeBmp(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  BMP_EMBEDDED_PAYLOAD Embedded;
  std::string Error = ReadBmp(Data, Size, Picture, &Embedded);
  if (!Error.empty()) {
    return DecodeDamaged("BMP", Error);
  }
  if (!Embedded.Present) {
    return "";
  }
  if (Embedded.Offset > Size || Embedded.Size > Size - Embedded.Offset) {
    return DecodeDamaged("BMP", "its embedded picture lies past the end of the file");
  }
  const UINT8 *Payload = Data + Embedded.Offset;
  if (IsPng(Payload, Embedded.Size)) {
    return DecodePng(Payload, Embedded.Size, Picture);
  }
  if (IsJpeg(Payload, Embedded.Size)) {
    return DecodeJpeg(Payload, Embedded.Size, Picture);
  }
  return DecodeDamaged("BMP", "its pixels should be a JPEG or PNG file, but they start with neither");
}

static std::string Dispatch(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  if (IsPng(Data, Size)) {
    return DecodePng(Data, Size, Picture);
  }
  if (IsJpeg(Data, Size)) {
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
  std::string Error;
  // The picture's own buffer is DecodeAllocate's to refuse; this is for the
  // smaller containers (a GIF line, a JPEG turned upright) past it.
  try {
    Error = Dispatch(Data, Size, Picture);
  } catch (const std::bad_alloc &) {
    Error = "no memory left to decode it";
  }
  if (!Error.empty()) {
    *Picture = DECODED_PICTURE();
  }
  return Error;
}
