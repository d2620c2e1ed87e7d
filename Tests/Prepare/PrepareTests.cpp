#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "BitmapTranslation.h"
#include "BmpSuiteTable.h"
#include "Translated.h"
#include "Prepare.h"

namespace {

typedef struct {
  UINT32             Width  = 0;
  UINT32             Height = 0;
  std::vector<UINT8> Rgb;  // top row first
} RGB_PICTURE;

std::string ReadText(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

std::string Replace(std::string Text, const std::string &From, const std::string &To) {
  for (size_t At; (At = Text.find(From)) != std::string::npos;) {
    Text.replace(At, From.size(), To);
  }
  return Text;
}

// Each test works in a folder of its own: Pictures/ holds input and output
// only, so a file left behind there is a fault.
class Prepare : public ::testing::Test {
 protected:
  std::string Work, Pictures, Input, Output;
  int         Exit = -1;
  std::string Out, Err;

  void SetUp() override {
    std::string Template = std::string(ORVANE_TEST_WORK) + "/run-XXXXXX";
    ASSERT_NE(mkdtemp(&Template[0]), nullptr);
    Work     = Template;
    Pictures = Work + "/Pictures";
    std::filesystem::create_directory(Pictures);
  }
  void TearDown() override {
    if (!HasFailure()) {
      std::filesystem::remove_all(Work);
    }
  }

  // Runs a shell command with {convert}, {tools}, {bmpsuite}, {in}, {out}
  // and {dir} filled in; keeps its exit status, standard output and error.
  void Shell(const std::string &Command) {
    std::string Line = Command;
    for (const auto &[Name, Value] : std::vector<std::pair<std::string, std::string>>{
             {"{convert}", ORVANE_CONVERT},
             {"{tools}", ORVANE_PICTURE_TOOLS},
             {"{bmpsuite}", ORVANE_BMPSUITE},
             {"{in}", "'" + Input + "'"},
             {"{out}", "'" + Output + "'"},
             {"{dir}", "'" + Pictures + "'"}}) {
      Line = Replace(Line, Name, Value);
    }
    int WaitStatus = std::system(("(" + Line + ") >'" + Work + "/stdout' 2>'" + Work + "/stderr'").c_str());
    Exit = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
    Out  = ReadText(Work + "/stdout");
    Err  = ReadText(Work + "/stderr");
  }

  void Make(const std::string &Name, const std::string &Command) {
    Input  = Pictures + "/" + Name;
    Output = Pictures + "/out.bmp";
    Shell(Command);
    ASSERT_EQ(Exit, 0) << Command << ": " << Err;
  }

  void RunPrepare(const std::string &Options) {
    Shell(std::string(ORVANE_PREPARE) + " {in} {out} " + Options);
  }

  std::vector<std::string> LeftInPictures() {
    std::vector<std::string> Names;
    for (const auto &Entry : std::filesystem::directory_iterator(Pictures)) {
      Names.push_back(Entry.path().filename());
    }
    std::sort(Names.begin(), Names.end());
    return Names;
  }

  // The reference decoding of Input by Pillow or ImageMagick.
  RGB_PICTURE Reference(const std::string &Tool, const std::string &Options) {
    std::string Raw = Work + "/reference.raw";
    Shell("{tools} decode " + Tool + " {in} '" + Raw + "' " + Options);
    EXPECT_EQ(Exit, 0) << Err;
    std::string Data = ReadText(Raw);
    RGB_PICTURE Picture;
    if (Data.size() >= 8) {
      memcpy(&Picture.Width, Data.data(), 4);
      memcpy(&Picture.Height, Data.data() + 4, 4);
      Picture.Rgb.assign(Data.begin() + 8, Data.end());
    }
    return Picture;
  }
};

// Output read back by the routine, after checking that it is the plain kind
// of bitmap the tool promises.
RGB_PICTURE Translate(const std::string &Path, UINT16 BitCount) {
  std::string File = ReadText(Path);
  RGB_PICTURE Picture;
  BMP_IMAGE_HEADER Header;
  if (File.size() < sizeof(Header)) {
    ADD_FAILURE() << Path << " is " << File.size() << " bytes";
    return Picture;
  }
  memcpy(&Header, File.data(), sizeof(Header));
  // Packed fields are copied out: EXPECT_EQ binds references.
  EXPECT_EQ(UINT32(Header.bfSize), File.size());
  EXPECT_EQ(UINT32(Header.biSize), 40u);
  EXPECT_EQ(UINT32(Header.biCompression), 0u);
  EXPECT_EQ(UINT16(Header.biBitCount), BitCount);
  EXPECT_EQ(UINT32(Header.bfOffBits), BitCount == 8 ? 54u + 1024 : 54u);

  const TRANSLATED Ours = TranslatedOnHost(std::vector<UINT8>(File.begin(), File.end()), {.Public = TRUE});
  EXPECT_EQ(Ours.Status, EFI_SUCCESS) << Path;
  if (Ours.Status == EFI_SUCCESS) {
    Picture.Width  = (UINT32)Ours.Width;
    Picture.Height = (UINT32)Ours.Height;
    for (const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel : Ours.Blt) {
      Picture.Rgb.insert(Picture.Rgb.end(), {Pixel.Red, Pixel.Green, Pixel.Blue});
    }
  }
  return Picture;
}

// Whether the pictures have the same size; a failure names both sizes.
::testing::AssertionResult SameSize(const RGB_PICTURE &Actual, const RGB_PICTURE &Expected) {
  if (Actual.Width != Expected.Width || Actual.Height != Expected.Height ||
      Actual.Rgb.size() != Expected.Rgb.size()) {
    return ::testing::AssertionFailure() << Actual.Width << "x" << Actual.Height << ", expected " << Expected.Width
                                         << "x" << Expected.Height;
  }
  return ::testing::AssertionSuccess();
}

// Every channel within Tolerance; tells the first pixel that is not.
::testing::AssertionResult SamePixels(const RGB_PICTURE &Actual, const RGB_PICTURE &Expected, int Tolerance) {
  if (::testing::AssertionResult Sized = SameSize(Actual, Expected); !Sized) {
    return Sized;
  }
  for (size_t Index = 0; Index < Actual.Rgb.size(); Index++) {
    if (std::abs(Actual.Rgb[Index] - Expected.Rgb[Index]) > Tolerance) {
      size_t Pixel = Index / 3;
      return ::testing::AssertionFailure() << "pixel " << Pixel % Actual.Width << "," << Pixel / Actual.Width
                                           << " channel " << Index % 3 << " is " << int(Actual.Rgb[Index])
                                           << ", expected " << int(Expected.Rgb[Index]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Peak signal-to-noise ratio over all channels, in dB (infinite when equal):
// for decoders and filters that legitimately round differently.
::testing::AssertionResult PsnrAtLeast(const RGB_PICTURE &Actual, const RGB_PICTURE &Expected, double Floor) {
  if (::testing::AssertionResult Sized = SameSize(Actual, Expected); !Sized) {
    return Sized;
  }
  if (Actual.Rgb.empty()) {
    return ::testing::AssertionFailure() << "no pixels";
  }
  double Squares = 0;
  for (size_t Index = 0; Index < Actual.Rgb.size(); Index++) {
    const double Difference = (double)Actual.Rgb[Index] - Expected.Rgb[Index];
    Squares += Difference * Difference;
  }
  const double Psnr = Squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * Actual.Rgb.size() / Squares);
  if (Psnr < Floor) {
    return ::testing::AssertionFailure() << "PSNR " << Psnr << " dB, below " << Floor << " dB";
  }
  return ::testing::AssertionSuccess();
}

typedef struct FORMAT_CASE {
  const char *Name;
  const char *Input;      // file name; the extension tells convert the format
  const char *Make;       // command that writes it to {in}
  const char *Options = "";
  const char *Reference;       // whose decoding is the truth: a tool of PrepareFixtures.py decode, of
                               // {in}, or "TOOL:NAME" of the file NAME that Make wrote beside it
  const char *Size = "";       // expected size when it changes, the reference scaled to it (Lanczos)
  int         Tolerance = 0;   // per channel; unless MinPsnr is given
  double      MinPsnr = 0;     // > 0: the picture within this PSNR of the reference instead
} FORMAT_CASE;

#define ADOBE_RGB "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"

// rose: is ImageMagick's built-in 70 x 46 photograph; the alpha ramps from
// transparent on the left to opaque on the right.
#define ROSE_ALPHA "{convert} rose: -alpha set -channel A -fx i/w +channel "

const FORMAT_CASE FormatCases[] = {
    {.Name = "PngAlphaOverBlack", .Input = "alpha.png", .Make = ROSE_ALPHA "PNG32:{in}", .Reference = "pillow"},
    {.Name = "PngAlphaOverColour", .Input = "alpha.png", .Make = ROSE_ALPHA "PNG32:{in}",
     .Options = "--background 3366cc", .Reference = "pillow"},
    {.Name = "Png16BitRgbaOverColour", .Input = "rgba16.png", .Make = ROSE_ALPHA "-depth 16 PNG64:{in}",
     .Options = "--background 336699", .Reference = "pillow"},
    {.Name = "Png16BitRgb", .Input = "rgb16.png", .Make = "{convert} rose: -depth 16 PNG48:{in}",
     .Reference = "pillow"},
    {.Name = "Png16BitGrey", .Input = "grey.png", .Make = "{convert} rose: -colorspace gray -depth 16 {in}",
     .Reference = "magick", .Tolerance = 1},
    {.Name = "Png2BitGrey", .Input = "grey.png", .Make = "{convert} rose: -colorspace gray -depth 2 {in}",
     .Reference = "magick"},
    {.Name = "PngGreyAlpha", .Input = "ga.png",
     .Make = "{convert} rose: -colorspace gray -alpha set -channel A -fx j/h +channel PNG:{in}",
     .Options = "--background 336699", .Reference = "pillow"},
    // A palette of 50 with tRNS: the near-white colours transparent.
    {.Name = "PngPaletteTransparent", .Input = "palette.png",
     .Make = "{convert} rose: -colors 50 -fuzz 10% -transparent white PNG8:{in}", .Options = "--background 00ff00",
     .Reference = "pillow"},
    {.Name = "PngInterlaced", .Input = "adam7.png", .Make = ROSE_ALPHA "-interlace PNG PNG32:{in}",
     .Options = "--background 3366cc", .Reference = "pillow"},
    // Pillow, ImageMagick and the tool all link Debian's libjpeg-turbo with
    // its default settings: the same pixels.
    {.Name = "Jpeg420", .Input = "photo.jpg", .Make = "{convert} rose: -quality 85 -sampling-factor 2x2 {in}",
     .Reference = "pillow"},
    {.Name = "Jpeg444", .Input = "photo.jpg", .Make = "{convert} rose: -quality 92 -sampling-factor 1x1 {in}",
     .Reference = "pillow"},
    {.Name = "JpegProgressive", .Input = "photo.jpg", .Make = "{convert} rose: -quality 80 -interlace JPEG {in}",
     .Reference = "pillow"},
    {.Name = "JpegGrey", .Input = "photo.jpg", .Make = "{convert} rose: -colorspace gray {in}",
     .Reference = "pillow"},
    // CMYK: colour-managed through the file's profile, or vips's CMYK profile
    // without one (the same profile ImageMagick is given); with
    // --stored-colours as (255 - C)(255 - K) / 255, as Pillow reads it.
    {.Name = "JpegCmykStored", .Input = "photo.jpg", .Make = "{convert} rose: -colorspace CMYK {in}",
     .Options = "--stored-colours", .Reference = "pillow"},
    // 16 bits a sample, each 128 past the 8-bit value times 257: scaled to 8
    // bits (rounded, not cut to the high byte) before the same sum.
    {.Name = "TiffCmyk16BitStored", .Input = "cmyk.tif",
     .Make = "{convert} rose: -colorspace CMYK {dir}/cmyk8.tif && {convert} {dir}/cmyk8.tif -depth 16 -evaluate add 128 {in}",
     .Options = "--stored-colours", .Reference = "pillow:cmyk8.tif"},
    {.Name = "JpegCmykWithProfile", .Input = "cmyk.jpg",
     .Make = "{convert} rose: {dir}/rose.png && vips colourspace {dir}/rose.png {in} cmyk",
     .Reference = "magick-srgb", .MinPsnr = 40},
    {.Name = "JpegCmykWithoutProfile", .Input = "cmyk.jpg",
     .Make = "{convert} rose: {dir}/rose.png && vips colourspace {dir}/rose.png {dir}/tagged.jpg cmyk && "
             "{convert} {dir}/tagged.jpg {dir}/cmyk.icc && {convert} {dir}/tagged.jpg -strip {in} && "
             "{convert} {in} -profile {dir}/cmyk.icc {dir}/retagged.jpg", .Reference = "magick-srgb:retagged.jpg",
     .MinPsnr = 40},
    // A photograph tagged Adobe RGB (1998): converted to sRGB as ImageMagick's
    // -profile converts it, from every format that holds a profile; its
    // stored values on asking.
    {.Name = "JpegAdobeRgb", .Input = "adobe.jpg", .Make = "{convert} rose: -quality 95 -profile " ADOBE_RGB " {in}",
     .Reference = "magick-srgb", .MinPsnr = 40},
    {.Name = "JpegAdobeRgbStored", .Input = "adobe.jpg",
     .Make = "{convert} rose: -quality 95 -profile " ADOBE_RGB " {in}", .Options = "--stored-colours",
     .Reference = "pillow"},
    {.Name = "PngIccpAdobeRgb", .Input = "adobe.png", .Make = "{convert} rose: -profile " ADOBE_RGB " {in}",
     .Reference = "magick-srgb", .MinPsnr = 40},
    {.Name = "WebpAdobeRgb", .Input = "adobe.webp",
     .Make = "{convert} rose: -define webp:lossless=true -profile " ADOBE_RGB " {in}", .Reference = "magick-srgb",
     .MinPsnr = 40},
    {.Name = "TiffAdobeRgb", .Input = "adobe.tif", .Make = "{convert} rose: -profile " ADOBE_RGB " {in}",
     .Reference = "magick-srgb", .MinPsnr = 40},
    {.Name = "JxlAdobeRgb", .Input = "adobe.jxl",
     .Make = "{convert} rose: -profile " ADOBE_RGB " {dir}/adobe.png && cjxl -q 100 "
             "{dir}/adobe.png {in} 2>/dev/null", .Reference = "magick-srgb:adobe.png", .MinPsnr = 40},
    // PNG's gAMA without a profile: values of linear light, encoded to sRGB.
    {.Name = "PngGammaOne", .Input = "linear.png", .Make = "{tools} make png-gamma-1 {in}", .Reference = "linear",
     .MinPsnr = 40},
    // Exif orientation 1 to 8 on a 37 x 23 picture: turned as ImageMagick's -auto-orient turns it.
    {.Name = "JpegOrientation1", .Input = "photo.jpg", .Make = "{tools} make exif-jpeg-1 {in}",
     .Reference = "magick-upright"},
    {.Name = "JpegOrientation2", .Input = "photo.jpg", .Make = "{tools} make exif-jpeg-2 {in}",
     .Reference = "magick-upright"},
    {.Name = "JpegOrientation3", .Input = "photo.jpg", .Make = "{tools} make exif-jpeg-3 {in}",
     .Reference = "magick-upright"},
    {.Name = "JpegOrientation4", .Input = "photo.jpg", .Make = "{tools} make exif-jpeg-4 {in}",
     .Reference = "magick-upright"},
    {.Name = "JpegOrientation5", .Input = "photo.jpg", .Make = "{tools} make exif-jpeg-5 {in}",
     .Reference = "magick-upright"},
    {.Name = "JpegOrientation6", .Input = "photo.jpg", .Make = "{tools} make exif-jpeg-6 {in}",
     .Reference = "magick-upright"},
    {.Name = "JpegOrientation7", .Input = "photo.jpg", .Make = "{tools} make exif-jpeg-7 {in}",
     .Reference = "magick-upright"},
    {.Name = "JpegOrientation8", .Input = "photo.jpg", .Make = "{tools} make exif-jpeg-8 {in}",
     .Reference = "magick-upright"},
    {.Name = "GifTransparent", .Input = "clear.gif", .Make = "{convert} rose: -fuzz 20% -transparent white {in}",
     .Options = "--background 00ff00", .Reference = "pillow"},
    {.Name = "GifAnimatedFirstFrame", .Input = "anim.gif",
     .Make = "{convert} -delay 10 rose: \\( rose: -negate \\) -loop 0 {in}", .Reference = "pillow"},
    // A first frame of 30 x 20 at 10,5 on a 60 x 40 screen: the rest of the
    // screen is the background colour, or transparent when the frame has a
    // transparent colour.
    {.Name = "GifFrameOnScreen", .Input = "anim.gif",
     .Make = "{convert} \\( rose: -crop 30x20+0+0 +repage -set page 60x40+10+5 \\) "
             "\\( rose: -resize 60x40! -set page 60x40+0+0 \\) -loop 0 {in}", .Options = "--background 00ff00",
     .Reference = "gif-frame"},
    {.Name = "GifTransparentFrameOnScreen", .Input = "anim.gif",
     .Make = "{convert} \\( rose: -crop 30x20+0+0 +repage -fill white -draw 'rectangle 0,0 5,5' -transparent white "
             "-set page 60x40+10+5 \\) \\( rose: -resize 60x40! -set page 60x40+0+0 \\) -loop 0 {in}",
     .Options = "--background 00ff00", .Reference = "gif-frame"},
    // Pillow links Debian's libwebp too: the same pixels, lossy ones included.
    {.Name = "WebpLossyAlpha", .Input = "web.webp", .Make = "{tools} make webp-lossy {in}",
     .Options = "--background 336699", .Reference = "pillow"},
    {.Name = "WebpLosslessAlpha", .Input = "web.webp", .Make = "{tools} make webp-lossless {in}",
     .Options = "--background 336699", .Reference = "pillow"},
    {.Name = "WebpAnimatedFirstFrame", .Input = "web.webp", .Make = "{tools} make webp-animated {in}",
     .Options = "--background 336699", .Reference = "pillow"},
    // Fitted, libwebp scales on load (its own filter) before the Lanczos resampling: near Pillow's Lanczos.
    {.Name = "WebpLossyShrunkOnLoad", .Input = "big.webp",
     .Make = "{convert} rose: -resize 700x460! -quality 90 {in}", .Options = "--fit 100x100", .Reference = "pillow",
     .Size = "100x66", .MinPsnr = 40},
    {.Name = "WebpLosslessAlphaShrunkOnLoad", .Input = "big.webp",
     .Make = ROSE_ALPHA "-resize 700x460! -define webp:lossless=true {in}",
     .Options = "--fit 100x100 --background 336699", .Reference = "pillow", .Size = "100x66", .MinPsnr = 40},
    {.Name = "WebpAnimatedShrunkOnLoad", .Input = "big.webp",
     .Make = "{convert} -delay 10 \\( rose: -resize 700x460! \\) \\( rose: -resize 700x460! -negate \\) -loop 0 {in}",
     .Options = "--fit 100x100", .Reference = "pillow", .Size = "100x66", .MinPsnr = 40},
    {.Name = "WebpThinShrunkOnLoad", .Input = "thin.webp",
     .Make = "{convert} -size 2x3000 xc:#c08040 -define webp:lossless=true {in}", .Options = "--fit 64x48",
     .Reference = "pillow", .Size = "1x48", .MinPsnr = 40},
    {.Name = "PnmPpm", .Input = "rose.ppm", .Make = "{convert} rose: {in}", .Reference = "pillow"},
    {.Name = "PnmPgm", .Input = "rose.pgm", .Make = "{convert} rose: {in}", .Reference = "pillow"},
    {.Name = "PnmPbm", .Input = "rose.pbm", .Make = "{convert} rose: {in}", .Reference = "pillow"},
    {.Name = "PnmPpm16Bit", .Input = "rose.ppm", .Make = "{convert} rose: -depth 16 {in}", .Reference = "magick"},
    {.Name = "PnmPlainPpm", .Input = "rose.ppm", .Make = "{convert} rose: -compress none {in}",
     .Reference = "pillow"},
    {.Name = "PnmPlainPgm", .Input = "rose.pgm", .Make = "{convert} rose: -compress none {in}",
     .Reference = "pillow"},
    {.Name = "PnmPlainPbm", .Input = "rose.pbm", .Make = "{convert} rose: -compress none {in}",
     .Reference = "pillow"},
    {.Name = "TgaColorMapped", .Input = "rose.tga", .Make = "{convert} rose: -colors 60 -type Palette {in}",
     .Reference = "pillow"},
    {.Name = "TgaGrey", .Input = "rose.tga", .Make = "{convert} rose: -colorspace gray {in}", .Reference = "pillow"},
    {.Name = "TgaRle24", .Input = "rose.tga", .Make = "{convert} rose: -compress RLE {in}", .Reference = "pillow"},
    {.Name = "TgaTopDown", .Input = "rose.tga", .Make = "{convert} rose: -orient TopLeft {in}",
     .Reference = "magick"},
    {.Name = "TgaRleAlpha", .Input = "pattern.tga", .Make = "{tools} make tga-rle {in}",
     .Options = "--background 204060", .Reference = "pillow"},
    {.Name = "BmpV5Default", .Input = "v5.bmp", .Make = "{convert} rose: {in}", .Reference = "magick"},
    {.Name = "BmpV5Bitfields32Alpha", .Input = "alpha.bmp", .Make = ROSE_ALPHA "{in}",
     .Options = "--background ffffff", .Reference = "pillow"},
    {.Name = "BmpV5Bitfields16", .Input = "565.bmp", .Make = "{convert} rose: -define bmp:subtype=RGB565 {in}",
     .Reference = "magick", .Tolerance = 1},
    {.Name = "BmpV4Bitfields32", .Input = "v4.bmp", .Make = "{tools} make v4-bitfields32 {in}",
     .Options = "--background 808080", .Reference = "pillow"},
    {.Name = "BmpTopDown", .Input = "topdown.bmp", .Make = "{tools} make topdown24 {in}", .Reference = "pillow"},
    {.Name = "BmpRle8", .Input = "rle8.bmp", .Make = "{convert} rose: -colors 200 -compress RLE BMP3:{in}",
     .Reference = "magick"},
    // Pillow misreads RLE4 and RLE deltas; ImageMagick reads them as the format says.
    {.Name = "BmpSuiteRle4", .Input = "rle4.bmp", .Make = "cp {bmpsuite}/g/pal4rle.bmp {in}", .Reference = "magick"},
    {.Name = "BmpSuiteRle8", .Input = "rle8.bmp", .Make = "cp {bmpsuite}/g/pal8rle.bmp {in}", .Reference = "magick"},
    {.Name = "BmpRle8V5ToDepth8", .Input = "few.bmp", .Make = "{convert} rose: -colors 100 -type Palette {in}",
     .Options = "--depth 8", .Reference = "magick"},
    {.Name = "GifToDepth8", .Input = "clear.gif", .Make = "{convert} rose: -fuzz 20% -transparent white {in}",
     .Options = "--depth 8", .Reference = "pillow"},
    // TIFF: 8 and 16 bits, LZW, Deflate and JPEG compression, the first page of several.
    {.Name = "TiffLzw", .Input = "rose.tif", .Make = "{convert} rose: -compress LZW {in}", .Reference = "pillow"},
    {.Name = "TiffDeflate16Bit", .Input = "rose.tif", .Make = "{convert} rose: -depth 16 -compress Zip {in}",
     .Reference = "magick"},
    {.Name = "TiffJpeg", .Input = "rose.tif", .Make = "{convert} rose: -compress JPEG -quality 90 {in}",
     .Reference = "magick", .MinPsnr = 40},
    {.Name = "TiffFirstPage", .Input = "pages.tif",
     .Make = "{convert} rose: \\( rose: -negate \\) -compress LZW {in}", .Reference = "pillow"},
    // HEIC, AVIF and JPEG XL against their own decoders (heif-convert, avifdec, djxl).
    {.Name = "Heic", .Input = "rose.heic",
     .Make = "{convert} rose: {dir}/rose.png && heif-enc -q 90 -o {in} {dir}/rose.png >/dev/null && "
             "heif-convert {in} {dir}/decoded.png >/dev/null", .Reference = "pillow:decoded.png", .MinPsnr = 40},
    // A HEIC's embedded thumbnail (120 x 80, another picture here) stands for
    // it when it still shrinks to fit, as vipsthumbnail takes it; not when it
    // would be kept at its size or enlarged.
    {.Name = "HeicThumbnailLargeEnough", .Input = "photo.heic", .Make = "{tools} make heic-other-thumbnail {in}",
     .Options = "--fit 119x119", .Reference = "pillow:thumb.png", .Size = "119x79", .MinPsnr = 40},
    {.Name = "HeicThumbnailNotLargerThanTheFit", .Input = "photo.heic",
     .Make = "{tools} make heic-other-thumbnail {in}", .Options = "--fit 120x120", .Reference = "pillow:main.png",
     .Size = "120x80", .MinPsnr = 40},
    {.Name = "Avif", .Input = "rose.avif",
     .Make = "{convert} rose: {dir}/rose.png && avifenc {dir}/rose.png {in} >/dev/null && "
             "avifdec {in} {dir}/decoded.png >/dev/null", .Reference = "pillow:decoded.png", .MinPsnr = 40},
    // Without ImageMagick's gAMA chunk, which cjxl would keep as the colours' encoding.
    {.Name = "JxlLossless", .Input = "rose.jxl",
     .Make = "{convert} rose: -strip {dir}/rose.png && cjxl -d 0 {dir}/rose.png {in} 2>/dev/null",
     .Reference = "pillow:rose.png"},
    // SVG at its own size, and rendered at the size fitted (larger here), as rsvg-convert renders it.
    {.Name = "Svg", .Input = "logo.svg", .Make = "{tools} make svg {in} && rsvg-convert {in} -o {dir}/drawn.png",
     .Reference = "pillow:drawn.png", .MinPsnr = 40},
    {.Name = "SvgRenderedAtTheFit", .Input = "logo.svg",
     .Make = "{tools} make svg {in} && rsvg-convert -w 300 -h 225 {in} -o {dir}/drawn.png",
     .Options = "--fit 300x300", .Reference = "pillow:drawn.png", .MinPsnr = 35},
    // Thinner than the shrink on load: a 2 x 3000 JPEG and a 10000 x 1 drawing fitted.
    {.Name = "JpegThinShrunkOnLoad", .Input = "thin.jpg",
     .Make = "{convert} -size 2x3000 xc:#c08040 -quality 95 {in}", .Options = "--fit 64x48", .Reference = "pillow",
     .Size = "1x48", .MinPsnr = 40},
    {.Name = "SvgThinRenderedAtTheFit", .Input = "thin.svg",
     .Make = "cp " ORVANE_DECODE_FUZZ_CORPUS "/svg-thinner-than-a-pixel-fitted {in} && {convert} -size 64x1 xc:red {dir}/red.png",
     .Options = "--fit 64x48", .Reference = "pillow:red.png", .MinPsnr = 40},
    // A picture an SVG links in its own folder is drawn, by librsvg's rule
    // (one outside it is not: the CommandLine suite).
    {.Name = "SvgDrawsAPictureBesideIt", .Input = "logo.svg", .Make = "{tools} make svg-external {in}",
     .Reference = "pillow:red.png"},
    // ICO: the largest entry, a bitmap with its mask or a PNG file, as Pillow picks and reads it.
    {.Name = "IcoBitmapEntries", .Input = "rose.ico",
     .Make = "{convert} rose: -alpha set -fuzz 20% -transparent white "
             "-define icon:auto-resize=64,32,16 {in}", .Options = "--background 336699", .Reference = "pillow"},
    {.Name = "IcoPngEntry", .Input = "rose.ico",
     .Make = "{convert} rose: -resize 256x256! -define icon:auto-resize=256,16 {in}", .Reference = "pillow"},
    // --depth 8 past 256 colours: quantised (libimagequant), dithered or not.
    {.Name = "Depth8Quantised", .Input = "rose.png", .Make = "{convert} rose: {in}", .Options = "--depth 8",
     .Reference = "pillow", .MinPsnr = 28},
    {.Name = "Depth8NoDither", .Input = "rose.png", .Make = "{convert} rose: {in}",
     .Options = "--depth 8 --no-dither", .Reference = "pillow", .MinPsnr = 28},
    // Fitting: Lanczos3, as Pillow's Lanczos (both 3 lobes; they sample and round differently).
    {.Name = "ScreenHalves", .Input = "wide.png", .Make = "{convert} rose: -resize 1280x920! {in}",
     .Options = "--screen 960x480", .Reference = "pillow", .Size = "640x460", .MinPsnr = 35},
    {.Name = "FitOneThird", .Input = "wide.png", .Make = "{convert} rose: -resize 300x200! {in}",
     .Options = "--fit 100x100", .Reference = "pillow", .Size = "100x67", .MinPsnr = 30},
};

void PrintTo(const FORMAT_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

class PrepareFormat : public Prepare, public ::testing::WithParamInterface<FORMAT_CASE> {};

TEST_P(PrepareFormat, MatchesTheToolsOwnDecoding) {
  const FORMAT_CASE &Case = GetParam();
  ASSERT_NO_FATAL_FAILURE(Make(Case.Input, Case.Make));
  RunPrepare(Case.Options);
  ASSERT_EQ(Exit, 0) << Err;
  EXPECT_EQ(Err, "");
  EXPECT_NE(Out.find("out.bmp: "), std::string::npos) << Out;
  // Nothing beside what Make wrote and out.bmp (no temporary file left).
  for (const std::string &Name : LeftInPictures()) {
    EXPECT_EQ(Name.find("out.bmp."), std::string::npos) << Name;
  }
  // The temporary file it was renamed from had the mode of an ordinary new file.
  mode_t Mask = umask(0);
  umask(Mask);
  EXPECT_EQ(std::filesystem::status(Output).permissions(), std::filesystem::perms(0666 & ~Mask));

  std::string Options = Case.Options;
  std::string Background = "000000";
  if (size_t At = Options.find("--background "); At != std::string::npos) {
    Background = Options.substr(At + 13, 6);
  }
  std::string ReferenceOptions = "--background " + Background + (*Case.Size ? std::string(" --size ") + Case.Size : "");
  UINT16 BitCount = Options.find("--depth 8") != std::string::npos ? 8 : 24;
  std::string Tool = Case.Reference;
  if (size_t Colon = Tool.find(':'); Colon != std::string::npos) {
    Input = Pictures + "/" + Tool.substr(Colon + 1);
    Tool.erase(Colon);
  }
  const RGB_PICTURE Converted = Translate(Output, BitCount), Expected = Reference(Tool, ReferenceOptions);
  if (Case.MinPsnr > 0) {
    EXPECT_TRUE(PsnrAtLeast(Converted, Expected, Case.MinPsnr));
  } else {
    EXPECT_TRUE(SamePixels(Converted, Expected, Case.Tolerance));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PrepareFormat, ::testing::ValuesIn(FormatCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

typedef struct {
  const char *Options;
  UINT32      Width, Height;        // made
  UINT32      OutWidth, OutHeight;  // expected
} SIZE_CASE;

const SIZE_CASE SizeCases[] = {
    {"", 50, 40, 50, 40},
    {"--fit 100x100", 300, 200, 100, 67},
    {"--fit 100x100", 200, 300, 67, 100},
    {"--fit 100x100", 50, 40, 50, 40},  // never enlarged
    {"--fit 64x64", 128, 128, 64, 64},
    {"--fit 10x10", 1000, 10, 10, 1},   // never below one row
    {"--screen 1024x768", 800, 600, 704, 528},
    {"--screen 800x600", 640, 480, 480, 360},
    {"--screen 800x600", 300, 900, 200, 600},
};

void PrintTo(const SIZE_CASE &Case, std::ostream *Stream) {
  *Stream << Case.Width << "x" << Case.Height << " " << Case.Options;
}

class PrepareSize : public Prepare, public ::testing::WithParamInterface<SIZE_CASE> {};

// A uniform picture keeps its exact colour at any scale.
TEST_P(PrepareSize, KeepsAspectAndColour) {
  const SIZE_CASE &Case = GetParam();
  std::string Size = std::to_string(Case.Width) + "x" + std::to_string(Case.Height);
  ASSERT_NO_FATAL_FAILURE(Make("plain.png", "{convert} -size " + Size + " xc:#c08040 {in}"));
  RunPrepare(Case.Options);
  ASSERT_EQ(Exit, 0) << Err;
  RGB_PICTURE Expected;
  Expected.Width  = Case.OutWidth;
  Expected.Height = Case.OutHeight;
  for (UINT32 Pixel = 0; Pixel < Case.OutWidth * Case.OutHeight; Pixel++) {
    Expected.Rgb.insert(Expected.Rgb.end(), {0xC0, 0x80, 0x40});
  }
  EXPECT_TRUE(SamePixels(Translate(Output, 24), Expected, 0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PrepareSize, ::testing::ValuesIn(SizeCases));

typedef struct {
  const char *Name;
  const char *Make;  // writes {in}; empty for an input that does not exist
  const char *Arguments;
  int         Exit;
  const char *Message;  // part of the one line on standard error
} REFUSAL_CASE;

const REFUSAL_CASE RefusalCases[] = {
    {"MissingInput", "", "{in} {out}", 1, "cannot read "},
    {"InputIsAFolder", "mkdir {in}", "{in} {out}", 1, "cannot read "},
    {"NotAPicture", "echo hello > {in}", "{in} {out}", 1, "not a picture this tool reads"},
    {"TruncatedPng", "{convert} rose: png:- | head -c 300 > {in}", "{in} {out}", 1, "cannot decode it"},
    // A Huffman table of more than 256 symbols, which a careless reader writes past.
    {"JpegHuffmanTableOverflow", "{tools} make jpeg-dht-overflow {in}", "{in} {out}", 1,
     "cannot decode it as JPEG (Bogus Huffman table definition)"},
    // Found by fuzzing: giflib fails on this frame without naming the error.
    {"GifErrorWithoutName", "echo R0lGODdhAQAAEAAAYCwA/wAMYCwABQE= | base64 -d > {in}", "{in} {out}", 1,
     "cannot decode it as GIF ("},
    // Decompression bombs: a header claiming more than DECODE_MAX_PIXELS
    // (the allocation would fail, which would be "out of memory").
    {"GifScreenPastTheLimit", "{tools} make huge-gif {in}", "{in} {out}", 1,
     "claims 65535x65535 pixels, over the limit of 268435456 pixels"},
    {"PngPastTheLimit", "{tools} make png-100000 {in}", "{in} {out}", 1,
     "claims 100000x100000 pixels, over the limit of 268435456 pixels"},
    // libwebp itself refuses a canvas this large, before any size is known.
    {"WebpPastTheLimit", "{tools} make webp-100000 {in}", "{in} {out}", 1, "cannot decode it as WebP ("},
    {"JpegPastTheLimit", "{tools} make jpeg-65500 {in}", "{in} {out}", 1,
     "claims 65500x65500 pixels, over the limit of 268435456 pixels"},
    // libvips's JPEG XL loader would take this for a whole file, black past the cut.
    {"TruncatedJxl", "{convert} rose: -strip {dir}/rose.png && cjxl -d 0 {dir}/rose.png {dir}/rose.jxl 2>/dev/null && "
     "head -c 100 {dir}/rose.jxl > {in} && rm {dir}/rose.png {dir}/rose.jxl", "{in} {out}", 1,
     "cannot decode it as JPEG XL ("},
    // Found by fuzzing: a JPEG 2 pixels wide, fitted, was shrunk on load by 8 to
    // no width at all, and libvips aborted; now shrunk by 2 at most (and refused
    // for its undefined Huffman table).
    {"JpegShrunkPastItsWidth", "cp " ORVANE_DECODE_FUZZ_CORPUS "/jpeg-shrink-past-its-width {in}",
     "{in} {out} --fit 64x48", 1, "cannot decode it as JPEG (Huffman table 0x0d was not defined)"},
    // Found by fuzzing: a chunk whose type bytes hold a line feed; the line names it "unnamed".
    {"PngChunkTypeNotLetters", "cp " ORVANE_DECODE_FUZZ_CORPUS "/png-chunk-type-not-letters {in}", "{in} {out}", 1,
     "cannot decode it as PNG (the file ends inside its unnamed chunk, which claims 2303741511 bytes at byte 8)"},
    // Formats only untrusted loaders read: named, not read.
    {"PdfNotRead", "printf '%%PDF-1.4\\n%%\\n' > {in}", "{in} {out}", 1,
     "PDF documents are not read: export the page as PNG"},
    {"PhotoshopNotRead", "{convert} rose: PSD:{in}", "{in} {out}", 1,
     "Photoshop documents are not read: export it from Photoshop (or GIMP) as PNG"},
    // Usage errors: their own status, 64, which no refusal of a file uses.
    {"BadBackground", "{convert} rose: PNG:{in}", "{in} {out} --background 12345g", 64, "--background wants"},
    {"BadFit", "{convert} rose: PNG:{in}", "{in} {out} --fit 0x5", 64, "--fit wants"},
    {"FitWithSign", "{convert} rose: PNG:{in}", "{in} {out} --fit 50x+40", 64, "--fit wants"},
    {"BadDepth", "{convert} rose: PNG:{in}", "{in} {out} --depth 16", 64, "--depth wants"},
    {"ScreenTooNarrow", "{convert} rose: PNG:{in}", "{in} {out} --screen 320x200", 64, "--screen width"},
    {"FitAndScreen", "{convert} rose: PNG:{in}", "{in} {out} --fit 9x9 --screen 800x600", 64, "use one"},
    {"OutputFolderMissing", "{convert} rose: PNG:{in}", "{in} {dir}/none/out.bmp", 1,
     "/none/out.bmp: no file can be made in its folder "},
    {"NoOutput", "{convert} rose: PNG:{in}", "{in}", 64, "missing OUTPUT.bmp after "},
    {"UnknownOption", "{convert} rose: PNG:{in}", "{in} {out} --zoom 2", 64, "unknown option --zoom"},
};

void PrintTo(const REFUSAL_CASE &Case, std::ostream *Stream) { *Stream << Case.Name; }

class PrepareRefusal : public Prepare, public ::testing::WithParamInterface<REFUSAL_CASE> {};

// One line, a non-zero status, and the old output left exactly as it was.
TEST_P(PrepareRefusal, SaysWhyAndLeavesOutputAlone) {
  const REFUSAL_CASE &Case = GetParam();
  Input  = Pictures + "/input";
  Output = Pictures + "/out.bmp";
  if (*Case.Make) {
    Shell(Case.Make);
    ASSERT_EQ(Exit, 0) << Err;
  }
  std::ofstream(Output) << "old";
  std::vector<std::string> Before = LeftInPictures();
  Shell(std::string(ORVANE_PREPARE) + " " + Case.Arguments);
  EXPECT_EQ(Exit, Case.Exit);
  EXPECT_NE(Err.find(Case.Message), std::string::npos) << Err;
  EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
  EXPECT_EQ(Err.back(), '\n');
  EXPECT_EQ(Out, "");
  EXPECT_EQ(ReadText(Output), "old");
  EXPECT_EQ(LeftInPictures(), Before);
}

INSTANTIATE_TEST_SUITE_P(Refusals, PrepareRefusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The rename that puts the output in place must not replace what is not a
// plain file: a link keeps its place and its target gets the bitmap; a pipe
// (as /dev/stdout or a terminal would) is written in place, and its reader
// gets the bitmap; a folder is refused and left as it was.
TEST_F(Prepare, OutputThatIsNotAPlainFile) {
  ASSERT_NO_FATAL_FAILURE(Make("in.png", "{convert} rose: PNG:{in}"));
  std::string Target = Pictures + "/target.bmp";
  std::ofstream(Target) << "old";
  Output = Pictures + "/link.bmp";
  std::filesystem::create_symlink("target.bmp", Output);
  RunPrepare("");
  ASSERT_EQ(Exit, 0) << Err;
  EXPECT_TRUE(std::filesystem::is_symlink(Output));
  EXPECT_TRUE(SamePixels(Translate(Target, 24), Reference("magick", "--background 000000"), 0));
  EXPECT_EQ(LeftInPictures(), (std::vector<std::string>{"in.png", "link.bmp", "target.bmp"}));

  Output = Pictures + "/pipe.bmp";
  ASSERT_EQ(mkfifo(Output.c_str(), 0644), 0);
  const std::string Received = Work + "/received.bmp";
  Shell("cat {out} >'" + Received + "' & " + ORVANE_PREPARE + " {in} {out}; Status=$?; wait; exit $Status");
  ASSERT_EQ(Exit, 0) << Err;
  EXPECT_EQ(std::filesystem::status(Output).type(), std::filesystem::file_type::fifo);
  EXPECT_TRUE(SamePixels(Translate(Received, 24), Reference("magick", "--background 000000"), 0));

  Output = Pictures + "/folder.bmp";
  std::filesystem::create_directory(Output);
  RunPrepare("");
  EXPECT_EQ(Exit, 1);
  EXPECT_EQ(Err, "orvane-prepare: cannot write " + Output + ": it is a folder; name a file in it\n");
  EXPECT_EQ(LeftInPictures(),
            (std::vector<std::string>{"folder.bmp", "in.png", "link.bmp", "pipe.bmp", "target.bmp"}));
}

// Peak memory follows the output, not the input's full decoding: a
// 6000 x 4000 picture converted at its size (72 MB written) peaks under four
// outputs and 64 MiB for the program and libvips's window (the file read back
// and the translation's BLT buffer).
// Fitted to 1920x1080, a format libvips streams stays under
// 160 MiB (vipsthumbnail's own peak on these files is about 110 MiB); a
// progressive JPEG keeps its coefficients whole (libjpeg), 6 bytes a pixel
// here. Our own readers' uncompressed rows are read from the file as they
// are needed, so neither the file (72 MB, 144 MB for the 16-bit PPM) nor
// the picture at its size (96 MB as RGBA) is ever in memory: they stay under
// 80 MiB, which either would break; an RLE bitmap's rows are decoded as
// they are needed from the file in memory (19 MB here), under 80 MiB too.
// Measured as the tool's peak resident memory (/usr/bin/time);
// AddressSanitizer's shadow memory is past any of it.
TEST_F(Prepare, PeakMemoryFollowsTheOutput) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own memory is past the bound";
#endif
  const UINT64 Written = 6000ull * 4000 * 3, Window = 64ull << 20;
  const struct {
    const char *Make;
    UINT64      FittedBound;
  } Cases[] = {
      {"{convert} -size 6000x4000 plasma:fractal -depth 8 PNG24:{in}", 160ull << 20},
      {"{convert} -size 6000x4000 plasma:fractal -quality 90 JPEG:{in}", 160ull << 20},
      {"{convert} -size 6000x4000 gradient:red-blue -sampling-factor 1x1 -interlace JPEG JPEG:{in}",
       6000ull * 4000 * 6 + (160ull << 20)},
      // WebP scaled on load (decoded whole, about 230 MiB); libwebp's lossless
      // decoder keeps the whole picture, 4 bytes a pixel, for its back references.
      {"{convert} -size 6000x4000 gradient:red-blue -quality 90 WEBP:{in}", 160ull << 20},
      {"{convert} -size 6000x4000 gradient:red-blue -define webp:lossless=true WEBP:{in}",
       6000ull * 4000 * 4 + Window},
      {"{convert} -size 6000x4000 gradient:red-blue -compress none BMP3:{in}", 80ull << 20},
      {"{convert} -size 6000x4000 gradient:red-blue PPM:{in}", 80ull << 20},
      {"{convert} -size 6000x4000 gradient:red-blue -compress none TGA:{in}", 80ull << 20},
      {"{convert} -size 6000x4000 gradient:red-blue -colors 200 -compress RLE BMP3:{in}", 80ull << 20},
  };
  for (const auto &Case : Cases) {
    ASSERT_NO_FATAL_FAILURE(Make("big", Case.Make));
    for (const std::string Options : {"", " --fit 1920x1080"}) {
      Shell("/usr/bin/time -f %M -o '" + Work + "/peak' " + ORVANE_PREPARE + " {in} {out}" + Options);
      EXPECT_EQ(Exit, 0) << Case.Make << ": " << Err;
      const UINT64 Peak  = std::stoull(ReadText(Work + "/peak")) * 1024;
      const UINT64 Bound = Options.empty() ? 4 * Written + Window : Case.FittedBound;
      EXPECT_LE(Peak, Bound) << Case.Make << Options;
    }
    EXPECT_EQ(Out, Output + ": 1620x1080, 24 bits per pixel, 5248854 bytes; fits screens of at least 1940x1080\n");
  }
}

// A header of 16384 x 16384 pixels (1 GiB decoded) in a file too short to
// hold them is refused for being short, before the picture is allocated: under
// an address space of 256 MiB the line is not "no memory". Formats whose
// pixels may be compressed to almost nothing (RLE bitmaps, PNG, GIF) are
// refused by the limit alone.
TEST_F(Prepare, RefusesAShortFileBeforeAllocating) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#endif
  const struct {
    const char *Make;
    const char *Message;
  } Cases[] = {
      {"printf 'P1 16384 16384 0'", "cannot decode it as PNM (the file ends before its samples do)"},
      {"printf 'P3 16384 16384 255 0 0 0'", "cannot decode it as PNM (the file ends before its samples do)"},
      // TGA, true colour at 24 bits, plain (type 2) and RLE (type 10), one pixel stored.
      {"printf '\\0\\0\\2\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\100\\0\\100\\30\\0abc'",
       "cannot decode it as TGA (the file ends before its pixels do)"},
      {"printf '\\0\\0\\12\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\100\\0\\100\\30\\0\\377abc'",
       "cannot decode it as TGA (the file ends before its pixels do)"},
  };
  for (const auto &Case : Cases) {
    ASSERT_NO_FATAL_FAILURE(Make("short", std::string(Case.Make) + " > {in}"));
    Shell(std::string("prlimit --as=") + std::to_string(256 << 20) + " " + ORVANE_PREPARE + " {in} {out}");
    EXPECT_EQ(Exit, 1) << Case.Make;
    EXPECT_EQ(Err, "orvane-prepare: " + Input + ": " + Case.Message + "\n") << Case.Make;
  }
}

class PrepareBmpSuite : public Prepare, public ::testing::WithParamInterface<BMP_SUITE_ROW> {};

// Every file of the BMP suite as the reader's table says: converted, with
// the pixels of each of the table's decodings composed over black (those compared at
// their fields' own precision are left to the reader's suite), or refused in
// one line giving the reader's reason, with no output left.
TEST_P(PrepareBmpSuite, AsTheReadersTableSays) {
  const BMP_SUITE_ROW &Row = GetParam();
  Input  = std::string(ORVANE_BMPSUITE) + "/" + Row.File;
  Output = Pictures + "/out.bmp";
  RunPrepare("");
  if (Row.Outcome == "refused") {
    EXPECT_EQ(Exit, 1);
    EXPECT_NE(Err.find(Row.Note), std::string::npos) << Err;
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
    EXPECT_TRUE(LeftInPictures().empty());
    return;
  }
  ASSERT_EQ(Exit, 0) << Err;
  RGB_PICTURE Converted = Translate(Output, 24);
  EXPECT_GT(Converted.Width, 0u);
  const bool Sibling = Row.Source.find('/') != std::string::npos;
  const std::string Source = Sibling ? std::string(ORVANE_BMPSUITE) + "/" + Row.Source : Input;
  const std::string Transform = Sibling || Row.Source == "-" ? "" : Row.Source;
  for (const std::string &Reference : Row.References) {
    if (Reference.find("magick16") != std::string::npos) {
      continue;
    }
    Shell(std::string(ORVANE_REFERENCE_DECODERS) + " decode " + Reference + " '" + Source + "' " + Transform +
          " --over 000000 >'" + Work + "/reference'");
    ASSERT_EQ(Exit, 0) << Reference << ": " << Err;
    const std::string Decoded = ReadText(Work + "/reference");
    const size_t LineEnd = Decoded.find('\n');
    RGB_PICTURE Expected;
    std::istringstream(Decoded.substr(0, LineEnd)) >> Expected.Width >> Expected.Height;
    for (size_t At = LineEnd + 1; At + 4 <= Decoded.size(); At += 4) {
      Expected.Rgb.insert(Expected.Rgb.end(), Decoded.begin() + At, Decoded.begin() + At + 3);
    }
    EXPECT_TRUE(SamePixels(Converted, Expected, (int)Row.Tolerance)) << Reference;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PrepareBmpSuite, ::testing::ValuesIn(ReadBmpSuiteTable(ORVANE_BMP_SUITE_TABLE)),
                         [](const ::testing::TestParamInfo<BMP_SUITE_ROW> &Info) {
                           return BmpSuiteTestName(Info.param);
                         });

// orvane-preview's advice holds: it reads the header alone, as orvane-prepare
// does before any pixel. A file it says orvane-prepare does not read is
// refused by orvane-prepare with that same line; one it gives orvane-prepare's
// command for converts, or, when its data past the header is damaged (which
// no header tells), is refused in one line saying it cannot be decoded.
// Every file of the BMP suite, of the translation fuzzer's corpus (damaged
// bitmaps of every kind; an input there is four control bytes, then the
// file) and of the decoders' (every format, damaged ones and decompression
// bombs among them).
TEST_F(Prepare, FollowsThePreviewsAdvice) {
  std::vector<std::string> Files;
  for (const char *Folder : {"/g", "/q", "/b"}) {
    for (const auto &Entry : std::filesystem::directory_iterator(std::string(ORVANE_BMPSUITE) + Folder)) {
      Files.push_back(Entry.path());
    }
  }
  for (const auto &Entry : std::filesystem::directory_iterator(ORVANE_FUZZ_CORPUS)) {
    const std::string Bytes = ReadText(Entry.path());
    if (Bytes.size() > 4) {
      Files.push_back(Work + "/" + Entry.path().filename().string() + ".bmp");
      std::ofstream(Files.back(), std::ios::binary) << Bytes.substr(4);
    }
  }
  for (const auto &Entry : std::filesystem::directory_iterator(ORVANE_DECODE_FUZZ_CORPUS)) {
    Files.push_back(Entry.path());
  }
  const std::string Converts = "; or convert it with `orvane-prepare ";
  const std::string DoesNotRead = "; orvane-prepare does not read it either: ";
  size_t Advised = 0;
  for (const std::string &File : Files) {
    Input  = File;
    Output = Pictures + "/out.bmp";
    Shell(std::string(ORVANE_PREVIEW) + " {in}");
    const std::string Line = Out.substr(0, Out.find('\n'));
    if (Exit == 0) {
      continue;
    }
    RunPrepare("");
    std::filesystem::remove(Output);
    if (size_t At = Line.find(DoesNotRead); At != std::string::npos) {
      EXPECT_EQ(Exit, 1) << Input;
      EXPECT_EQ(Err, "orvane-prepare: " + Input + ": " + Line.substr(At + DoesNotRead.size()) + "\n");
    } else {
      EXPECT_NE(Line.find(Converts + Input + " out.bmp`"), std::string::npos) << Line;
      if (Exit == 0) {
        Advised++;
      } else {
        EXPECT_EQ(Exit, 1) << Input;
        EXPECT_EQ(Err.find("orvane-prepare: " + Input + ": cannot decode it as "), 0u) << Err;
        EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
      }
    }
  }
  EXPECT_GE(Advised, 70u);
}

}  // namespace
