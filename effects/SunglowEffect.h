// Sunglow: warms a picture and gives it a soft glow toward the centre. Each pixel is slightly
// desaturated and brightened, sent through four tone tables, burned and multiplied by a
// vignette mask (white in the middle, grey toward the edges), multiplied by a warm cream colour
// and mixed with the unprocessed pixel by the strength.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/SunglowRedwoodFilters.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// 0 done, 1 cancelled (rows done stay changed), 2 no pixels or the mask could not be allocated
// ("Out of memory" shown), else the mask vignette's own non-zero result. The image is untouched
// until the mask is ready.
int RunSunglow(const QVSunglowFilter& filter, LProgressHandler& progress, LImageBuffer& image);

// The kernel entry of every working format: builds the working object from the settings.
int SunglowKernel(const QVEffectsSunglowProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image);
