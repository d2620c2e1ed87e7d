// Colour: to sRGB, 8 bits a channel, by the picture's profile; CMYK also as stored.
#include "PrepareSteps.h"

// Samples scaled from their format's largest value (65535 at 16 bits) to 255, rounded.
static BOOLEAN PrepareEightBits(PREPARE_IMAGE *Image) {
  VipsImage *Out = nullptr;
  const double Max = vips_image_get_format_max(Image->Get()->BandFmt);
  return PrepareTake(vips_linear1(Image->Get(), &Out, 255 / Max, 0, NULL), &Out, Image) &&
         PrepareTake(vips_round(Image->Get(), &Out, VIPS_OPERATION_ROUND_RINT, NULL), &Out, Image) &&
         PrepareTake(vips_cast_uchar(Image->Get(), &Out, NULL), &Out, Image);
}

// CMYK without colour management: R = (255 - C)(255 - K) / 255 rounded, and
// so on, on 8-bit samples (deeper ones scaled to 8 bits first).
static BOOLEAN PrepareCmykAsStored(PREPARE_IMAGE *Image) {
  if (Image->Get()->BandFmt != VIPS_FORMAT_UCHAR && !PrepareEightBits(Image)) {
    return FALSE;
  }
  VipsImage *In = Image->Get(), *Cmy = nullptr, *K = nullptr, *InkFreeCmy = nullptr, *InkFreeK = nullptr,
            *Product = nullptr, *Scaled = nullptr, *Rounded = nullptr, *Rgb = nullptr;
  const BOOLEAN Converted =
      vips_extract_band(In, &Cmy, 0, "n", 3, NULL) == 0 && vips_extract_band(In, &K, 3, NULL) == 0 &&
      vips_invert(Cmy, &InkFreeCmy, NULL) == 0 && vips_invert(K, &InkFreeK, NULL) == 0 &&
      vips_multiply(InkFreeCmy, InkFreeK, &Product, NULL) == 0 &&
      vips_linear1(Product, &Scaled, 1.0 / 255, 0, NULL) == 0 &&
      vips_round(Scaled, &Rounded, VIPS_OPERATION_ROUND_RINT, NULL) == 0 &&
      vips_cast(Rounded, &Rgb, VIPS_FORMAT_UCHAR, NULL) == 0;
  for (VipsImage *Step : {Cmy, K, InkFreeCmy, InkFreeK, Product, Scaled, Rounded}) {
    if (Step != nullptr) {
      g_object_unref(Step);
    }
  }
  if (Converted) {
    Rgb->Type = VIPS_INTERPRETATION_sRGB;
    Image->Set(Rgb);
  }
  return Converted;
}

// Colour: converted to sRGB, the screen's colours, 8 bits a channel. A
// picture's ICC profile (or the one made from PNG's gAMA and cHRM) is
// applied, CMYK without one through libvips's CMYK profile; an untagged
// picture is taken as sRGB. A profile lcms2 cannot use is left out, as
// viewers do. StoredColours keeps the stored values.
BOOLEAN PrepareColour(PREPARE_IMAGE *Image, BOOLEAN StoredColours) {
  const BOOLEAN Cmyk   = vips_image_get_interpretation(Image->Get()) == VIPS_INTERPRETATION_CMYK;
  const BOOLEAN Tagged = vips_image_get_typeof(Image->Get(), VIPS_META_ICC_NAME) != 0;
  VipsImage *Out = nullptr;
  if (!StoredColours && (Tagged || Cmyk)) {
    if (vips_icc_transform(Image->Get(), &Out, "srgb", "embedded", TRUE, "input_profile", Cmyk ? "cmyk" : "srgb",
                           "intent", VIPS_INTENT_RELATIVE, "depth", 8, NULL) == 0) {
      Image->Set(Out);
    } else {
      vips_error_clear();
    }
  }
  if (vips_image_get_interpretation(Image->Get()) == VIPS_INTERPRETATION_CMYK && !PrepareCmykAsStored(Image)) {
    return FALSE;
  }
  // Already 8-bit sRGB (the most pictures): nothing to convert.
  if (vips_image_get_interpretation(Image->Get()) == VIPS_INTERPRETATION_sRGB &&
      Image->Get()->BandFmt == VIPS_FORMAT_UCHAR && Image->Get()->Bands >= 3) {
    return TRUE;
  }
  if (!PrepareTake(vips_colourspace(Image->Get(), &Out, VIPS_INTERPRETATION_sRGB, NULL), &Out, Image)) {
    return FALSE;
  }
  return Image->Get()->BandFmt == VIPS_FORMAT_UCHAR ||
         PrepareTake(vips_cast_uchar(Image->Get(), &Out, NULL), &Out, Image);
}
