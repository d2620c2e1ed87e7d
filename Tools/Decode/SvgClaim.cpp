// libvips takes an SVG's size only up to 10,000,000 pixels a side: past that
// its loader keeps its default of 1x1 and draws the picture there, so a
// drawing claiming 1e9 x 1e9 came out as one pixel. When libvips gives 1x1,
// the size the document claims is read from librsvg itself and checked.
#include <cmath>
#include <vector>

#include <unistd.h>

#include "DecodeFormats.h"

// After the project's headers: glib defines TRUE and FALSE only where they are not yet.
#include <librsvg/rsvg.h>

std::string DecodeCheckSvgClaim(const UINT8 *Data, UINTN Size, const DECODE_FILE *File) {
  std::vector<UINT8> Whole;
  if (File != nullptr) {
    Whole.resize(File->Size);
    for (size_t Done = 0; Done < Whole.size();) {
      const ssize_t Got = pread(File->Fd, Whole.data() + Done, Whole.size() - Done, (off_t)Done);
      if (Got <= 0) {
        return "";  // libvips reads it on and says what fails
      }
      Done += (size_t)Got;
    }
    Data = Whole.data();
    Size = Whole.size();
  }
  RsvgHandle *Handle = rsvg_handle_new_from_data(Data, Size, nullptr);
  if (Handle == nullptr) {
    return "";
  }
  gdouble Width = 0, Height = 0;
  const gboolean Sized = rsvg_handle_get_intrinsic_size_in_pixels(Handle, &Width, &Height);
  g_object_unref(Handle);
  if (!Sized || !std::isfinite(Width) || !std::isfinite(Height)) {
    return "";
  }
  // Past 2^32 a side the claim is over the limit all the same.
  const double Most = 4294967295.0;
  return DecodeCheckSize((UINT64)std::ceil(std::min(std::max(Width, 1.0), Most)),
                         (UINT64)std::ceil(std::min(std::max(Height, 1.0), Most)));
}
