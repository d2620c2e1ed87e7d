// The one translation unit that holds the body of Debian's stb_image_resize;
// Prepare.cpp includes it as a plain header.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
