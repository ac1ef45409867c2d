// The parameters the vignette kernels read: how far the darkening reaches in, how strong it is
// and its colour.
#pragma once

#include "base/system/LRGBColor.h"

struct VignetteParams {
  // 0 to 0.5: the part of the image that stays clear is 0.5 - innerShrink of its extent.
  double innerShrink = 0;
  double strength = 0;  // 0 or more
  LRGBColor colour;     // the high byte of each channel is used

  // Stores the three, clamping the size to [0, 0.5] and taking a negative strength's magnitude
  // (a NaN size or strength becomes 0).
  void Init(const LRGBColor& colour, double size, double strength);
};
