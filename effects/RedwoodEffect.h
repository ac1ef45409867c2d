// Redwood: a muted, reddish-brown film look. Each pixel is slightly desaturated, overlaid with
// its own grey, sent through a chain of nine tone tables, multiplied by a pale warm colour and
// mixed with the unprocessed pixel by the strength.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/SunglowRedwoodFilters.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// 0 done, 1 cancelled (rows done stay changed), 2 no pixels.
int RunRedwood(const QVRedwoodFilter& filter, LProgressHandler& progress, LImageBuffer& image);

// The kernel entry of every working format: builds the working object from the settings.
int RedwoodKernel(const QVEffectsRedwoodProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image);
