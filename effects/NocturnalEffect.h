// Nocturnal: a dark, nearly monochrome blue night scene. After the brightness tone table every
// pixel takes one fixed blue hue at very low saturation, keeping its lightness, and crushing
// tables push the shadows to black; the result is mixed with the pixel by the strength.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// One body for every working format: 0 done, 1 cancelled (rows done stay changed). An image
// without pixels is left alone.
int NocturnalKernel(const QVEffectsNocturnalProperties& settings, LProgressHandler& progress,
                    LImageBuffer& image);
