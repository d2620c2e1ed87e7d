// The rows our own readers leave in the file as a lazy vips image: each
// region libvips asks for reads its rows, from memory or from the file
// (pread), and converts them with the reader's own row converter, so a
// picture fitted to a screen never exists at its own size.
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "DecodeFormats.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

typedef struct {
  DECODE_ROWS  Rows;
  UINT32       Width;
  UINT32       Height;
  int          Bands;  // 4 with alpha, else 3
  const UINT8 *Data;   // the whole file, or null: read from Fd
  UINTN        Size;
  int          Fd;     // the image's own descriptor, closed with it
} ROW_SOURCE;

// A thread's room: a stored row read from the file or made (Rows.Expand),
// and the row converted.
typedef struct {
  std::vector<UINT8> Stored;
  std::vector<UINT8> Rgba;
} ROW_BUFFERS;

static void RowSourceFree(VipsImage *, gpointer Source) {
  ROW_SOURCE *Rows = (ROW_SOURCE *)Source;
  if (Rows->Fd >= 0) {
    close(Rows->Fd);
  }
  delete Rows;
}

static void *RowStart(VipsImage *, void *Source, void *) {
  const ROW_SOURCE *Rows = (const ROW_SOURCE *)Source;
  try {
    auto *Buffers = new ROW_BUFFERS;
    Buffers->Stored.resize(Rows->Fd >= 0 || Rows->Rows.Expand ? Rows->Rows.Bytes : 0);
    Buffers->Rgba.resize((size_t)Rows->Width * 4);
    return Buffers;
  } catch (const std::bad_alloc &) {
    vips_error("orvane", "no memory for a row");
    return nullptr;
  }
}

static int RowStop(void *Buffers, void *, void *) {
  delete (ROW_BUFFERS *)Buffers;
  return 0;
}

// The stored row of picture row Y, or null (with vips's error set) when the
// file does not hold it any more.
static const UINT8 *RowRead(const ROW_SOURCE &Source, UINT32 Y, ROW_BUFFERS *Buffers) {
  if (Source.Fd < 0) {
    const UINT8 *Row = DecodeRowIn(Source.Rows, Source.Height, Y, Source.Data, Source.Size, Buffers->Stored.data());
    if (Row == nullptr) {
      vips_error("orvane", "the file ends before its rows do");
    }
    return Row;
  }
  const UINT64 At = DecodeRowOffset(Source.Rows, Source.Height, Y);
  const UINT32 Bytes = Source.Rows.Bytes;
  for (size_t Done = 0; Done < Bytes;) {
    const ssize_t Got = pread(Source.Fd, Buffers->Stored.data() + Done, Bytes - Done, (off_t)(At + Done));
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got <= 0) {
      vips_error("orvane", "%s", Got < 0 ? std::strerror(errno) : "the file ends before its rows do");
      return nullptr;
    }
    Done += (size_t)Got;
  }
  return Buffers->Stored.data();
}

static int RowGenerate(VipsRegion *Out, void *Room, void *Source, void *, gboolean *) {
  const ROW_SOURCE &Rows = *(const ROW_SOURCE *)Source;
  ROW_BUFFERS *Buffers = (ROW_BUFFERS *)Room;
  const VipsRect &Area = Out->valid;
  for (int Y = Area.top; Y < VIPS_RECT_BOTTOM(&Area); Y++) {
    const UINT8 *Row = RowRead(Rows, (UINT32)Y, Buffers);
    if (Row == nullptr) {
      return -1;
    }
    Rows.Rows.Convert(Row, Buffers->Rgba.data());
    UINT8 *Target = (UINT8 *)VIPS_REGION_ADDR(Out, Area.left, Y);
    const UINT8 *From = Buffers->Rgba.data() + (size_t)Area.left * 4;
    if (Rows.Bands == 4) {
      memcpy(Target, From, (size_t)Area.width * 4);
      continue;
    }
    for (int X = 0; X < Area.width; X++, Target += 3, From += 4) {
      Target[0] = From[0];
      Target[1] = From[1];
      Target[2] = From[2];
    }
  }
  return 0;
}

std::string DecodeImageOfRows(const UINT8 *Data, UINTN Size, int Fd, DECODED_PICTURE *Picture, PICTURE_FORMAT Format,
                              DECODED_IMAGE *Result) {
  if (!DecodeStartVips()) {
    return DecodeDamaged(SignatureName(Format), "libvips cannot be started");
  }
  const int Bands = Picture->Rows.Alpha ? 4 : 3;
  const BOOLEAN DataNoLongerNeeded = Fd >= 0;
  ROW_SOURCE *Source = new ROW_SOURCE{std::move(Picture->Rows), Picture->Width, Picture->Height, Bands,
                                      Fd < 0 ? Data : nullptr, Size, -1};
  if (Fd >= 0 && (Source->Fd = fcntl(Fd, F_DUPFD_CLOEXEC, 0)) < 0) {
    const std::string Reason = std::strerror(errno);
    delete Source;
    return DecodeDamaged(SignatureName(Format), Reason);
  }
  VipsImage *Image = vips_image_new();
  g_signal_connect(Image, "postclose", G_CALLBACK(RowSourceFree), Source);
  vips_image_init_fields(Image, (int)Source->Width, (int)Source->Height, Bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
  // Any rows, in any order, from any thread: no cache in front, so that
  // libvips's threads convert rows side by side.
  if (vips_image_pipelinev(Image, VIPS_DEMAND_STYLE_THINSTRIP, NULL) != 0 ||
      vips_image_generate(Image, RowStart, RowGenerate, RowStop, Source, nullptr) != 0) {
    g_object_unref(Image);
    return DecodeLibraryError(Format);
  }
  *Result = {.Format = Format, .Width = Source->Width, .Height = Source->Height, .Image = Image,
             .DataNoLongerNeeded = DataNoLongerNeeded};
  return "";
}
