/*
 * Normalises raw vignette settings into the form the kernels read.
 */
#include "base/system/VignetteParams.h"

#include <cmath>

void VignetteParams::Init(const LRGBColor& newColour, double size, double newStrength) {
  colour = newColour;
  if (!(size >= 0))  // also NaN
    size = 0;
  // A size of 0.7 becomes 0.5, leaving no clear part.
  innerShrink = size > 0.5 ? 0.5 : size;
  strength = std::isnan(newStrength) ? 0 : std::fabs(newStrength);
}
