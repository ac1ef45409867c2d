// The enhancement effects Sharpen, Unblur and Noise Reduction, one body for every working pixel
// format: Sharpen reads and writes colour words, the filters they run handle the formats.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/EffectRecords.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// Simple mode takes the soften/sharpen filter's result (strength (min side / 40) x (amount /
// 100)^2); advanced mode adds the filter's luminance change, scaled to the largest change and
// damped below noiseSuppress, to the colour channels. 0 done, 1 cancelled, 2 no room for the
// working copy (no message) or the image is not valid at the end ("Out of memory").
int ApplySharpen(const QVSharpenSettings& settings, LProgressHandler& progress,
                 LImageBuffer& image);

// With deblur set: the deblur network and then, unless the slider is 50, a sharpen set by the
// slider; else Sharpen with the record's own sharpen settings. The network stays in the filter.
int ApplyUnblur(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image);

// Edge-preserving smoothing (non-local means with 7 x 7 patches over a 21 x 21 search window);
// images under 12 pixels either way stay as they are. 0, 1 or 2 ("Out of memory" when the
// image is not valid at the end).
int ApplyNoiseReduction(const QVEffectsNoiseReductionProperties& settings,
                        LProgressHandler& progress, LImageBuffer& image);

// A luminance change smaller than noiseSuppress shrinks to d^4 / n^3 with its sign kept.
double SuppressSharpenNoise(double d, int noiseSuppress);

// The Unblur record's sharpen settings when deblur is off.
QVSharpenSettings UnblurSharpenSettings(const QVEffectsUnblurProperties& properties);
