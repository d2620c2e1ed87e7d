// The formats libvips reads for us (JPEG XL aside: Jxl.cpp), each through
// the loader made for it:
// opened lazily (the header first), the pixel limit checked on that header,
// shrunk or rendered at the asked size on load where the format allows, and
// refused on a truncated file rather than padded with grey (fail-on).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "FormatTable.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <vips/vips.h>

static void VipsDropMessage(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// Starts libvips once per process. Loaders vips marks untrusted (ImageMagick,
// MATLAB, FITS, OpenSlide, PDF, ...) are blocked; SVG's is let through again
// (librsvg given a buffer or a stream has no base file, so it reaches no
// other file; given the SVG's name, only files in its folder and below).
// Results are not cached (each operation runs once), and vips's warnings are
// dropped: a failure is reported by the error it returns.
BOOLEAN DecodeStartVips() {
  static const BOOLEAN Started = [] {
    if (VIPS_INIT("orvane") != 0) {
      return FALSE;
    }
    vips_block_untrusted_set(TRUE);
    for (const char *Loader : {"VipsForeignLoadSvgBuffer", "VipsForeignLoadSvgSource", "VipsForeignLoadSvgFile"}) {
      vips_operation_block_set(Loader, FALSE);
    }
    vips_cache_set_max(0);
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, VipsDropMessage, nullptr);
    return TRUE;
  }();
  return Started;
}

static void VipsFreePixels(VipsImage *, gpointer Pixels) { delete (std::vector<UINT8> *)Pixels; }

std::string DecodeImageOfPixels(std::vector<UINT8> *Pixels, UINT32 Width, UINT32 Height, int Bands, int BandFormat,
                                int Interpretation, PICTURE_FORMAT Format, DECODED_IMAGE *Result) {
  VipsImage *Image = DecodeStartVips() ? vips_image_new_from_memory(Pixels->data(), Pixels->size(), (int)Width,
                                                                     (int)Height, Bands, (VipsBandFormat)BandFormat)
                                       : nullptr;
  if (Image == nullptr) {
    delete Pixels;
    return DecodeLibraryError(Format);
  }
  Image->Type = (VipsInterpretation)Interpretation;
  g_signal_connect(Image, "postclose", G_CALLBACK(VipsFreePixels), Pixels);
  // Its pixels are its own: Data may go.
  *Result = {.Format = Format, .Width = Width, .Height = Height, .Image = Image, .DataNoLongerNeeded = TRUE};
  return "";
}

VipsImage *DecodeNewPixelImage(UINT32 Width, UINT32 Height, int Bands, int BandFormat, int Interpretation) {
  VipsImage *Image = DecodeStartVips() ? vips_image_new_memory() : nullptr;
  if (Image == nullptr) {
    return nullptr;
  }
  vips_image_init_fields(Image, (int)Width, (int)Height, Bands, (VipsBandFormat)BandFormat, VIPS_CODING_NONE,
                         (VipsInterpretation)Interpretation, 1.0, 1.0);
  if (vips_image_write_prepare(Image) != 0) {
    vips_error_clear();
    g_object_unref(Image);
    return nullptr;
  }
  return Image;
}

std::string DecodeLibraryError(PICTURE_FORMAT Format) {
  // vips's error buffer holds lines "where: reason", some only a library's
  // error code "(2.100)"; the last line with words is the cause.
  const std::string Text = vips_error_buffer();
  vips_error_clear();
  std::string Reason;
  for (size_t Start = 0; Start < Text.size();) {
    size_t End = Text.find('\n', Start);
    End = End == std::string::npos ? Text.size() : End;
    std::string Line = Text.substr(Start, End - Start);
    Start = End + 1;
    Line.erase(0, Line.find_first_not_of(' '));
    while (!Line.empty() && Line.back() == ' ') {
      Line.pop_back();
    }
    if (Line.empty() || Line[0] == '(') {
      continue;
    }
    if (size_t Colon = Line.find(": "); Colon != std::string::npos && Line.find(' ') > Colon) {
      Line.erase(0, Colon + 2);
    }
    Reason = Line;
  }
  return DecodeDamaged(SignatureName(Format), Reason.empty() ? "the file is damaged or cut short" : Reason);
}

// Runs the loader on Data, on File, or on the file named Path, with the
// access, fail-on and the one scaling option given (none when Option is null).
static VipsImage *VipsLoad(const char *Loader, const UINT8 *Data, UINTN Size, const DECODE_FILE *File,
                           const char *Path, const char *Option, double Value) {
  VipsOperation *Operation = vips_operation_new(
      (std::string(Loader) + (Path != nullptr ? "" : File != nullptr ? "_source" : "_buffer")).c_str());
  if (Operation == nullptr) {
    return nullptr;
  }
  if (Path != nullptr) {
    vips_object_set(VIPS_OBJECT(Operation), "filename", Path, NULL);
  } else if (File != nullptr) {
    // The source's descriptor is a copy sharing the file's offset, which it
    // takes to be at the start: an earlier source may have moved it.
    lseek(File->Fd, 0, SEEK_SET);
    VipsSource *Source = vips_source_new_from_descriptor(File->Fd);
    if (Source == nullptr) {
      g_object_unref(Operation);
      return nullptr;
    }
    vips_object_set(VIPS_OBJECT(Operation), "source", Source, NULL);
    g_object_unref(Source);
  } else {
    VipsBlob *Blob = vips_blob_new(nullptr, Data, Size);
    vips_object_set(VIPS_OBJECT(Operation), "buffer", Blob, NULL);
    vips_area_unref(VIPS_AREA(Blob));
  }
  vips_object_set(VIPS_OBJECT(Operation), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_TRUNCATED, NULL);
  // "scale" is a double; "shrink" an int, "thumbnail" a gboolean (an int too).
  if (Option != nullptr && std::strcmp(Option, "scale") == 0) {
    vips_object_set(VIPS_OBJECT(Operation), Option, Value, NULL);
  } else if (Option != nullptr) {
    vips_object_set(VIPS_OBJECT(Operation), Option, (int)Value, NULL);
  }
  VipsImage *Image = nullptr;
  if (vips_cache_operation_buildp(&Operation) == 0) {
    g_object_get(Operation, "out", &Image, NULL);
  }
  vips_object_unref_outputs(VIPS_OBJECT(Operation));
  g_object_unref(Operation);
  return Image;
}

// How much a Width x Height picture shrinks to fit the request (1: not at all).
static double VipsShrinkFactor(UINT32 Width, UINT32 Height, const DECODE_REQUEST &Request) {
  if (Request.FitWidth == 0 || Request.FitHeight == 0) {
    return 1;
  }
  return std::max((double)Width / Request.FitWidth, (double)Height / Request.FitHeight);
}

// Whether a HEIF file's embedded thumbnail serves for the picture. As
// vipsthumbnail has it: only when it still shrinks to fit the request, so that
// nothing is enlarged. And, since it stands for the picture in what follows:
// only when it is smaller, of the picture's shape (within a pixel of the
// rounding: not stored turned or cropped) and with the picture's alpha or
// none. (heifload with "thumbnail" gives the picture itself when the file
// has no thumbnail.)
static BOOLEAN VipsThumbnailServes(const VipsImage *Thumbnail, const VipsImage *Picture, const DECODE_REQUEST &Request) {
  const UINT64 Width = (UINT64)Thumbnail->Xsize, Height = (UINT64)Thumbnail->Ysize;
  const UINT64 FullWidth = (UINT64)Picture->Xsize, FullHeight = (UINT64)Picture->Ysize;
  const UINT64 Across = Width * FullHeight, Down = Height * FullWidth;
  return VipsShrinkFactor((UINT32)Width, (UINT32)Height, Request) > 1 && Width <= FullWidth &&
         Height <= FullHeight && (Width < FullWidth || Height < FullHeight) &&
         (Across > Down ? Across - Down : Down - Across) <= std::max(FullWidth, FullHeight) &&
         Thumbnail->Bands == Picture->Bands;
}

std::string DecodeWithVips(const UINT8 *Data, UINTN Size, PICTURE_FORMAT Format, const DECODE_REQUEST &Request,
                           DECODED_IMAGE *Result) {
  const FORMAT_ROW *Row = FormatRowOf(Format);
  const char *Loader = Row != nullptr && Row->Reader == FormatReaderVips ? Row->VipsLoader : nullptr;
  if (!DecodeStartVips() || Loader == nullptr) {
    return DecodeDamaged(SignatureName(Format), "libvips cannot be started");
  }
  if (Row->VipsCheck != nullptr) {
    if (std::string Error = Row->VipsCheck(Data, Size, Request.File); !Error.empty()) {
      *Result = {.Format = Format};
      return Error;
    }
  }
  // An SVG read by its name draws the pictures it links beside it.
  const char *Path = Row->VipsByName ? Request.Path : nullptr;
  VipsImage *Header = VipsLoad(Loader, Data, Size, Request.File, Path, nullptr, 0);
  if (Header == nullptr) {
    return DecodeLibraryError(Format);
  }
  const VIPS_SHRINK Shrink = Row->Shrink;
  *Result = {.Format = Format, .Width = (UINT32)Header->Xsize, .Height = (UINT32)Header->Ysize,
             .Scalable = Shrink == VipsShrinkRender};
  std::string Error = DecodeCheckSize((UINT64)Header->Xsize, (UINT64)Header->Ysize);
  if (Error.empty() && Format == PictureFormatSvg && Header->Xsize == 1 && Header->Ysize == 1) {
    Error = DecodeCheckSvgClaim(Data, Size, Request.File);
  }
  if (Error.empty() && Format == PictureFormatSvg && !Request.HeaderOnly) {
    DecodeSvgLargestDataPicture(Data, Size, Request.File, &Result->DataPictureWidth, &Result->DataPictureHeight);
  }
  if (!Error.empty() || Request.HeaderOnly) {
    g_object_unref(Header);
    return Error;
  }
  // Shrink on load as the row says and vipsthumbnail does: JPEG by its DCT scaling to no less
  // than twice the size asked (the resampling does the rest, with a proper
  // filter), WebP by libwebp's scaling to the size asked and SVG rendered at
  // it, HEIF from its embedded thumbnail when that is large enough
  // (VipsThumbnailServes). A WebP file cut short is refused scaled as
  // unscaled: libwebp's demuxer, which reads the header, takes only a file
  // holding every chunk its RIFF header and chunks claim, and a bitstream
  // that ends early fails either way.
  // None may take the shorter side below one pixel: libvips aborts on a
  // JPEG shrunk to nothing (a 2-pixel-wide one shrunk by 8).
  const double Factor = VipsShrinkFactor(Result->Width, Result->Height, Request);
  const UINT32 ShortSide = std::min(Result->Width, Result->Height);
  const char *Option = nullptr;
  double Value = 1;
  if (Shrink == VipsShrinkDct && Factor >= 4) {
    Option = "shrink", Value = Factor >= 16 ? 8 : Factor >= 8 ? 4 : 2;
    while (Value > ShortSide) {
      Value /= 2;
    }
  } else if ((Shrink == VipsShrinkRender && Factor != 1) || (Shrink == VipsShrinkScale && Factor > 1)) {
    Option = "scale", Value = std::max(1 / Factor, 1.0 / ShortSide);
  } else if (Shrink == VipsShrinkThumbnail && Factor > 1) {
    Option = "thumbnail", Value = TRUE;
  }
  VipsImage *Shrunk = Option != nullptr ? VipsLoad(Loader, Data, Size, Request.File, Path, Option, Value) : nullptr;
  if (Shrink == VipsShrinkThumbnail && Shrunk != nullptr && !VipsThumbnailServes(Shrunk, Header, Request)) {
    g_object_unref(Shrunk);
    Shrunk = nullptr;
  }
  if (Shrunk != nullptr || (Option != nullptr && Shrink != VipsShrinkThumbnail)) {
    g_object_unref(Header);
    Result->Image = Shrunk;
    if (Shrunk == nullptr) {
      return DecodeLibraryError(Format);
    }
  } else {
    vips_error_clear();  // no HEIF thumbnail that serves: the picture itself
    Result->Image = Header;
  }
  // A PNG without an ICC profile may still say what its colours are.
  // Its chunks before the pixels: in the file's first bytes when it is streamed.
  if (Format == PictureFormatPng && !vips_image_get_typeof(Result->Image, VIPS_META_ICC_NAME)) {
    std::vector<UINT8> Profile = DecodePngColourProfile(Data, Size);
    if (!Profile.empty()) {
      VipsImage *Tagged = nullptr;
      if (vips_copy(Result->Image, &Tagged, NULL) != 0) {
        g_object_unref(Result->Image);
        Result->Image = nullptr;
        return DecodeLibraryError(Format);
      }
      g_object_unref(Result->Image);
      Result->Image = Tagged;
      vips_image_set_blob_copy(Tagged, VIPS_META_ICC_NAME, Profile.data(), Profile.size());
    }
  }
  return "";
}
