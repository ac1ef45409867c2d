// The finishing passes of the old-photo tones: an S-shaped contrast curve, an exposure curve,
// a vignette toward a colour, and a blur whose radius follows a weight mask. Every pass takes
// the kernel pixel formats 0 to 6.
#pragma once

#include <cstdint>

#include "base/system/VignetteParams.h"
#include "image/filters/MaskedBlur.h"

class LExposureCurve;
class LImageBuffer;
class LProgressHandler;

// Raises (strength > 0) or lowers contrast with a curve through (64 + e, 64 - e) and
// (192 - e, 192 + e), e = strength x 16 rounded. Alpha stays. 0 done, 1 cancelled, 2 failed
// ("Out of memory" is reported); the image is unchanged unless the result is 0.
int ApplyContrastCurve(double strength, LProgressHandler* progress, LImageBuffer& image);

// Runs red, green and blue through the exposure table on a copy that then replaces the image.
// 0 done, 1 cancelled, 2 failed; the image is unchanged unless the result is 0.
int ApplyExposureCurveOnCopy(const LExposureCurve& curve, LProgressHandler* progress,
                             LImageBuffer& image);

// Blends toward the colour (alpha 255) outside an ellipse around the centre: unchanged within
// (0.5 - innerShrink) x height, the colour from 0.8 x height on, horizontal distances divided
// by width / height. 0 done, 2 no pixels or another format.
int ApplyVignette(const VignetteParams& params, LImageBuffer& image);

// Blurs by a radius of blurScale x the weight of each pixel: modes 0, 3 and 4 by their masks
// (and mode 5 and below 0 by weight 1 everywhere), in three rounds of a row pass and a column
// pass; modes 1, 2 and above 5 by RadialMaskedBlur. 0 done, 1 cancelled (the image may be
// partly blurred), 2 failed.
int ApplyMaskedBlur(const MaskedBlurParams& params, LProgressHandler* progress,
                    LImageBuffer& image);
