// JPEG XL through libjxl itself: libvips 8.14's loader takes a file cut short
// for a whole one and gives black for the rest, so the file is decoded here,
// whole, and must end where its codestream does. The pixels go to libvips as
// they come (8 or 16 bits, grey or colour, with alpha), upright (libjxl turns
// them by the file's orientation), with the colour profile libjxl gives for
// them, for the colour step.
#include <algorithm>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <unistd.h>

#include "DecodeFormats.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

namespace {

// The decoder with libjxl's own thread pool, as many threads as libvips
// runs workers: libjxl decodes a frame's groups in parallel, and without a
// runner it decodes them one after another.
class JXL_DECODER {
 public:
  JXL_DECODER()
      : Decoder(JxlDecoderCreate(nullptr)),
        Runner(JxlThreadParallelRunnerCreate(nullptr, (size_t)std::max(vips_concurrency_get(), 1))) {}
  ~JXL_DECODER() {
    if (Decoder != nullptr) {
      JxlDecoderDestroy(Decoder);
    }
    if (Runner != nullptr) {
      JxlThreadParallelRunnerDestroy(Runner);
    }
  }
  JXL_DECODER(const JXL_DECODER &) = delete;
  JXL_DECODER &operator=(const JXL_DECODER &) = delete;
  // FALSE when libjxl could not be started.
  BOOLEAN Start() const {
    return Decoder != nullptr && Runner != nullptr &&
           JxlDecoderSetParallelRunner(Decoder, JxlThreadParallelRunner, Runner) == JXL_DEC_SUCCESS;
  }
  JxlDecoder *Decoder;

 private:
  void *Runner;
};

// Debian's libjxl prints the place of every failure it finds on standard
// error; the tool's one line is its own. Standard error goes to /dev/null
// while libjxl decodes, and comes back after.
class JXL_QUIET {
 public:
  JXL_QUIET() : Saved(dup(STDERR_FILENO)) {
    const int Null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (Saved >= 0 && Null >= 0) {
      fflush(stderr);
      dup2(Null, STDERR_FILENO);
    }
    if (Null >= 0) {
      close(Null);
    }
  }
  ~JXL_QUIET() {
    if (Saved >= 0) {
      dup2(Saved, STDERR_FILENO);
      close(Saved);
    }
  }
  JXL_QUIET(const JXL_QUIET &) = delete;
  JXL_QUIET &operator=(const JXL_QUIET &) = delete;

 private:
  int Saved;
};

}  // namespace

// TRUE when libjxl gives the pixels in sRGB (colour or grey; a gamma of
// about 1/2.2 counts, as it does in a PNG). libjxl then
// makes up an sRGB profile, whose transform would only cost a pass over the
// whole picture and round its values.
static BOOLEAN JxlIsSrgb(const JxlDecoder *Decoder) {
  JxlColorEncoding Encoding = {};
  return JxlDecoderGetColorAsEncodedProfile(Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &Encoding) ==
             JXL_DEC_SUCCESS &&
         (Encoding.color_space == JXL_COLOR_SPACE_RGB || Encoding.color_space == JXL_COLOR_SPACE_GRAY) &&
         Encoding.white_point == JXL_WHITE_POINT_D65 &&
         (Encoding.color_space == JXL_COLOR_SPACE_GRAY || Encoding.primaries == JXL_PRIMARIES_SRGB) &&
         (Encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB ||
          (Encoding.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && DecodeGammaIsSrgb(Encoding.gamma)));
}

static std::string JxlDamaged(const std::string &Reason) { return DecodeDamaged("JPEG XL", Reason); }

std::string DecodeJxl(const UINT8 *Data, UINTN Size, const DECODE_REQUEST &Request, DECODED_IMAGE *Result) {
  JXL_DECODER Jxl;
  JxlDecoder *Decoder = Jxl.Decoder;
  const int Events = JXL_DEC_BASIC_INFO | (Request.HeaderOnly ? 0 : JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  if (!Jxl.Start() || JxlDecoderSubscribeEvents(Decoder, Events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(Decoder, Data, Size) != JXL_DEC_SUCCESS) {
    return JxlDamaged("libjxl cannot start");
  }
  JxlDecoderCloseInput(Decoder);
  JxlBasicInfo Info = {};
  JxlPixelFormat Format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::unique_ptr<VipsImage, void (*)(VipsImage *)> Image(nullptr, [](VipsImage *Held) { g_object_unref(Held); });
  std::vector<UINT8> Profile;
  std::string Error;
  JXL_QUIET Quiet;
  for (BOOLEAN Done = FALSE; !Done && Error.empty();) {
    switch (JxlDecoderProcessInput(Decoder)) {
      case JXL_DEC_BASIC_INFO:
        if (JxlDecoderGetBasicInfo(Decoder, &Info) != JXL_DEC_SUCCESS) {
          Error = JxlDamaged("its header cannot be read");
          break;
        }
        Error = DecodeCheckSize(Info.xsize, Info.ysize);
        *Result = {.Format = PictureFormatJxl, .Width = Info.xsize, .Height = Info.ysize};
        Format.num_channels = (Info.num_color_channels == 1 ? 1 : 3) + (Info.alpha_bits != 0 ? 1 : 0);
        Format.data_type = Info.bits_per_sample > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
        Done = Request.HeaderOnly;
        break;
      case JXL_DEC_COLOR_ENCODING: {
        size_t ProfileSize = 0;
        if (JxlIsSrgb(Decoder)) {
          break;  // the screen's own colours: no profile to apply
        }
        if (JxlDecoderGetICCProfileSize(Decoder, &Format, JXL_COLOR_PROFILE_TARGET_DATA, &ProfileSize) ==
                JXL_DEC_SUCCESS &&
            ProfileSize != 0) {
          Profile.resize(ProfileSize);
          if (JxlDecoderGetColorAsICCProfile(Decoder, &Format, JXL_COLOR_PROFILE_TARGET_DATA, Profile.data(),
                                             ProfileSize) != JXL_DEC_SUCCESS) {
            Profile.clear();
          }
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        size_t Bytes = 0;
        if (JxlDecoderImageOutBufferSize(Decoder, &Format, &Bytes) != JXL_DEC_SUCCESS) {
          Error = JxlDamaged("its pixels cannot be laid out");
          break;
        }
        const BOOLEAN Wide = Format.data_type == JXL_TYPE_UINT16, Grey = Format.num_channels <= 2;
        Image.reset(DecodeNewPixelImage(Info.xsize, Info.ysize, (int)Format.num_channels,
                                        Wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR,
                                        Grey ? (Wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                             : (Wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)));
        if (Image == nullptr) {
          Error = DecodeNoMemory(Info.xsize, Info.ysize);
        } else if ((UINT64)VIPS_IMAGE_SIZEOF_IMAGE(Image.get()) != Bytes ||
                   JxlDecoderSetImageOutBuffer(Decoder, &Format, VIPS_IMAGE_ADDR(Image.get(), 0, 0), Bytes) !=
                       JXL_DEC_SUCCESS) {
          Error = JxlDamaged("its pixels cannot be laid out");
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:  // the first frame is the picture
      case JXL_DEC_SUCCESS:
        Done = TRUE;
        break;
      case JXL_DEC_NEED_MORE_INPUT:
        Error = JxlDamaged("the file ends before its picture does");
        break;
      default:
        Error = JxlDamaged("libjxl finds its data damaged");
        break;
    }
  }
  if (Error.empty() && !Request.HeaderOnly && Image == nullptr) {
    Error = JxlDamaged("it holds no picture");
  }
  if (!Error.empty() || Request.HeaderOnly) {
    return Error;
  }
  if (!Profile.empty()) {
    vips_image_set_blob_copy(Image.get(), VIPS_META_ICC_NAME, Profile.data(), Profile.size());
  }
  Result->Image    = Image.release();
  Result->DataNoLongerNeeded = TRUE;  // its pixels are its own
  return "";
}
