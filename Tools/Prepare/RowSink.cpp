// The rows libvips makes, taken in order as vips_sink_disc pulls them: into
// the file as they come, or kept whole for an 8-bit file's colour map.
#include "PrepareSteps.h"

#include <algorithm>
#include <new>

typedef struct {
  PREPARE_BITMAP    *Bitmap;
  PREPARE_PICTURE   *Picture;  // 8 bits: the rows are kept for the colour map; NULL: straight into the file
  UINT32             RowsTaken;
  std::vector<UINT8> Strip;    // the rows being written, as the file lays them out
  std::string        WriteError;
} PREPARE_SINK;

// Rows come in order, top to bottom, a strip at a time.
static int PrepareTakeRows(VipsRegion *Region, VipsRect *Area, void *SinkState) {
  PREPARE_SINK *Sink = (PREPARE_SINK *)SinkState;
  const PREPARE_BITMAP *Bitmap = Sink->Bitmap;
  if (Area->left != 0 || (UINT32)Area->width != Bitmap->Width || Area->top != (int)Sink->RowsTaken ||
      (UINT32)Area->height > Bitmap->Height - Sink->RowsTaken) {
    vips_error("orvane", "rows out of order");
    return -1;
  }
  const UINT8 *Rows = (const UINT8 *)VIPS_REGION_ADDR(Region, 0, Area->top);
  const size_t Stride = VIPS_REGION_LSKIP(Region), RowBytes = (size_t)Area->width * 3;
  try {
    if (Sink->Picture != nullptr) {
      for (int Row = 0; Row < Area->height; Row++) {
        Sink->Picture->Rgb.insert(Sink->Picture->Rgb.end(), Rows + Row * Stride, Rows + Row * Stride + RowBytes);
      }
    } else if (Sink->WriteError = PrepareEncodeRows(Sink->Bitmap, (UINT32)Area->top, (UINT32)Area->height, Rows,
                                                    Stride, nullptr, &Sink->Strip);
               !Sink->WriteError.empty()) {
      vips_error("orvane", "%s", Sink->WriteError.c_str());
      return -1;
    }
  } catch (const std::bad_alloc &) {
    vips_error("orvane", "no memory for the picture");
    return -1;
  }
  Sink->RowsTaken += (UINT32)Area->height;
  return 0;
}

std::string PreparePixels(VipsImage *Image, const std::string &Prefix, PICTURE_FORMAT Format, UINT32 Workers,
                          PREPARE_BITMAP *Bitmap, PREPARE_PICTURE *Picture) {
  PREPARE_SINK Sink = {.Bitmap = Bitmap, .Picture = Picture, .RowsTaken = 0, .Strip = {}, .WriteError = {}};
  try {
    // Taken at once but touched only as rows come, as the file's own room.
    if (Picture != nullptr) {
      Picture->Rgb.reserve((size_t)Picture->Width * Picture->Height * 3);
    }
  } catch (const std::bad_alloc &) {
    return Prefix + "no memory for a " + SizeText(Picture->Width, Picture->Height) + " picture";
  }
  vips_concurrency_set(std::min(vips_concurrency_get(), Workers != 0 ? (int)Workers : PREPARE_WORKERS));
  if (vips_sink_disc(Image, PrepareTakeRows, &Sink) == 0 && Sink.RowsTaken == Bitmap->Height) {
    return "";
  }
  if (!Sink.WriteError.empty()) {
    vips_error_clear();
    return Sink.WriteError;
  }
  return Prefix + DecodeLibraryError(Format);
}
