// The pastel pre-pass of oil paint: overlays the negative of the image's grey version on the
// image, so that black, white and pure primaries stay while mid-tones move toward the middle.
#pragma once

#include "effects/EffectDispatchers.h"

// Luma of 8-bit channels, truncated; white gives 254 since the weighted sum falls just short.
inline int PastelLuma(int red, int green, int blue) {
  return int(double(blue) * 0.0722 + (double(green) * 0.7152 + double(red) * 0.2126));
}

// The kernel of every working format (it reads no settings). Works in place: 2 when the grey
// image cannot be had (the image stays unchanged), 1 when cancelled (unchanged when that
// happens before the blend), else 0.
int OilPaintPastelKernel(const QVOilPaintSettings& settings, LProgressHandler& progress,
                         LImageBuffer& image);
