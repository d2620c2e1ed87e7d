#include "PrepareSteps.h"

// Compose: alpha over the background colour, (C * A + B * (255 - A)) / 255
// rounded to nearest, then Red, Green, Blue alone.
BOOLEAN PrepareCompose(PREPARE_IMAGE *Image, const UINT8 Background[3]) {
  if (!vips_image_hasalpha(Image->Get())) {
    return TRUE;
  }
  const double Unscaled[3] = {1, 1, 1}, PerAlphaStep[3] = {1.0 / 255, 1.0 / 255, 1.0 / 255};
  const double BackgroundColour[3] = {(double)Background[0], (double)Background[1], (double)Background[2]};
  const double MinusBackground[3]  = {-BackgroundColour[0], -BackgroundColour[1], -BackgroundColour[2]};
  VipsImage *Colour = nullptr, *Alpha = nullptr, *Difference = nullptr, *Weighted = nullptr, *Mixed = nullptr,
            *Rounded = nullptr, *Out = nullptr;
  // (C - B) * A / 255 + B: the same sum, each term exact in floating point.
  const BOOLEAN Composed =
      vips_extract_band(Image->Get(), &Colour, 0, "n", 3, NULL) == 0 &&
      vips_extract_band(Image->Get(), &Alpha, 3, NULL) == 0 &&
      vips_linear(Colour, &Difference, Unscaled, MinusBackground, 3, NULL) == 0 &&
      vips_multiply(Difference, Alpha, &Weighted, NULL) == 0 &&
      vips_linear(Weighted, &Mixed, PerAlphaStep, BackgroundColour, 3, NULL) == 0 &&
      vips_round(Mixed, &Rounded, VIPS_OPERATION_ROUND_RINT, NULL) == 0 &&
      vips_cast(Rounded, &Out, VIPS_FORMAT_UCHAR, NULL) == 0;
  for (VipsImage *Step : {Colour, Alpha, Difference, Weighted, Mixed, Rounded}) {
    if (Step != nullptr) {
      g_object_unref(Step);
    }
  }
  if (Composed) {
    Image->Set(Out);
  }
  return Composed;
}
