/*
 * Converts single colours to and from two colour models, with no state shared between calls. The
 * forward functions choose a formula by the order of the three channels; the reverse ones choose
 * by the part of the colour circle the hue falls in, then clamp to bytes. Greys are handled apart
 * in the forward functions, since the hue formulas divide by the difference between the largest
 * and smallest channel.
 */
#include "image/colour/ColourModels.h"

#include <algorithm>
#include <cmath>

void RGBToHSL(double hsl[3], const uint8_t rgb[3]) {
  const int r = rgb[0], g = rgb[1], b = rgb[2];
  const int max = std::max({r, g, b}), min = std::min({r, g, b});
  const double lightness = (max + min) / 510.0;
  hsl[0] = 0;
  hsl[1] = 0;
  hsl[2] = lightness;
  if (max == min) return;
  const double d = max - min;
  // Neither divisor can be zero: black and white have max == min and have returned already.
  hsl[1] = lightness < 0.5 ? d / (max + min) : d / (510 - max - min);
  const int greenOrBlue = std::max(g, b);
  // Ties decide the branch: yellow (255, 255, 0) goes to the green case, 1/3 - 1/6 = 1/6, and
  // magenta (255, 0, 255) stays in the red case with -1/6.
  if (g != max && r >= greenOrBlue) {
    hsl[0] = (g - b) / (6 * d);
  } else if (g == max && b != max) {
    hsl[0] = 1.0 / 3 + (b - r) / (6 * d);
  } else if (r < greenOrBlue && b == max) {
    hsl[0] = 2.0 / 3 + (r - g) / (6 * d);
  }
}

void HSLToRGB(uint8_t rgb[3], const double hsl[3]) {
  // Subtracting the floor brings negative hues into range: -1/6 becomes 5/6, so h is 5 and the
  // weights are 1, 0, 1, which is magenta again.
  const double h = (hsl[0] - std::floor(hsl[0])) * 6;
  double weights[3];
  if (h < 2) {
    weights[0] = std::min(2 - h, 1.0), weights[1] = std::min(h, 1.0), weights[2] = 0;
  } else if (h < 4) {
    weights[0] = 0, weights[1] = std::min(4 - h, 1.0), weights[2] = std::min(h - 2, 1.0);
  } else {
    weights[0] = std::min(h - 4, 1.0), weights[1] = 0, weights[2] = std::min(6 - h, 1.0);
  }
  const double s = hsl[1], l = hsl[2];
  for (int i = 0; i < 3; ++i) {
    const double t = 1 + s * (2 * weights[i] - 1);
    const double value = l < 0.5 ? l * t : (1 - l) * t + 2 * l - 1;
    // Out-of-range inputs saturate instead of wrapping.
    rgb[i] = static_cast<uint8_t>(std::clamp(value * 255 + 0.5, 0.0, 255.0));
  }
}

void RGBToHueChromaLuma(int r, int g, int b, float* hue, float* chroma, float* luma) {
  const float R = r / 255.0f, G = g / 255.0f, B = b / 255.0f;
  float h = 0, c = 0;
  if (r == g && g == b) {
    // grey: no hue, no chroma
  } else if (r >= g && g >= b) {
    c = R - B, h = 60 * (G - B) / c;
  } else if (g > r && r >= b) {
    c = G - B, h = 60 + 60 * (G - R) / c;
  } else if (g >= b && r < b) {
    c = G - R, h = 120 + 60 * (B - R) / c;
  } else if (g > r && g < b) {
    c = B - R, h = 180 + 60 * (B - G) / c;
  } else if (r >= g && r < b) {
    c = B - G, h = 240 + 60 * (R - G) / c;
  } else {
    c = R - G, h = 300 + 60 * (R - B) / c;
  }
  const float y = 0.3f * R + 0.59f * G + 0.11f * B;
  *hue = std::fmod(h, 360.0f);
  *chroma = c > 0 ? std::min(c, 1.0f) : 0;
  *luma = y > 0 ? std::min(y, 1.0f) : 0;
}

namespace {

uint8_t ChannelByte(float v) {
  v *= 255;
  const float rounded = v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f);
  return static_cast<uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

}  // namespace

void HueChromaLumaToRGB(uint8_t* r, uint8_t* g, uint8_t* b, float hue, float chroma, float luma) {
  const float k = chroma, y = luma;
  float R, G, B;
  // Each sector moves the two channels it does not pin so that the weighted luma stays y.
  if (hue >= 0 && hue < 60) {
    // Solving 0.3 (m + k) + 0.59 (m + x) + 0.11 m = y for m gives this line, as the weights add up
    // to 1; the other sectors are solved the same way.
    const float x = hue * k / 60, m = y - 0.3f * k - 0.59f * x;
    R = m + k, G = m + x, B = m;
  } else if (hue >= 60 && hue < 120) {
    const float x = (hue - 60) * k / 60, top = y + 0.11f * k + 0.3f * x;
    G = top, B = top - k, R = top - x;
  } else if (hue >= 120 && hue < 180) {
    const float x = (hue - 120) * k / 60, m = y - 0.59f * k - 0.11f * x;
    G = m + k, B = m + x, R = m;
  } else if (hue >= 180 && hue < 240) {
    const float x = (hue - 180) * k / 60, top = y + 0.3f * k + 0.59f * x;
    B = top, R = top - k, G = top - x;
  } else if (hue >= 240 && hue < 300) {
    const float x = (hue - 240) * k / 60, m = y - 0.11f * k - 0.3f * x;
    B = m + k, R = m + x, G = m;
  } else {
    // Hue 360 also lands here: x equals k, so blue equals green and the result is the red of hue
    // 0.
    const float x = (hue - 300) * k / 60, top = y + 0.59f * k + 0.11f * x;
    R = top, G = top - k, B = top - x;
  }
  *r = ChannelByte(R);
  *g = ChannelByte(G);
  *b = ChannelByte(B);
}
