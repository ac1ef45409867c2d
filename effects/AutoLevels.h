// Auto Levels: stretches red, green and blue separately so that each channel's histogram,
// clipped by about one percent of the pixels at either end, spans 0 to 255. Nothing is read from
// the settings.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/EffectKernelFrame.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"

// A histogram pass, then one pass per channel (red, green, blue), with cancellation looked at
// between them; progress 0, 0.25, 0.5, 0.75, 1.0. 0 done, 1 cancelled (the channels stretched
// so far stay), 2 invalid buffer (unchanged, no message).
int ApplyAutoLevelsToImage(LProgressHandler& progress, LImageBuffer& image);

// The stretch of one channel value between its cut-off levels; 128 for the level of a channel
// whose cut-offs meet.
int AutoLevelsMap(int value, int low, int high);

// The kernel entries, one per working format.
const LEffectKernel<QVEffectsAutoLevelsProperties>& AutoLevelsKernels();
