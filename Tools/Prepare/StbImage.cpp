// The one translation unit that holds the bodies of Debian's stb_image and
// stb_image_resize; everything else includes them as plain headers.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
