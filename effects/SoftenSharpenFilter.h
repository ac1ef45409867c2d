// The separable soften/sharpen filter: every row and then every column passes through a stack of
// nested box windows that together approximate a Gaussian (GaussianBoxStack). A negative plan
// sigma softens (the smoothed value), a positive one sharpens (twice the pixel minus the
// smoothed value); below |sigma| 6 the result is mixed into the pixel with the weight
// |sigma| x 256 / 6 + 0.5 out of 256, from 6 up it replaces the pixel.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "image/filters/GaussianBoxPlan.h"
#include "image/model/LImageBuffer.h"

// Re-creates destination with the source's size and kernel format (0 to 6) and fills it with the
// filtered source; a plan with sigma 0 copies. 0 done, 1 cancelled (polled every 64 rows and
// columns; the destination is then partly filtered), 2 the destination is not valid or the
// source cannot be filtered (no kernel format, no room for the line buffers). Formats 0
// and 5 filter their alpha byte too, format 3 its alpha bit as 0 or 255 (set again from 128),
// format 4 keeps the source's spare bit.
int ApplySoftenSharpenFilter(LProgressHandler& progress, const LImageBuffer& source,
                             LImageBuffer& destination, const GaussianBoxStack& plan);

// The mix weight for a sigma: 0 to 256, or 257 for no mixing.
int SoftenSharpenMixWeight(double sigma);
