// Conversions between RGB bytes and two colour models: HSL, and hue / chroma / weighted luma.
#pragma once

#include <cstdint>

// rgb: red, green, blue. hsl: hue in turns (as low as -1/6: take it modulo 1), saturation and
// lightness in 0..1.
void RGBToHSL(double hsl[3], const uint8_t rgb[3]);
// Any hue (taken modulo 1).
void HSLToRGB(uint8_t rgb[3], const double hsl[3]);

// Hue in degrees 0..360, chroma and luma (0.3 R + 0.59 G + 0.11 B) in 0..1.
void RGBToHueChromaLuma(int r, int g, int b, float* hue, float* chroma, float* luma);
// Keeps the luma of the result equal to `luma` before the channels are clamped to 0..255.
void HueChromaLumaToRGB(uint8_t* r, uint8_t* g, uint8_t* b, float hue, float chroma, float luma);
