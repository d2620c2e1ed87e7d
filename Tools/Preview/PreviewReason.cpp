/*
 * Turns the status and report of a translation into the line shown to the user. PreviewFirstLine
 * prints the size on success; on failure it joins the status name, the reason chosen by
 * PreviewReason and, for EFI_UNSUPPORTED, the advice about orvane-prepare. PreviewScreenLine
 * covers the other refusal, a picture that was translated but does not fit the screen. The
 * functions keep no state and open no file: what they print comes from the report's header fields,
 * the sizes the routine computed and the caller's arguments.
 */
#include "PreviewReason.h"

#include <cstdarg>
#include <cstdio>

#include "EfiStatusName.h"
#include "Screen.h"

namespace {

// How a picture is usually re-saved into a form the firmware shows. Whether
// orvane-prepare converts it is told apart, from its own decoding of the file.
const char kResave[] =
    "re-save it as an uncompressed 24-bit bitmap with a 40-byte header: ImageMagick "
    "`convert in.png -compress none BMP3:out.bmp` or GIMP's BMP export with \"Do not write colour space "
    "information\" checked";

// Declared apart from its definition because GCC does not take the attribute after the declarator
// of a definition. With it the compiler checks every call's arguments against the pattern.
std::string Format(const char *Pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *Pattern, ...) {
  // vsnprintf cuts a longer text at 1023 characters. Text of open length, such as the input's name
  // or a refusal from the decoder, is therefore joined with + by the callers and not passed
  // through here.
  char Text[1024];
  va_list Arguments;
  va_start(Arguments, Pattern);
  std::vsnprintf(Text, sizeof(Text), Pattern, Arguments);
  va_end(Arguments);
  return Text;
}

// The routine's accepted depths as a list in words: "1, 4, 8, 24 and 32".
std::string AcceptedDepthsText() {
  std::string Text;
  // The test for the first entry comes before the one for the last, so a list of one depth gets no
  // " and ". With five entries, Index 4 gives 4 + 1 == 5 and takes " and "; Index 1 to 3 take a
  // comma.
  for (UINTN Index = 0; Index < kBmpAcceptedDepthCount; Index++) {
    Text += (Index == 0 ? "" : Index + 1 == kBmpAcceptedDepthCount ? " and " : ", ") +
            std::to_string(kBmpAcceptedDepths[Index]);
  }
  return Text;
}

// Value 0 has no name of its own, since this is asked only about a compression the routine
// refused.
const char *CompressionName(UINT32 Compression) {
  switch (Compression) {
    case 1:  return "BI_RLE8, run-length encoded";
    case 2:  return "BI_RLE4, run-length encoded";
    case 3:  return "BI_BITFIELDS, colour masks";
    case 4:  return "BI_JPEG, a JPEG inside";
    case 5:  return "BI_PNG, a PNG inside";
    case 6:  return "BI_ALPHABITFIELDS, colour masks";
    default: return "an unknown method";
  }
}

// Each name brings its own leading blank and the default is empty, so the caller's "%u bytes%s
// where" reads well either way: "108 bytes (BITMAPV4HEADER, ...) where" or "20 bytes where".
const char *InfoHeaderName(UINT32 Size) {
  switch (Size) {
    case 12:  return " (BITMAPCOREHEADER, OS/2 1.x)";
    case 16:
    case 64:  return " (OS/2 2.x)";
    case 52:  return " (BITMAPV2INFOHEADER)";
    case 56:  return " (BITMAPV3INFOHEADER)";
    case 108: return " (BITMAPV4HEADER, with colour-space information)";
    case 124: return " (BITMAPV5HEADER, with colour-space information)";
    default:  return "";
  }
}

// What a file that is not a bitmap probably is, from its first two bytes.
const char *KindOfFile(const UINT8 *Signature) {
  // Two bytes allow a guess, not proof: "RI" begins any RIFF file, not just WebP, which is why
  // that text names both.
  const struct {
    UINT8       First, Second;
    const char *Kind;
  } Kinds[] = {
      {0x89, 'P', "a PNG picture"}, {0xFF, 0xD8, "a JPEG picture"}, {'G', 'I', "a GIF picture"},
      {'I', 'I', "a TIFF picture"}, {'M', 'M', "a TIFF picture"},   {'R', 'I', "a RIFF (WebP) file"},
      {'B', 'A', "an OS/2 bitmap array"},
  };
  for (const auto &Kind : Kinds) {
    if (Signature[0] == Kind.First && Signature[1] == Kind.Second) {
      return Kind.Kind;
    }
  }
  return "not a Windows bitmap";
}

std::string HeaderSizeText(const BMP_IMAGE_HEADER &Header) {
  return Format("the information header is %u bytes%s where only 40 (BITMAPINFOHEADER) is supported", Header.biSize,
                InfoHeaderName(Header.biSize));
}

// The checks before the header's size read their fields where a 40-byte
// header has them; with another header that is often the real cause.
std::string AlsoHeaderSizeText(const BMP_IMAGE_HEADER &Header) {
  // Example: a 12-byte header stores width and height in 16 bits each. Read as a 40-byte header,
  // biWidth then holds both of them, biHeight holds the planes and the bit count, and
  // biCompression is taken from bytes behind the header.
  return Header.biSize == 40 ? "" : "; besides, " + HeaderSizeText(Header);
}

// Width and height are stored signed; the routine takes them as unsigned.
BOOLEAN Negative(UINT32 Value) { return (Value & 0x80000000u) != 0; }
// The cast to INT32 brings the sign back before widening: 0xFFFFFFF6 becomes -10, where widening
// alone would print 4294967286.
long long Signed(UINT32 Value) { return (INT32)Value; }

// A row's size in bits, which the two row overflows name.
std::string RowBitsText(const BMP_IMAGE_HEADER &Header) {
  // One factor is widened before the multiplication, or the product would wrap in the very case
  // being reported: 200,000,000 pixels at 24 bits are 4,800,000,000 bits, above the 32-bit limit
  // of 4,294,967,295.
  return Format("a row of %u pixels at %u bits per pixel is %llu bits", Header.biWidth, Header.biBitCount,
                (unsigned long long)Header.biWidth * Header.biBitCount);
}

// The size overflows: a negative height or width is the usual cause.
std::string SizeOverflowText(const BMP_IMAGE_HEADER &Header, const std::string &Otherwise) {
  // Height is looked at before width, so a file with both negative is reported as top-down. A
  // height of -600 is 4,294,966,696 rows when taken as unsigned, enough to overflow the sizes of
  // even a narrow picture.
  if (Negative(Header.biHeight)) {
    return Format("biHeight is %lld, a top-down picture (rows stored top row first); only bottom-up "
                  "pictures (a positive height) are supported: ",
                  Signed(Header.biHeight)) +
           kResave;
  }
  if (Negative(Header.biWidth)) {
    return Format("biWidth is %lld, a negative width; the picture is damaged: ", Signed(Header.biWidth)) + kResave;
  }
  // Both signs are clear here, so the picture really is too large and the caller's numbers are the
  // reason.
  return Otherwise;
}

// The command that converts the file, or that orvane-prepare does not read it either, and why.
std::string PrepareAdvice(const PREVIEW_PREPARE &Prepare) {
  if (Prepare.Refusal.empty()) {
    return "or convert it with `orvane-prepare " + Prepare.Input + " out.bmp`";
  }
  return "orvane-prepare does not read it either: " + Prepare.Refusal;
}

}  // namespace

std::string PreviewStatusName(EFI_STATUS Status) {
  const CHAR8 *Name = EfiStatusName(Status);
  // Only the low half is printed: an unnamed status 0x8000000000000063 gives "00000063".
  return Name != nullptr ? Name : Format("%08X", (UINT32)Status);
}

// Each case words one check and prints the values that check compared. The switch has no default
// label, so a compiler that warns about unhandled enumerators points at a newly added check that
// has no words yet.
std::string PreviewReason(const BMP_TRANSLATION_REPORT &Report) {
  const BMP_IMAGE_HEADER &Header = Report.Header;
  const unsigned long long Size = Report.BmpDataSize;
  switch (Report.Check) {
    case BmpCheckPassed:
      return "the picture can be shown";
    case BmpCheckNullArgument:
      return "the routine was called without its data or an output";
    case BmpCheckPathUnsupported:
      return "the routine was asked for a conversion path this build or this processor lacks";
    case BmpCheckTooShort:
      return Format("the file is %llu bytes, shorter than the 54-byte header of a Windows bitmap", Size);
    case BmpCheckSignature:
      return Format("the file starts with bytes 0x%02X 0x%02X, not \"BM\": it is %s; ", Header.bfType[0],
                    Header.bfType[1], KindOfFile(Header.bfType)) +
             kResave;
    case BmpCheckCompression:
      return Format("the pixels are stored with biCompression %u (%s); only uncompressed pictures "
                    "(biCompression 0, BI_RGB) are supported",
                    Header.biCompression, CompressionName(Header.biCompression)) +
             AlsoHeaderSizeText(Header) + ": " + kResave;
    case BmpCheckZeroHeight:
      return "biHeight is 0: the picture has no rows" + AlsoHeaderSizeText(Header);
    case BmpCheckZeroWidth:
      return "biWidth is 0: the picture has no columns" + AlsoHeaderSizeText(Header);
    case BmpCheckHeaderSize:
      return HeaderSizeText(Header) + "; " + kResave;
    case BmpCheckRowBitsOverflow:
      return SizeOverflowText(Header, RowBitsText(Header) + ", more than 32-bit sizes hold");
    case BmpCheckRowRoundingOverflow:
      // Example: 178,956,970 pixels at 24 bits are 4,294,967,280 bits, which still fit, but the
      // next multiple of 32 is 4,294,967,296, one more than a UINT32 holds.
      return SizeOverflowText(Header,
                              RowBitsText(Header) + ", too many to round up to whole 32-bit words in 32-bit sizes");
    case BmpCheckPixelDataOverflow:
      return SizeOverflowText(Header, Format("%u rows of %u bytes are %llu bytes of pixel data, more than 32-bit "
                                             "sizes hold",
                                             Header.biHeight, Report.RowStride,
                                             (unsigned long long)Header.biHeight * Report.RowStride));
    case BmpCheckFileSize:
      // The two sizes differ when this check fails, so not shorter means longer. The cases below
      // print bfSize as the file's length, which rests on this check having passed.
      return Format("the header's bfSize says the file is %u bytes, but it is %llu bytes: the file is %s",
                    Header.bfSize, Size, Size < Header.bfSize ? "cut short" : "longer than its header says");
    case BmpCheckOffsetPastEnd:
      return Format("the pixel data would start at byte %u (bfOffBits), past the end of the %u-byte file",
                    Header.bfOffBits, Header.bfSize);
    case BmpCheckPixelDataSize: {
      // Does not wrap, because an offset beyond bfSize is reported by BmpCheckOffsetPastEnd.
      // Example: 10 x 10 pixels at 24 bits have rows of 30 bytes padded to 32, so 320 bytes are
      // needed; a 376-byte file with offset 54 stores 322 and is refused for the 2 extra bytes.
      const UINT32 Stored = Header.bfSize - Header.bfOffBits;
      return Format("%u rows of %u bytes need %u bytes of pixel data, but the file holds %u bytes from "
                    "bfOffBits %u to its end: %s",
                    Header.biHeight, Report.RowStride, Report.PixelDataSize, Stored, Header.bfOffBits,
                    Stored < Report.PixelDataSize ? "the pixel data is cut short"
                                                  : "bytes after the pixel data are not accepted");
    }
    case BmpCheckOffsetInHeader:
      return Format("the pixel data would start at byte %u (bfOffBits), inside the 54-byte header", Header.bfOffBits);
    case BmpCheckColorMapRoom:
      // An 8-bit picture needs 256 entries of 4 bytes, 1024 in all. A file with biClrUsed 16 and
      // bfOffBits 118 leaves 118 - 54 = 64 bytes and ends here. The subtraction relies on offsets
      // inside the header having their own check.
      return Format("%s %u-bit picture needs a colour map of %u entries (%u bytes) after the 54-byte header, "
                    "but bfOffBits %u leaves room for %u bytes (biClrUsed %u); a shortened colour map is not "
                    "supported: re-save it with a full colour map or as 24-bit, ImageMagick "
                    "`convert in.bmp -type TrueColor -compress none BMP3:out.bmp`",
                    Header.biBitCount == 8 ? "an" : "a", Header.biBitCount, Report.ColorMapEntries,
                    (UINT32)sizeof(BMP_COLOR_MAP_ENTRY) * Report.ColorMapEntries, Header.bfOffBits,
                    Header.bfOffBits - (UINT32)sizeof(BMP_IMAGE_HEADER), Header.biClrUsed);
    case BmpCheckPixelCountOverflow:
      // Low depths can get this far with modest pixel data: 70,000 x 70,000 pixels at 1 bit take
      // 8752 bytes a row and about 613 MB in all, yet are 4,900,000,000 pixels.
      return SizeOverflowText(
          Header, Format("%u x %u pixels are %llu pixels, more than 32-bit sizes hold", Header.biWidth, Header.biHeight,
                         (unsigned long long)Header.biWidth * Header.biHeight));
    case BmpCheckOutputSizeOverflow:
      // Starting the product with 4ull keeps all of it in 64 bits. Example: 40,000 x 30,000 is
      // 1,200,000,000 pixels, which fit, but 4,800,000,000 bytes, which do not.
      return SizeOverflowText(Header, Format("%u x %u pixels need %llu bytes of BLT buffer at 4 bytes each, more than "
                                             "32-bit sizes hold",
                                             Header.biWidth, Header.biHeight, 4ull * Header.biWidth * Header.biHeight));
    case BmpCheckBufferTooSmall:
      return Format("the BLT buffer given is smaller than the %u bytes the picture needs", Report.BltSize);
    case BmpCheckOutOfResources:
      return Format("no memory for the %u-byte BLT buffer of %u x %u pixels", Report.BltSize, Header.biWidth,
                    Header.biHeight);
    case BmpCheckUnsupportedDepth:
      return Format("biBitCount is %u; only %s bits per pixel are supported: ", Header.biBitCount,
                    AcceptedDepthsText().c_str()) +
             kResave;
    case BmpCheckCount:
      break;
  }
  // Reached by BmpCheckCount and by a value outside the enumeration, so the caller still gets a
  // line.
  return Format("check %d failed", (int)Report.Check);
}

std::string PreviewFirstLine(EFI_STATUS Status, const BMP_TRANSLATION_REPORT &Report, UINTN Width, UINTN Height,
                             const PREVIEW_PREPARE &Prepare) {
  if (!EFI_ERROR(Status)) {
    return Format("%s %llux%llu", PreviewStatusName(Status).c_str(), Width, Height);
  }
  std::string Line = PreviewStatusName(Status) + ": " + PreviewReason(Report);
  // The advice must stay tied to this status: the tool asks the decoder only then. For another
  // status Refusal is empty because nobody asked, and PrepareAdvice would take that as a file
  // orvane-prepare converts.
  return Status == EFI_UNSUPPORTED ? Line + "; " + PrepareAdvice(Prepare) : Line;
}

std::string PreviewScreenLine(UINTN Width, UINTN Height, UINT32 ScreenWidth, UINT32 ScreenHeight,
                              const std::string &Input) {
  std::string Line = Format("%s: a %llux%llu picture drawn at column %u, row 0 needs a screen of at least %s, and "
                            "this one is %ux%u",
                            PreviewStatusName(EFI_INVALID_PARAMETER).c_str(), Width, Height, ORVANE_DRAW_COLUMN,
                            SmallestScreenText(Width, Height).c_str(), ScreenWidth, ScreenHeight);
  // Columns count from 0, so a screen exactly ORVANE_DRAW_COLUMN wide ends one column before the
  // picture starts. Shrinking cannot help there, and no command is offered.
  if (ScreenWidth <= ORVANE_DRAW_COLUMN) {
    return Line + Format("; nothing fits a screen %u pixels wide or less", ORVANE_DRAW_COLUMN);
  }
  return Line + "; shrink it with `orvane-prepare " + Input + " out.bmp " +
         Format("--screen %ux%u`", ScreenWidth, ScreenHeight);
}
