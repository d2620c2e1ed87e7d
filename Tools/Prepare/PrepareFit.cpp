#include "PrepareSteps.h"

// Fit: resampled to Width x Height with Lanczos3, as vipsthumbnail does;
// colours weighted by their alpha, so that transparent pixels lend none.
BOOLEAN PrepareFit(PREPARE_IMAGE *Image, UINT32 Width, UINT32 Height) {
  VipsImage *In = Image->Get(), *Out = nullptr;
  if ((UINT32)In->Xsize == Width && (UINT32)In->Ysize == Height) {
    return TRUE;
  }
  const BOOLEAN Alpha = vips_image_hasalpha(In);
  const double HorizontalScale = (double)Width / In->Xsize, VerticalScale = (double)Height / In->Ysize;
  if (Alpha && !PrepareTake(vips_premultiply(In, &Out, NULL), &Out, Image)) {
    return FALSE;
  }
  if (!PrepareTake(vips_resize(Image->Get(), &Out, HorizontalScale, "vscale", VerticalScale,
                               "kernel", VIPS_KERNEL_LANCZOS3, NULL),
                   &Out, Image)) {
    return FALSE;
  }
  if (Alpha && !(PrepareTake(vips_unpremultiply(Image->Get(), &Out, NULL), &Out, Image) &&
                 PrepareTake(vips_round(Image->Get(), &Out, VIPS_OPERATION_ROUND_RINT, NULL), &Out, Image) &&
                 PrepareTake(vips_cast_uchar(Image->Get(), &Out, NULL), &Out, Image))) {
    return FALSE;
  }
  // The resampler rounds each side on its own: a pixel more or less is
  // cropped or repeated at the edge.
  In = Image->Get();
  if ((UINT32)In->Xsize != Width || (UINT32)In->Ysize != Height) {
    return PrepareTake(vips_gravity(In, &Out, VIPS_COMPASS_DIRECTION_NORTH_WEST, (int)Width, (int)Height, "extend",
                                    VIPS_EXTEND_COPY, NULL),
                       &Out, Image);
  }
  return TRUE;
}
