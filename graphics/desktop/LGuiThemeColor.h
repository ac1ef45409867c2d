// Colours of the view model (the desktop theme's) as interface colours.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/LGeometry.h"
#include "graphics/LGuiColor.h"
#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKTheme.h"

inline LGuiColorAlpha GuiColorFromTheme(const AKColor& c) {
  auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return MakeGuiColorAlpha(byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
}

// One of the desktop theme's colours (opaque), or the fallback where no theme draws.
inline LGuiColorAlpha ThemeColorOr(AKColor AKThemeColors::*which, const LGuiColorAlpha& fallback) {
  return AKGetThemePainter() ? GuiColorFromTheme((AKGetThemeColors().*which).WithAlpha(1))
                             : fallback;
}

// The theme draws in points; painted controls count device pixels. Draws the part into the box
// given in pixels of a control painted at that scale.
inline void DrawThemePartInPixels(AKThemePainter* painter, cairo_t* cr, AKThemePart part,
                                  const LRectangle& box, double scale, unsigned state) {
  const double s = scale > 0 ? scale : 1.0;
  cairo_save(cr);
  cairo_scale(cr, s, s);
  painter->DrawPart(
      cr, part,
      AKRect(box.left / s, box.top / s, (box.right - box.left) / s, (box.bottom - box.top) / s),
      state);
  cairo_restore(cr);
}

// The theme's symbolic icon centred in a box given in pixels of a control painted at that scale;
// false when the theme draws none (the caller draws its own).
inline bool DrawThemeIconInPixels(AKThemePainter* painter, cairo_t* cr, const char* name, const LRectangle& box,
                                  double scale, unsigned state) {
  const double s = scale > 0 ? scale : 1.0;
  cairo_save(cr);
  cairo_scale(cr, s, s);
  const bool drawn = painter->DrawIcon(
      cr, name, AKRect(box.left / s, box.top / s, (box.right - box.left) / s, (box.bottom - box.top) / s), state);
  cairo_restore(cr);
  return drawn;
}
