// Exposure (a power-law tone table), Saturation (in hue-saturation-lightness space) and
// Temperature (a 3 x 3 colour matrix in 8-bit fixed point). One body serves every working pixel
// format: the 16-bit layouts go through their 8-bit colours and keep their alpha or spare bit.
#pragma once

#include <cstdint>

#include "options/EffectsProperties.h"

class LImageBuffer;
class LProgressHandler;

// R' = min(255, (m[0] R + m[3] G + m[6] B) >> 8), G' from m[1], m[4], m[7], B' from m[2], m[5],
// m[8].
struct QVTemperatureMatrix {
  int shift = 0;
  uint8_t m[9] = {};
};

// shift = value x 128 truncated, kept within -128..128 (no number counts as 0): warmer above 0,
// cooler below.
QVTemperatureMatrix MakeTemperatureMatrix(double value);

// Transforms every pixel of a working format in place: progress 0, then rows done / height
// after each block of rows, cancellation asked after each block. 0 done, 1 cancelled (rows done
// stay changed), 2 no pixels or another format.
int ApplyTemperatureToRows(const QVTemperatureMatrix& matrix, LProgressHandler& progress,
                           LImageBuffer& image);

// 0 done, 1 cancelled, 2 failed ("Out of memory"). Exposure and Temperature change the image
// only on 0; Saturation works in place and a cancelled run leaves it partly changed.
int ApplyExposure(const QVEffectsExposureProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image);
int ApplySaturation(const QVEffectsSaturationProperties& settings, LProgressHandler& progress,
                    LImageBuffer& image);
int ApplyTemperature(const QVEffectsTemperatureProperties& settings, LProgressHandler& progress,
                     LImageBuffer& image);
