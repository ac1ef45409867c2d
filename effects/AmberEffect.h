// Amber: a warm, faded amber cast from the brightness tone table, a fixed colour curve per
// channel, a range table capping the highlights at 250 and a lift of red, mixed with the pixel
// by the strength.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// One body for every working format: 0 done, 1 cancelled (rows done stay changed). An image
// without pixels is left alone.
int AmberKernel(const QVEffectsAmberProperties& settings, LProgressHandler& progress,
                LImageBuffer& image);
