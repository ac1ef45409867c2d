// Vintage: an optional bleach (the picture overlaid with its own contrast-stretched grey), three
// tone curves, an optional dark vignette and a small shift of hue, saturation and lightness.
// Pixels are read and written as colour words, so one body serves every working format.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/EffectKernelFrame.h"
#include "effects/VintageFilter.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "options/EffectsOptions.h"

// The pass filter.pass selects (0 tone, 1 colour) over the writer's remaining pixels on the
// calling thread; stops early when the handler, asked after every 100 pixels, is cancelled.
void RunVintagePixelPass(QVVintageFilter& filter, LProgressHandler& progress,
                         LImagePixelWriter& writer);

// The luma scan (when bleaching), the tone pass, the vignette, the colour pass; the two pixel
// passes run in blocks of rows on every core, cancellation asked before each block. 0 done,
// 1 cancelled (the stages and blocks done stay applied), or the vignette stage's result.
int VintageKernel(QVVintageFilter& filter, LProgressHandler& progress, LImageBuffer& image);

// The dispatcher over a working object built by the caller (Old Photo sets oldPhotoMode on its
// own): 1 when cancelled, else 0 for a valid image, else 2.
int ApplyVintageEffect(LProgressHandler& progress, LImageBuffer& image, QVVintageFilter& filter);

// The kernel entries behind the settings dispatcher: each builds the working object from the
// settings for its run.
const LEffectKernel<QVEffectsVintageProperties>& VintageKernels();
