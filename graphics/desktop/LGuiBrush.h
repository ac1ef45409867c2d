// Brushes of the paint context: solid colour, linear and radial gradients, image pattern.
#pragma once

#include <cstdint>

#include "graphics/LAffineTransform.h"
#include "graphics/LCairoTypes.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/LGuiColor.h"

// Under a desktop theme, the window greys of the model's own dark and light looks become the
// theme's window background, so painted controls sit on the same colour as the window.
void LSetThemedSource(cairo_t* cr, const LGuiColorAlpha& color);

class LGuiSolidBrush {
 public:
  enum : int { kSolid = 0, kLinearGradient = 1, kRadialGradient = 2, kImagePattern = 3 };

  LGuiSolidBrush() = default;
  explicit LGuiSolidBrush(const LGuiColorAlpha& c) : color(c) {}
  explicit LGuiSolidBrush(const LGuiColor& c) : color(WithAlpha(c, 255)) {}
  virtual ~LGuiSolidBrush() = default;

  // Makes the base colour the context's source.
  virtual void ApplyFill(cairo_t* cr) const;
  virtual void AfterFill(cairo_t* cr) const;

  int kind = kSolid;
  LGuiColorAlpha color;

 protected:
  explicit LGuiSolidBrush(int brushKind) : kind(brushKind) {}
};

// Up to 20 colour stops with ascending positions in 0...1.
struct LGuiGradientStops {
  static constexpr uint64_t kMaxStops = 20;

  LGuiColorAlpha colors[kMaxStops];
  float positions[kMaxStops] = {};
  uint64_t stopCount = 0;

  // Copies count stops when both arrays are given and count is 1...20; otherwise nothing.
  bool SetStops(const LGuiColorAlpha* stopColors, const float* stopPositions, uint64_t count);
};

class LGuiLinearGradientBrush : public LGuiSolidBrush {
 public:
  LGuiLinearGradientBrush() : LGuiSolidBrush(kLinearGradient) {}
  bool SetStops(const LGuiColorAlpha* colors, const float* positions, uint64_t count) {
    return stops.SetStops(colors, positions, count);
  }

  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // axis start and end
  LGuiGradientStops stops;
};

class LGuiRadialGradientBrush : public LGuiSolidBrush {
 public:
  LGuiRadialGradientBrush() : LGuiSolidBrush(kRadialGradient) {}
  bool SetStops(const LGuiColorAlpha* colors, const float* positions, uint64_t count) {
    return stops.SetStops(colors, positions, count);
  }
  void SetTransform(const float*) {}  // the radial brush takes no transform

  float cx = 0, cy = 0;
  float focusX = 0, focusY = 0;  // carried for callers; drawing does not read them
  float rx = 0, ry = 0;
  LGuiGradientStops stops;
};

class LGuiImagePatternBrush : public LGuiSolidBrush {
 public:
  LGuiImagePatternBrush() : LGuiSolidBrush(kImagePattern) {}

  LGuiCocoaImage tile;
  LAffineTransform patternMatrix;  // pattern space to the context's base space
};

using LGuiImageBrush = LGuiImagePatternBrush;
