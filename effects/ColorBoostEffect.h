// Color Boost: deepens colours and local contrast. The mid-tones go through the brightness tone
// table, then a heavily blurred, inverted grey copy of the picture is laid over it twice: by the
// overlay blend at full opacity, and that result again by the linear-light blend at the opacity
// the strength gives.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// One body for every working format: 0 done, 1 cancelled (the image as far as it got), 2 no
// pixels or no memory for the mask ("Out of memory" shown; the tone table already applied).
int ColorBoostKernel(const QVEffectsColorBoostProperties& settings, LProgressHandler& progress,
                     LImageBuffer& image);

// The steps with per-format code, on formats 0 to 6. Luma: grey = trunc(0.0722 B + (0.7152 G +
// 0.2126 R)) into all three channels, alpha and the spare bit kept; progress per row and
// cancellation after each row (rows done stay grey). Inversion: the colour channels become 255
// minus themselves. Both answer 0, 1 when cancelled, 2 without pixels.
int DesaturateToLuma(LImageBuffer& image, LProgressHandler& progress);
int InvertColorChannels(LImageBuffer& image);
