// JPEG through libjpeg-turbo: baseline and progressive, greyscale, RGB and
// YCbCr as the library converts them, CMYK and YCCK from the library's CMYK;
// turned upright by the Exif orientation.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "DecodeFormats.h"
#include "Orientation.h"

// Uefi.h gives INT32 (32 bits); libjpeg would type it as long otherwise.
#define XMD_H
#include <jerror.h>
#include <jpeglib.h>

// A progressive file may hold any number of scans, each one a pass over the
// whole picture; past this many the file is refused (as TurboJPEG does).
#define JPEG_MAX_SCANS 500

// libjpeg's working memory (coefficients of a progressive file, row buffers)
// per pixel, and a floor for small pictures; past it the file is refused.
#define JPEG_MEMORY_PER_PIXEL 8
#define JPEG_MEMORY_FLOOR     (16l << 20)

// libjpeg stops on an error by calling error_exit, which must not return:
// it jumps back to JpegRun with the library's message.
typedef struct {
  struct jpeg_error_mgr Manager;
  jmp_buf               Jump;
  char                  Message[JMSG_LENGTH_MAX];
} JPEG_ERROR;

typedef struct {
  struct jpeg_decompress_struct Info;
  JPEG_ERROR                    Error;
  struct jpeg_progress_mgr      Progress;
  const UINT8                  *Data;
  UINTN                         Size;
  DECODED_PICTURE              *Picture;
  std::string                  *Refusal;  // set for a refusal that is not a library error
  UINT16                        Orientation;
} JPEG_RUN;

static void JpegErrorExit(j_common_ptr Info) {
  JPEG_ERROR *Error = (JPEG_ERROR *)Info->err;
  Info->err->format_message(Info, Error->Message);
  longjmp(Error->Jump, 1);
}

// Warnings (corrupt data the library skips) are let pass, as the usual
// viewers do, except the end of the file before the end of the picture,
// which leaves the rest of it grey.
static void JpegEmitMessage(j_common_ptr Info, int Level) {
  if (Level < 0 && Info->err->msg_code == JWRN_JPEG_EOF) {
    JpegErrorExit(Info);
  }
}

static void JpegProgress(j_common_ptr Info) {
  if (((j_decompress_ptr)Info)->input_scan_number > JPEG_MAX_SCANS) {
    JPEG_ERROR *Error = (JPEG_ERROR *)Info->err;
    snprintf(Error->Message, sizeof(Error->Message), "more than %d scans", JPEG_MAX_SCANS);
    longjmp(Error->Jump, 1);
  }
}

// Orientation from the first APP1 segment that is an Exif block.
static UINT16 JpegOrientation(j_decompress_ptr Info) {
  for (jpeg_saved_marker_ptr Marker = Info->marker_list; Marker != nullptr; Marker = Marker->next) {
    if (Marker->marker == JPEG_APP0 + 1 && Marker->data_length >= 6 && memcmp(Marker->data, "Exif\0\0", 6) == 0) {
      return ExifOrientation(Marker->data, Marker->data_length);
    }
  }
  return 1;
}

// Ink to light: R = (255 - C) * (255 - K) / 255, rounded. Adobe's files (the
// usual CMYK JPEGs) store every ink inverted.
static VOID CmykRowToRgba(const UINT8 *Cmyk, UINT8 *Rgba, JDIMENSION Width, BOOLEAN Inverted) {
  for (JDIMENSION X = 0; X < Width; X++, Cmyk += 4, Rgba += 4) {
    UINT32 Light[4];
    for (int Ink = 0; Ink < 4; Ink++) {
      Light[Ink] = Inverted ? Cmyk[Ink] : 255u - Cmyk[Ink];
    }
    for (int Channel = 0; Channel < 3; Channel++) {
      Rgba[Channel] = (UINT8)((Light[Channel] * Light[3] + 127) / 255);
    }
    Rgba[3] = 255;
  }
}

// Every libjpeg call happens here, below the setjmp; this frame holds no
// object with a destructor, so the jump back skips none. TRUE on success.
static BOOLEAN JpegRun(JPEG_RUN *Run) {
  j_decompress_ptr Info = &Run->Info;
  if (setjmp(Run->Error.Jump) != 0) {
    return FALSE;
  }
  jpeg_create_decompress(Info);
  Run->Progress.progress_monitor = JpegProgress;
  Info->progress                 = &Run->Progress;
  jpeg_mem_src(Info, Run->Data, (unsigned long)Run->Size);
  jpeg_save_markers(Info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(Info, TRUE);
  *Run->Refusal = DecodeCheckSize(Info->image_width, Info->image_height);
  if (!Run->Refusal->empty()) {
    return FALSE;
  }
  Info->mem->max_memory_to_use =
      (long)Info->image_width * Info->image_height * JPEG_MEMORY_PER_PIXEL + JPEG_MEMORY_FLOOR;
  Run->Orientation = JpegOrientation(Info);
  BOOLEAN Cmyk = Info->jpeg_color_space == JCS_CMYK || Info->jpeg_color_space == JCS_YCCK;
  Info->out_color_space = Cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(Info);
  if (Info->output_width != Info->image_width || Info->output_height != Info->image_height ||
      Info->output_components != 4) {
    snprintf(Run->Error.Message, sizeof(Run->Error.Message), "the library gives another size or layout");
    return FALSE;
  }
  *Run->Refusal = DecodeAllocate(Info->output_width, Info->output_height, Run->Picture);
  if (!Run->Refusal->empty()) {
    return FALSE;
  }
  UINT8 *Rows = Run->Picture->Rgba.data();
  size_t Stride = (size_t)Info->output_width * 4;
  while (Info->output_scanline < Info->output_height) {
    // CMYK comes out in place: four bytes a pixel, as RGBA.
    JSAMPROW Row = Rows + Info->output_scanline * Stride;
    jpeg_read_scanlines(Info, &Row, 1);
    if (Cmyk) {
      CmykRowToRgba(Row, Row, Info->output_width, Info->saw_Adobe_marker);
    }
  }
  jpeg_finish_decompress(Info);
  return TRUE;
}

std::string DecodeJpeg(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  std::string Refusal;
  JPEG_RUN Run;
  memset(&Run, 0, sizeof(Run));
  Run.Data    = Data;
  Run.Size    = Size;
  Run.Picture = Picture;
  Run.Refusal = &Refusal;
  Run.Info.err = jpeg_std_error(&Run.Error.Manager);
  Run.Error.Manager.error_exit   = JpegErrorExit;
  Run.Error.Manager.emit_message = JpegEmitMessage;
  BOOLEAN Decoded = JpegRun(&Run);
  jpeg_destroy_decompress(&Run.Info);  // also after a failed create: it checks what exists
  if (!Decoded) {
    return Refusal.empty() ? DecodeDamaged("JPEG", Run.Error.Message) : Refusal;
  }
  ApplyOrientation(Run.Orientation, Picture);
  return "";
}
