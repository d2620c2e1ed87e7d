// WebP through libwebp: lossy or lossless, with its alpha; of an animation,
// the first frame as libwebp's demuxer composes it on the canvas.
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "DecodeFormats.h"

static const char *WebpStatusText(VP8StatusCode Status) {
  switch (Status) {
    case VP8_STATUS_OUT_OF_MEMORY:       return "out of memory";
    case VP8_STATUS_INVALID_PARAM:       return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:     return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:     return "the file ends early";
    default:                             return "decoding failed";
  }
}

// The canvas size of an extended file (VP8X chunk first), read before
// libwebp sees it: libwebp refuses a canvas of 2^32 pixels or more as a
// bitstream error, and the limit deserves its own line. 0 when absent.
static VOID WebpCanvasSize(const UINT8 *Data, UINTN Size, UINT64 *Width, UINT64 *Height) {
  *Width = *Height = 0;
  // "RIFF" size "WEBP" "VP8X" chunk-size flags(4) width-1(24 bits) height-1(24 bits)
  if (Size >= 30 && memcmp(Data + 12, "VP8X", 4) == 0) {
    *Width  = 1 + (Data[24] | (Data[25] << 8) | ((UINT64)Data[26] << 16));
    *Height = 1 + (Data[27] | (Data[28] << 8) | ((UINT64)Data[29] << 16));
  }
}

static std::string DecodeFirstFrame(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  WebPAnimDecoderOptions Options;
  if (!WebPAnimDecoderOptionsInit(&Options)) {
    return DecodeDamaged("WebP", "libwebp's demuxer does not match its header");
  }
  Options.color_mode  = MODE_RGBA;
  Options.use_threads = 0;
  WebPData File = {Data, Size};
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder *)> Decoder(WebPAnimDecoderNew(&File, &Options),
                                                                         WebPAnimDecoderDelete);
  WebPAnimInfo Info;
  if (Decoder == nullptr || !WebPAnimDecoderGetInfo(Decoder.get(), &Info)) {
    return DecodeDamaged("WebP", "the animation cannot be read");
  }
  std::string Limit = DecodeCheckSize(Info.canvas_width, Info.canvas_height);
  if (!Limit.empty()) {
    return Limit;
  }
  UINT8 *Canvas;
  int Timestamp;
  if (!WebPAnimDecoderGetNext(Decoder.get(), &Canvas, &Timestamp)) {
    return DecodeDamaged("WebP", "the first frame cannot be decoded");
  }
  std::string NoMemory = DecodeAllocate(Info.canvas_width, Info.canvas_height, Picture);
  if (!NoMemory.empty()) {
    return NoMemory;
  }
  memcpy(Picture->Rgba.data(), Canvas, Picture->Rgba.size());
  return "";
}

std::string DecodeWebp(const UINT8 *Data, UINTN Size, DECODED_PICTURE *Picture) {
  UINT64 CanvasWidth, CanvasHeight;
  WebpCanvasSize(Data, Size, &CanvasWidth, &CanvasHeight);
  if (CanvasWidth != 0) {
    std::string Limit = DecodeCheckSize(CanvasWidth, CanvasHeight);
    if (!Limit.empty()) {
      return Limit;
    }
  }
  WebPBitstreamFeatures Features;
  VP8StatusCode Status = WebPGetFeatures(Data, Size, &Features);
  if (Status != VP8_STATUS_OK) {
    return DecodeDamaged("WebP", WebpStatusText(Status));
  }
  std::string Limit = DecodeCheckSize(Features.width, Features.height);
  if (!Limit.empty()) {
    return Limit;
  }
  if (Features.has_animation) {
    return DecodeFirstFrame(Data, Size, Picture);
  }
  std::string NoMemory = DecodeAllocate(Features.width, Features.height, Picture);
  if (!NoMemory.empty()) {
    return NoMemory;
  }
  if (WebPDecodeRGBAInto(Data, Size, Picture->Rgba.data(), Picture->Rgba.size(), (int)Features.width * 4) ==
      nullptr) {
    return DecodeDamaged("WebP", "the picture's data cannot be decoded");
  }
  return "";
}
