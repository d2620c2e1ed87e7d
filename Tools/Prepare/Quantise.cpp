// Reduce: an 8-bit file's colour map, the picture quantised when it has more colours.
#include "PrepareSteps.h"

#include <algorithm>
#include <cstring>

// Colour-map index of every colour, entries sorted by colour; fails past 256 colours.
static BOOLEAN BuildColorMap(const PREPARE_PICTURE &Picture, PREPARE_COLOUR_INDEX *Index) {
  std::vector<UINT32> Colors;
  std::unordered_map<UINT32, UINT8> Seen;
  for (size_t Offset = 0; Offset < Picture.Rgb.size(); Offset += 3) {
    // Red 255, Green 128, Blue 0 packs to 0xFF8000.
    UINT32 Color = (Picture.Rgb[Offset] << 16) | (Picture.Rgb[Offset + 1] << 8) | Picture.Rgb[Offset + 2];
    if (Seen.emplace(Color, 0).second) {
      // One colour too many stops the scan before Index is touched, so a failed first call leaves
      // it empty for the second.
      if (Seen.size() > BmpColorMapEntries(8)) {
        return FALSE;
      }
      Colors.push_back(Color);
    }
  }
  // Sorted, the entries depend on the colours alone, not on where they first appear; with at most
  // 256 of them the last index is 255, which fits a UINT8.
  std::sort(Colors.begin(), Colors.end());
  for (size_t Entry = 0; Entry < Colors.size(); Entry++) {
    (*Index)[Colors[Entry]] = (UINT8)Entry;
  }
  return TRUE;
}

std::string PrepareReduceColours(PREPARE_PICTURE *Picture, BOOLEAN NoDither, PREPARE_COLOUR_INDEX *Index) {
  if (BuildColorMap(*Picture, Index)) {
    return "";
  }
  const size_t Bytes = Picture->Rgb.size();
  // The image reads Rgb in place, without a copy, so Rgb must stay unchanged until the PNG is
  // written.
  VipsImage *Exact = vips_image_new_from_memory(Picture->Rgb.data(), Bytes, (int)Picture->Width,
                                                (int)Picture->Height, 3, VIPS_FORMAT_UCHAR);
  void *Png = nullptr, *Reduced = nullptr;
  size_t PngSize = 0, ReducedSize = 0;
  VipsImage *ReadBack = nullptr;
  if (Exact != nullptr && vips_pngsave_buffer(Exact, &Png, &PngSize, "palette", TRUE, "bitdepth", 8, "dither",
                                              NoDither ? 0.0 : 1.0, "compression", 1, NULL) == 0 &&
      vips_pngload_buffer(Png, PngSize, &ReadBack, NULL) == 0) {
    Reduced = vips_image_write_to_memory(ReadBack, &ReducedSize);
  }
  std::string Error;
  // The copy below needs exactly three bytes a pixel, as Rgb holds them. A non-null Reduced means
  // ReadBack was loaded, so its Bands can be read.
  if (Reduced == nullptr || ReducedSize != Bytes || ReadBack->Bands != 3) {
    vips_error_clear();
    Error = "cannot reduce it to 256 colours (libvips's palette writer failed)";
  } else {
    memcpy(Picture->Rgb.data(), Reduced, Bytes);
    if (!BuildColorMap(*Picture, Index)) {
      Error = "the picture has more than 256 colours, too many for --depth 8";
    }
  }
  for (VipsImage *Image : {Exact, ReadBack}) {
    if (Image != nullptr) {
      g_object_unref(Image);
    }
  }
  // ReadBack reads Png's bytes without owning them, so they are freed after it.
  g_free(Png);
  g_free(Reduced);
  return Error;
}
