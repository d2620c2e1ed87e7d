# The picture decoders' libraries, as an optional part: orvane-prepare and the
# decoders' fuzz target are built when they are found.
orvane_optional_part(ORVANE_BUILD_DECODE "picture decoders (libspng, libjpeg-turbo, giflib, libwebp)"
  PACKAGES JPEG GIF
  PKG_CONFIG ORVANE_SPNG=spng ORVANE_WEBP=libwebp ORVANE_WEBPDEMUX=libwebpdemux)
