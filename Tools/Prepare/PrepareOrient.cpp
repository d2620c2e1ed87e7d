#include "PrepareSteps.h"

// Orient: turned upright by the Exif orientation the loader found.
BOOLEAN PrepareOrient(PREPARE_IMAGE *Image) {
  VipsImage *Out = nullptr;
  return vips_image_get_orientation(Image->Get()) == 1 ||
         PrepareTake(vips_autorot(Image->Get(), &Out, NULL), &Out, Image);
}
