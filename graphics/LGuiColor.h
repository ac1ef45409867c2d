// Interface colours: 16-bit channels whose 8-bit value sits in the high byte (255 is 0xFF00).
#pragma once

#include <cstdint>

#include "base/system/LRGBColor.h"

using LGuiColor = LRGBColor;

// An interface colour with an 8-bit alpha.
struct LGuiColorAlpha : LRGBColor {
  uint8_t alpha = 255;

  void SetAlpha(uint8_t value) { alpha = value; }
  double AlphaComponent() const { return alpha / 255.0; }
};

// Colours from 8-bit channel values.
inline LGuiColor MakeGuiColor(uint8_t r, uint8_t g, uint8_t b) {
  LGuiColor c;
  c.red = static_cast<uint16_t>(r << 8);
  c.green = static_cast<uint16_t>(g << 8);
  c.blue = static_cast<uint16_t>(b << 8);
  return c;
}

inline LGuiColorAlpha MakeGuiColorAlpha(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  LGuiColorAlpha c;
  static_cast<LRGBColor&>(c) = MakeGuiColor(r, g, b);
  c.alpha = a;
  return c;
}

inline LGuiColorAlpha WithAlpha(const LGuiColor& color, uint8_t a) {
  LGuiColorAlpha c;
  static_cast<LRGBColor&>(c) = color;
  c.alpha = a;
  return c;
}
