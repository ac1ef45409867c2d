// Colours of the view model: device RGB components 0...1 with an alpha, and the system's named
// colours of the light look (the dark look of the program's controls picks its own greys).
#pragma once

#include <cstdint>

struct AKColor {
  double red = 0, green = 0, blue = 0, alpha = 1;

  bool operator==(const AKColor& o) const {
    return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
  }
  bool operator!=(const AKColor& o) const { return !(*this == o); }

  static AKColor Grey(double white, double alpha = 1.0) { return {white, white, white, alpha}; }
  // From 8-bit channel values.
  static AKColor FromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
  }
  AKColor WithAlpha(double a) const { return {red, green, blue, a}; }

  // The named colours.
  static AKColor Black() { return Grey(0); }
  static AKColor White() { return Grey(1); }
  static AKColor Clear() { return Grey(0, 0); }
  static AKColor Blue() { return {0, 0, 1, 1}; }
  static AKColor Red() { return {1, 0, 0, 1}; }
  static AKColor LightGray() { return Grey(2.0 / 3.0); }
  static AKColor Text() { return Black(); }
  static AKColor TextBackground() { return White(); }
  static AKColor ControlText() { return Black(); }
  static AKColor DisabledControlText() { return Grey(0, 0.25); }
  static AKColor SelectedTextBackground() { return {0.70, 0.84, 1.0, 1}; }
  static AKColor DarkSelectedTextBackground() { return FromBytes(0x15, 0x53, 0x9e); }
  static AKColor ControlShadow() { return Grey(0.5); }
  static AKColor ControlHighlight() { return Grey(0.85); }
  static AKColor ControlBackground() { return White(); }
  static AKColor WindowBackground() { return Grey(0.925); }
  static AKColor KeyboardFocusIndicator() { return {0.23, 0.6, 1.0, 1}; }
  static AKColor Link() { return {0, 0, 238 / 255.0, 1}; }
  static AKColor SelectedContent() { return {0.0, 0.39, 0.88, 1}; }
  static AKColor UnemphasizedSelectedContent() { return Grey(0.86); }
};
