// Colour-space conversion of decoded pictures through Little CMS: into sRGB where an output
// cannot hold a profile or the screen shows the picture, and into one picture's space where two
// are mixed. Transforms are made once per pair of profiles and pixel layout, kept for the
// process, and applied in bands of rows on all cores.
#pragma once

#include "image/model/LColourProfile.h"

class LImageBuffer;

enum class LColourConversion {
  Unchanged,       // already in the wanted space (no profile, the same one, or one that converts
                   // to the values it has: the picture then carries the wanted one)
  Converted,       // the pixels now hold the wanted space's values
  ProfileDropped,  // a profile that could not be used: the pixels stay as stored
};

// The picture's pixels from its own space (its profile; none is sRGB) into the space of `to`
// (null: sRGB), after which the picture carries `to`. A profile the colour-management library
// cannot use, or a missing library, leaves the pixels as they are; the picture then carries
// `to` when its own profile was the unusable one (so its values are taken as they stand).
// A grey profile describes a grey picture (equal red, green and blue), which is read through
// one channel: a picture given colour since must be brought out of that space first. `to` is an
// RGB profile; any other leaves the picture untouched.
LColourConversion ConvertColourSpace(LImageBuffer& image, const LColourProfileRef& to);
inline LColourConversion ConvertToSRGB(LImageBuffer& image) {
  return ConvertColourSpace(image, nullptr);
}

// The picture as an RGB file may hold it: itself, or, when it carries a grey profile (which
// describes one grey channel only), a copy made in `standard` converted to sRGB.
const LImageBuffer* WithoutGreyProfile(const LImageBuffer* image, LImageBuffer& standard);

// A picture of CMYK ink values (four bytes a pixel in a pixel-format-0 buffer; inverted: stored
// as 255 - ink, as Adobe's files are) into opaque sRGB through its CMYK profile, on all cores.
// False, the values untouched, when the library cannot use the profile.
bool ConvertInkToSRGB(LImageBuffer& image, const LColourProfileRef& cmykProfile, bool inverted);

// CMYK rows (four bytes a pixel, inverted or not) into opaque format-0 pixels in place by the
// common readers' plain conversion, each colour (1 - C)(1 - K): ink read without a profile.
void InkRowToBgra(uint8_t* row, uint32_t width, bool inverted);
// Ink into sRGB through its profile (true), or by the plain conversion when there is none or the
// library cannot use it (false).
bool InkToSRGB(LImageBuffer& image, const LColourProfileRef& cmykProfile, bool inverted);

// The profile of a PNG file's gAMA (its encoding exponent) and cHRM (white, red, green, blue x
// and y; null: sRGB's) chunks; null when they describe sRGB as near as those chunks can, or
// nothing usable.
LColourProfileRef ProfileOfGammaAndPrimaries(double fileGamma, const double* chromaticities);

// Whether the library can convert from the profile to sRGB. A profile that fails here is one
// no output should carry either.
bool IsUsableColourProfile(const LColourProfileRef& profile);
