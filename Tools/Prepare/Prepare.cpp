#include "Prepare.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include <stb/stb_image_resize.h>

#include "BitmapTranslationInternal.h"
#include "Decode.h"
#include "EfiStatusName.h"

// The header is copied as it lies in memory, and the format is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host");

static std::string SizeText(UINT32 Width, UINT32 Height) {
  return std::to_string(Width) + "x" + std::to_string(Height);
}

static std::string TooLargeText(UINT32 Width, UINT32 Height) {
  return "a " + SizeText(Width, Height) +
         " picture is too large for Orvane (its file and its BLT buffer must each stay under 4 GiB)";
}

// Side * Fit / Long, rounded to nearest, without a wider type.
static UINT32 ScaleSide(UINT32 Side, UINT32 Fit, UINT32 Long) {
  UINT64 Product = (UINT64)Side * Fit;
  UINT64 Scaled  = Product / Long;
  if (2 * (Product % Long) >= Long) {
    Scaled++;
  }
  return Scaled == 0 ? 1 : (UINT32)Scaled;
}

VOID PrepareFitSize(UINT32 Width, UINT32 Height, UINT32 FitWidth, UINT32 FitHeight,
                    UINT32 *NewWidth, UINT32 *NewHeight) {
  *NewWidth  = Width;
  *NewHeight = Height;
  if (FitWidth == 0 || FitHeight == 0 || (Width <= FitWidth && Height <= FitHeight)) {
    return;
  }
  if ((UINT64)Width * FitHeight >= (UINT64)Height * FitWidth) {
    *NewWidth  = FitWidth;
    *NewHeight = ScaleSide(Height, FitWidth, Width);
  } else {
    *NewWidth  = ScaleSide(Width, FitHeight, Height);
    *NewHeight = FitHeight;
  }
}

std::string PrepareDecode(const std::vector<UINT8> &File, const PREPARE_OPTIONS &Options,
                          PREPARE_PICTURE *Picture) {
  DECODED_PICTURE Decoded;
  std::string Error = DecodePicture(File.data(), File.size(), &Decoded);
  if (!Error.empty()) {
    return Error;
  }
  UINT32 Width = Decoded.Width, Height = Decoded.Height;
  UINT32 NewWidth, NewHeight;
  PrepareFitSize(Width, Height, Options.FitWidth, Options.FitHeight, &NewWidth, &NewHeight);
  // Every stored row takes 4 bytes or more, so a height past INT32_MAX, which
  // other readers would take for a top-down picture, is refused here too.
  BMP_FILE_LAYOUT Layout;
  if (!BmpFileLayout(NewWidth, NewHeight, Options.BitCount, &Layout)) {
    return TooLargeText(NewWidth, NewHeight);
  }
  // Compose over the background: (C * A + B * (255 - A)) / 255, rounded to nearest.
  size_t Pixels = (size_t)Width * Height;
  std::vector<UINT8> Rgb(Pixels * 3);
  const UINT8 *Rgba = Decoded.Rgba.data();
  for (size_t Index = 0; Index < Pixels; Index++) {
    UINT32 Alpha = Rgba[Index * 4 + 3];
    for (int Channel = 0; Channel < 3; Channel++) {
      UINT32 Mixed = Rgba[Index * 4 + Channel] * Alpha + Options.Background[Channel] * (255 - Alpha);
      Rgb[Index * 3 + Channel] = (UINT8)((Mixed + 127) / 255);
    }
  }
  std::vector<UINT8>().swap(Decoded.Rgba);

  Picture->Width  = NewWidth;
  Picture->Height = NewHeight;
  if (NewWidth == Width && NewHeight == Height) {
    Picture->Rgb.swap(Rgb);
    return "";
  }
  // Area average (box filter) on the composed colours: no ringing, and a
  // uniform region keeps its exact colour.
  Picture->Rgb.assign((size_t)NewWidth * NewHeight * 3, 0);
  if (!stbir_resize_uint8_generic(Rgb.data(), Width, Height, 0, Picture->Rgb.data(), NewWidth, NewHeight, 0, 3,
                                  STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX,
                                  STBIR_COLORSPACE_LINEAR, nullptr)) {
    return "cannot scale it (out of memory)";
  }
  return "";
}

// Colour-map index of every colour, entries sorted by colour; fails past 256 colours.
static BOOLEAN BuildColorMap(const PREPARE_PICTURE &Picture, std::unordered_map<UINT32, UINT8> *Index) {
  std::vector<UINT32> Colors;
  std::unordered_map<UINT32, UINT8> Seen;
  for (size_t Offset = 0; Offset < Picture.Rgb.size(); Offset += 3) {
    UINT32 Color = (Picture.Rgb[Offset] << 16) | (Picture.Rgb[Offset + 1] << 8) | Picture.Rgb[Offset + 2];
    if (Seen.emplace(Color, 0).second) {
      if (Seen.size() > BmpColorMapEntries(8)) {
        return FALSE;
      }
      Colors.push_back(Color);
    }
  }
  std::sort(Colors.begin(), Colors.end());
  for (size_t Entry = 0; Entry < Colors.size(); Entry++) {
    (*Index)[Colors[Entry]] = (UINT8)Entry;
  }
  return TRUE;
}

std::string PrepareEncode(const PREPARE_PICTURE &Picture, UINT16 BitCount, std::vector<UINT8> *File) {
  std::unordered_map<UINT32, UINT8> ColorIndex;
  if (BitCount == 8 && !BuildColorMap(Picture, &ColorIndex)) {
    return "the picture has more than 256 colours, too many for --depth 8";
  }
  BMP_FILE_LAYOUT Layout;
  if (!BmpFileLayout(Picture.Width, Picture.Height, BitCount, &Layout)) {
    return TooLargeText(Picture.Width, Picture.Height);
  }
  File->assign(Layout.FileSize, 0);

  BMP_IMAGE_HEADER Header = {};
  Header.bfType[0]   = 'B';
  Header.bfType[1]   = 'M';
  Header.bfSize      = Layout.FileSize;
  Header.bfOffBits   = Layout.PixelDataOffset;
  Header.biSize      = 40;
  Header.biWidth     = Picture.Width;
  Header.biHeight    = Picture.Height;
  Header.biPlanes    = 1;
  Header.biBitCount  = BitCount;
  Header.biSizeImage = Layout.PixelDataSize;
  Header.biClrUsed   = Layout.ColorMapEntries;
  memcpy(File->data(), &Header, sizeof(Header));

  UINT8 *Out = File->data();
  for (const auto &[Color, Entry] : ColorIndex) {
    BMP_COLOR_MAP_ENTRY *Map = (BMP_COLOR_MAP_ENTRY *)(Out + sizeof(Header)) + Entry;
    Map->Blue  = Color & 0xFF;
    Map->Green = (Color >> 8) & 0xFF;
    Map->Red   = Color >> 16;
  }
  // Bottom-up: the file's first row is the picture's last.
  for (UINT32 Row = 0; Row < Picture.Height; Row++) {
    const UINT8 *Source = &Picture.Rgb[(size_t)(Picture.Height - 1 - Row) * Picture.Width * 3];
    UINT8 *Target = Out + Layout.PixelDataOffset + (size_t)Row * Layout.RowStride;
    for (UINT32 X = 0; X < Picture.Width; X++, Source += 3) {
      if (BitCount == 8) {
        *Target++ = ColorIndex[(Source[0] << 16) | (Source[1] << 8) | Source[2]];
      } else {
        *Target++ = Source[2];
        *Target++ = Source[1];
        *Target++ = Source[0];
      }
    }
  }
  return "";
}

std::string PrepareVerify(const std::vector<UINT8> &File, const PREPARE_PICTURE &Picture) {
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Blt((size_t)Picture.Width * Picture.Height);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer = Blt.data();
  UINTN BufferSize = Blt.size() * sizeof(Blt[0]);
  UINTN Height = 0, Width = 0;
  EFI_STATUS Status = TranslateBmpToGopBlt(File.data(), File.size(), &Buffer, &BufferSize, &Height, &Width);
  if (EFI_ERROR(Status)) {
    const CHAR8 *Name = EfiStatusName(Status);
    return std::string("TranslateBmpToGopBlt refuses the file written (") + (Name != nullptr ? Name : "?") + ")";
  }
  if (Width != Picture.Width || Height != Picture.Height) {
    return "TranslateBmpToGopBlt reads the file written as " + SizeText(Width, Height);
  }
  for (size_t Index = 0; Index < Blt.size(); Index++) {
    const UINT8 *Meant = &Picture.Rgb[Index * 3];
    if (Blt[Index].Red != Meant[0] || Blt[Index].Green != Meant[1] || Blt[Index].Blue != Meant[2]) {
      return "TranslateBmpToGopBlt reads pixel " + std::to_string(Index % Picture.Width) + "," +
             std::to_string(Index / Picture.Width) + " of the file written differently";
    }
  }
  return "";
}
