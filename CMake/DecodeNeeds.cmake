# The picture decoders' libraries, as an optional part: orvane-prepare and the
# decoders' fuzz target are built when they are found.
orvane_optional_part(ORVANE_BUILD_DECODE "picture decoders (libvips, lcms2, libjxl, librsvg)"
  PKG_CONFIG ORVANE_VIPS=vips ORVANE_LCMS2=lcms2 ORVANE_JXL=libjxl ORVANE_RSVG=librsvg-2.0 ORVANE_JXL_THREADS=libjxl_threads)
