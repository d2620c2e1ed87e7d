// The size written: a picture scaled down, aspect kept, to fit the screen.
#include "PrepareSteps.h"

// Side * Fit / Long, rounded to nearest, without a wider type.
static UINT32 ScaleSide(UINT32 Side, UINT32 Fit, UINT32 Long) {
  UINT64 Product = (UINT64)Side * Fit;
  UINT64 Scaled  = Product / Long;
  if (2 * (Product % Long) >= Long) {
    Scaled++;
  }
  return Scaled == 0 ? 1 : (UINT32)Scaled;
}

VOID PrepareScaleToFit(UINT32 Width, UINT32 Height, UINT32 FitWidth, UINT32 FitHeight, UINT32 *NewWidth,
                       UINT32 *NewHeight) {
  if ((UINT64)Width * FitHeight >= (UINT64)Height * FitWidth) {
    *NewWidth  = FitWidth;
    *NewHeight = ScaleSide(Height, FitWidth, Width);
  } else {
    *NewWidth  = ScaleSide(Width, FitHeight, Height);
    *NewHeight = FitHeight;
  }
}

VOID PrepareFitSize(UINT32 Width, UINT32 Height, UINT32 FitWidth, UINT32 FitHeight,
                    UINT32 *NewWidth, UINT32 *NewHeight) {
  *NewWidth  = Width;
  *NewHeight = Height;
  if (FitWidth == 0 || FitHeight == 0 || (Width <= FitWidth && Height <= FitHeight)) {
    return;
  }
  PrepareScaleToFit(Width, Height, FitWidth, FitHeight, NewWidth, NewHeight);
}
