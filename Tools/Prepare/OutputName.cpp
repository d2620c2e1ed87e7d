/*
 * Works out bitmap names from paths by text alone, without touching the file system. The helpers
 * find where the file name and its extension start, and the public functions build on them to
 * recognise another picture format's extension, swap it for .bmp, or move the name into a folder.
 */
#include "OutputName.h"

#include <strings.h>

namespace {

// The extensions of the picture formats a user may mistake the output for:
// what orvane-prepare reads and the usual others.
const struct {
  const char *Extension;
  const char *Format;
} kPictureExtensions[] = {
    {".png", "PNG"},       {".jpg", "JPEG"},      {".jpeg", "JPEG"},  {".jpe", "JPEG"},     {".jfif", "JPEG"},
    {".gif", "GIF"},       {".webp", "WebP"},     {".tif", "TIFF"},   {".tiff", "TIFF"},    {".heic", "HEIC"},
    {".heif", "HEIF"},     {".avif", "AVIF"},     {".jxl", "JPEG XL"}, {".svg", "SVG"},     {".svgz", "SVG"},
    {".ico", "ICO"},       {".cur", "CUR"},       {".pbm", "PBM"},    {".pgm", "PGM"},      {".ppm", "PPM"},
    {".pnm", "PNM"},       {".pam", "PAM"},       {".tga", "TGA"},    {".qoi", "QOI"},      {".pdf", "PDF"},
    {".ps", "PostScript"}, {".eps", "PostScript"}, {".psd", "Photoshop"}, {".xcf", "GIMP"}, {".jp2", "JPEG 2000"},
    {".j2k", "JPEG 2000"}, {".exr", "OpenEXR"},   {".hdr", "Radiance HDR"}, {".dng", "DNG"},
};

// Where Path's file name starts.
size_t BaseStart(const std::string &Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? 0 : Slash + 1;
}

// Where the extension of Path's file name starts, or npos ("logo", ".hidden").
size_t ExtensionStart(const std::string &Path) {
  const size_t Base = BaseStart(Path), Dot = Path.rfind('.');
  // The dot must lie past the name's first character: in "a.b/logo" Dot is 1 and Base 4, so the
  // folder's dot does not count.
  return Dot != std::string::npos && Dot > Base ? Dot : std::string::npos;
}

}  // namespace

const char *OutputNameClaimedFormat(const std::string &Path) {
  const size_t Dot = ExtensionStart(Path);
  if (Dot == std::string::npos) {
    return nullptr;
  }
  for (const auto &Picture : kPictureExtensions) {
    // Compares through to the end of the path, ignoring case, so ".PNG" matches but ".pngx" does
    // not.
    if (strcasecmp(Path.c_str() + Dot, Picture.Extension) == 0) {
      return Picture.Format;
    }
  }
  return nullptr;
}

// With no extension, npos keeps the whole path: "logo" becomes "logo.bmp".
std::string OutputNameAsBitmap(const std::string &Path) { return Path.substr(0, ExtensionStart(Path)) + ".bmp"; }

std::string OutputNameInFolder(const std::string &Folder, const std::string &Input) {
  // Input's own folder is dropped, so "x/logo.png" and "y/logo.gif" give the same name; the caller
  // has to catch such clashes.
  const std::string Name = OutputNameAsBitmap(Input.substr(BaseStart(Input)));
  return Folder.empty() || Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}
