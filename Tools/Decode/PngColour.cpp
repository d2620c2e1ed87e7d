// PNG's older colour description, gAMA and cHRM, for a file without iCCP or
// sRGB: made into an ICC profile (lcms2) so that the colour step converts it
// like any tagged picture. libvips keeps neither chunk.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DecodeFormats.h"

// After the project's headers: lcms2 defines TRUE and FALSE only where they are not yet.
#include <lcms2.h>

// sRGB's white point and primaries (x, y of white, red, green, blue).
static const double SrgbChromaticities[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

// A gamma of about 1/2.2 (with sRGB's primaries) is sRGB written the old
// way: libpng and browsers take it so, and the stored values stand.
BOOLEAN DecodeGammaIsSrgb(double Gamma) { return std::fabs(Gamma * 2.2 - 1) < 0.02; }

std::vector<UINT8> DecodePngColourProfile(const UINT8 *Data, UINTN Size) {
  if (Size < 33) {
    return {};
  }
  const UINT8 ColourType = Data[25];  // IHDR is the first chunk: 0 and 4 are grey
  double Gamma = 0, Chromaticities[8];
  std::copy(SrgbChromaticities, SrgbChromaticities + 8, Chromaticities);
  for (UINTN At = 8; At <= Size && Size - At >= 12;) {
    const UINT32 Length = PngUint32(Data + At);
    const UINT8 *Type = Data + At + 4, *Body = Data + At + 8;
    if (Length > Size - At - 12 || memcmp(Type, "IDAT", 4) == 0) {
      break;
    }
    if (memcmp(Type, "iCCP", 4) == 0 || memcmp(Type, "sRGB", 4) == 0) {
      return {};
    }
    if (memcmp(Type, "gAMA", 4) == 0 && Length == 4 && PngUint32(Body) != 0) {
      Gamma = PngUint32(Body) / 100000.0;
    }
    if (memcmp(Type, "cHRM", 4) == 0 && Length == 32) {
      for (int Index = 0; Index < 8; Index++) {
        Chromaticities[Index] = PngUint32(Body + 4 * Index) / 100000.0;
      }
    }
    At += 12 + (UINTN)Length;
  }
  BOOLEAN SrgbPrimaries = TRUE;
  for (int Index = 0; Index < 8; Index++) {
    SrgbPrimaries = SrgbPrimaries && std::fabs(Chromaticities[Index] - SrgbChromaticities[Index]) < 0.01;
  }
  if (Gamma == 0 || (DecodeGammaIsSrgb(Gamma) && SrgbPrimaries) ||
      !(Chromaticities[1] > 0 && Chromaticities[3] > 0 && Chromaticities[5] > 0 && Chromaticities[7] > 0)) {
    return {};
  }
  // The file's gamma encodes (stored = light ^ Gamma): the profile's curve decodes.
  cmsToneCurve *Curve = cmsBuildGamma(nullptr, 1 / Gamma);
  const cmsCIExyY White = {Chromaticities[0], Chromaticities[1], 1};
  cmsHPROFILE Profile;
  if (ColourType == 0 || ColourType == 4) {
    Profile = cmsCreateGrayProfile(&White, Curve);
  } else {
    const cmsCIExyYTRIPLE Primaries = {{Chromaticities[2], Chromaticities[3], 1},
                                       {Chromaticities[4], Chromaticities[5], 1},
                                       {Chromaticities[6], Chromaticities[7], 1}};
    cmsToneCurve *Curves[3] = {Curve, Curve, Curve};
    Profile = cmsCreateRGBProfile(&White, &Primaries, Curves);
  }
  cmsFreeToneCurve(Curve);
  std::vector<UINT8> Bytes;
  cmsUInt32Number Length = 0;
  if (Profile != nullptr && cmsSaveProfileToMem(Profile, nullptr, &Length) && Length != 0) {
    Bytes.resize(Length);
    if (!cmsSaveProfileToMem(Profile, Bytes.data(), &Length)) {
      Bytes.clear();
    }
  }
  if (Profile != nullptr) {
    cmsCloseProfile(Profile);
  }
  return Bytes;
}
