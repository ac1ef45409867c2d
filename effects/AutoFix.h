// Auto Fix: a per-channel levels stretch (about 1 % clipped at each end) blended two thirds over
// the image, a lightness equalisation that pulls each pixel 40 % of the way toward the image's
// cumulative lightness histogram, a light sharpening, and a blend of the result over the
// untouched image by the strength when that is below 1. One body serves every working format.
#pragma once

#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

// (Re)creates the destination like the source and fills it with the source, each channel
// stretched between its cut-offs (threshold width x height / 99). 1 when cancelled, else 0 for a
// valid destination, else 2.
int StretchChannelLevels(LProgressHandler& progress, const LImageBuffer& source,
                         LImageBuffer& destination);
// destination = BlendNormal(base, overlay, opacity) wherever the position lies in all three.
int BlendImages(const LImageBuffer& base, const LImageBuffer& overlay, LImageBuffer& destination,
                uint8_t opacity);

struct LLightnessTable {
  const int32_t* values = nullptr;
  uint64_t count = 0;
};
// Rows [firstRow, endRow): each pixel's HSL lightness moves by amount toward values[bin] / 255.
// 2 when the table is empty, else 0.
int ApplyLightnessCurve(LImageBuffer& image, int firstRow, int endRow, LLightnessTable table,
                        float amount);

void RGBToHSLFloat(uint8_t R, uint8_t G, uint8_t B, float& hue, float& lightness,
                   float& saturation);
void HSLToRGBFloat(uint8_t& R, uint8_t& G, uint8_t& B, float hue, float lightness,
                   float saturation);

// 0 done, 1 cancelled, 2 failed (no room for the working copies; the image unchanged).
int AutoFixKernel(const float& strength, LProgressHandler& progress, LImageBuffer& image);
