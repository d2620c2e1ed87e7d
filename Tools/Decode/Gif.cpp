// GIF through giflib: the first frame, placed on the logical screen, with its
// transparent colour. Around the frame the screen is transparent when the
// frame has a transparent colour, else the background colour, as Pillow and
// ImageMagick (-coalesce) show it.
#include <algorithm>
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "DecodeFormats.h"

typedef struct {
  const UINT8 *Data;
  UINTN        Size;
  UINTN        At;
} GIF_SOURCE;

static int GifRead(GifFileType *File, GifByteType *Buffer, int Wanted) {
  GIF_SOURCE *Source = (GIF_SOURCE *)File->UserData;
  UINTN Count = std::min((UINTN)Wanted, Source->Size - Source->At);
  memcpy(Buffer, Source->Data + Source->At, Count);
  Source->At += Count;
  return (int)Count;
}

// giflib names only the errors it knows; any other code is shown as a number.
static std::string GifDamaged(int Error) {
  const char *Text = GifErrorString(Error);
  return DecodeDamaged("GIF", Text != nullptr ? std::string(Text) : "giflib error " + std::to_string(Error));
}

static VOID GifClose(GifFileType *File) {
  int Error;
  DGifCloseFile(File, &Error);
}

// The rows of an interlaced frame come in four passes: every 8th from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
static UINT32 GifFrameRow(UINT32 Line, UINT32 Height, BOOLEAN Interlaced) {
  if (!Interlaced) {
    return Line;
  }
  static const UINT32 Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
  for (int Pass = 0; Pass < 4; Pass++) {
    UINT32 Rows = Height > Start[Pass] ? (Height - Start[Pass] + Step[Pass] - 1) / Step[Pass] : 0;
    if (Line < Rows) {
      return Start[Pass] + Line * Step[Pass];
    }
    Line -= Rows;
  }
  return Height;  // not reached: there are Height lines in all
}

// Reads the frame giflib has just described into Picture, on a screen that
// grows, as browsers' does, when the frame reaches past it.
static std::string GifReadFrame(GifFileType *File, int Transparent, DECODED_PICTURE *Picture) {
  const GifImageDesc &Frame = File->Image;
  if (Frame.Left < 0 || Frame.Top < 0 || Frame.Width <= 0 || Frame.Height <= 0) {
    return DecodeDamaged("GIF", "the first frame has no pixels");
  }
  UINT64 Width  = std::max<UINT64>(File->SWidth, (UINT64)Frame.Left + Frame.Width);
  UINT64 Height = std::max<UINT64>(File->SHeight, (UINT64)Frame.Top + Frame.Height);
  std::string Limit = DecodeCheckSize(Width, Height);
  if (!Limit.empty()) {
    return Limit;
  }
  const ColorMapObject *Map = Frame.ColorMap != nullptr ? Frame.ColorMap : File->SColorMap;
  std::string NoMemory = DecodeAllocate((UINT32)Width, (UINT32)Height, Picture);
  if (!NoMemory.empty()) {
    return NoMemory;
  }
  const ColorMapObject *Screen = File->SColorMap;
  if (Transparent == NO_TRANSPARENT_COLOR && Screen != nullptr && File->SBackGroundColor < Screen->ColorCount) {
    const GifColorType &Background = Screen->Colors[File->SBackGroundColor];
    for (size_t At = 0; At < Picture->Rgba.size(); At += 4) {
      Picture->Rgba[At]     = Background.Red;
      Picture->Rgba[At + 1] = Background.Green;
      Picture->Rgba[At + 2] = Background.Blue;
      Picture->Rgba[At + 3] = 255;
    }
  }
  std::vector<GifPixelType> Line(Frame.Width);
  for (UINT32 Index = 0; Index < (UINT32)Frame.Height; Index++) {
    if (DGifGetLine(File, Line.data(), Frame.Width) != GIF_OK) {
      return GifDamaged(File->Error);
    }
    UINT32 Row = Frame.Top + GifFrameRow(Index, Frame.Height, Frame.Interlace);
    UINT8 *Pixel = &Picture->Rgba[((UINT64)Row * Width + Frame.Left) * 4];
    for (GifPixelType Color : Line) {
      if (Color != Transparent) {
        // Without a colour table the indices are grey levels; an index past
        // the table is black.
        GifColorType Entry = {Color, Color, Color};
        if (Map != nullptr) {
          Entry = Color < Map->ColorCount ? Map->Colors[Color] : GifColorType{0, 0, 0};
        }
        Pixel[0] = Entry.Red;
        Pixel[1] = Entry.Green;
        Pixel[2] = Entry.Blue;
        Pixel[3] = 255;
      }
      Pixel += 4;
    }
  }
  return "";
}

std::string DecodeGif(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  GIF_SOURCE Source = {Data, Size, 0};
  int Error = D_GIF_SUCCEEDED;
  std::unique_ptr<GifFileType, void (*)(GifFileType *)> File(DGifOpen(&Source, GifRead, &Error), GifClose);
  if (File == nullptr) {
    return GifDamaged(Error);
  }
  // The screen is allocated only for a frame, but a screen past the limit is
  // refused at once.
  std::string Limit = DecodeCheckSize(File->SWidth, File->SHeight);
  if (!Limit.empty()) {
    return Limit;
  }
  int Transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType Record;
    if (DGifGetRecordType(File.get(), &Record) != GIF_OK) {
      return GifDamaged(File->Error);
    }
    if (Record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(File.get()) != GIF_OK) {
        return GifDamaged(File->Error);
      }
      return GifReadFrame(File.get(), Transparent, Picture);
    }
    if (Record == TERMINATE_RECORD_TYPE) {
      return DecodeDamaged("GIF", "the file has no frame");
    }
    if (Record == EXTENSION_RECORD_TYPE) {
      // The graphic control extension before the first frame gives its
      // transparent colour; other extensions are skipped.
      int Code;
      GifByteType *Block;
      if (DGifGetExtension(File.get(), &Code, &Block) != GIF_OK) {
        return GifDamaged(File->Error);
      }
      if (Code == GRAPHICS_EXT_FUNC_CODE && Block != nullptr && Block[0] >= 4) {
        GraphicsControlBlock Control;
        DGifExtensionToGCB(Block[0], Block + 1, &Control);
        Transparent = Control.TransparentColor;
      }
      while (Block != nullptr) {
        if (DGifGetExtensionNext(File.get(), &Block) != GIF_OK) {
          return GifDamaged(File->Error);
        }
      }
    }
  }
}
