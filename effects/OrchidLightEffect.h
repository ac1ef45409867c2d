// Orchid Light: a warm, light look in the middle of the picture and a dark violet look toward the
// edges, under a soft darkening of the edges and a slight lift of brightness in the middle. The
// weights come from two grey masks drawn with the Vignette effect; the result is mixed with the
// unfiltered pixel by the strength.
#pragma once

#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// The working object of one run: the settings and the eight levels tables of the two looks
// (records 1 to 4 the light look, 5 to 8 the dark look).
struct QVOrchidFilter {
  QVOrchidFilter();
  explicit QVOrchidFilter(const QVEffectsOrchidProperties& settings);

  QVEffectsOrchidProperties properties;
  uint8_t tables[8][256];
};

// Hue in degrees (red-magenta hues come out negative), saturation and value as fractions.
void RGBToHSV(int red, int green, int blue, float* hue, float* saturation, float* value);
// Hue wrapped into 0..360 first; each channel truncated.
void HSVToRGB(uint8_t* red, uint8_t* green, uint8_t* blue, float hue, float saturation,
              float value);

// The strength byte: floor(min(strength, 1) x 255 + 0.5) in single precision, 0 unless above 0.
int RoundedStrengthByte(double strength);

// The filter for one pixel: src the picture's colour word, a the edge mask's red channel, k the
// look mask's green channel, s the strength byte.
uint32_t OrchidPixel(const QVOrchidFilter& filter, uint32_t src, int a, int k, int s);

// 0 done, 1 cancelled (rows done stay changed; a cancelled mask leaves the picture untouched),
// 2 the masks could not be made ("Out of memory").
int RunOrchidLight(const QVOrchidFilter& filter, LProgressHandler& progress, LImageBuffer& image);
int OrchidKernel(const QVEffectsOrchidProperties& settings, LProgressHandler& progress,
                 LImageBuffer& image);
