#include "graphics/desktop/LGuiBrush.h"

#include <cairo.h>

#include "platform/appkit/AKTheme.h"

void LSetThemedSource(cairo_t* cr, const LGuiColorAlpha& c) {
  const int r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8;
  // Only the grey of the look the theme matches: a part that stays dark keeps its own grey
  // under a light theme, with its light text readable on it.
  if (r == g && g == b && (r == 75 || r == 236 || r == 237) && AKGetThemePainter() &&
      (r == 75) == AKGetThemeColors().dark && AKIsWindowSurface(cr)) {
    const AKColor& w = AKGetThemeColors().windowBackground;
    cairo_set_source_rgba(cr, w.red, w.green, w.blue, c.AlphaComponent());
    return;
  }
  cairo_set_source_rgba(cr, c.RedComponent(), c.GreenComponent(), c.BlueComponent(),
                        c.AlphaComponent());
}

void LGuiSolidBrush::ApplyFill(cairo_t* cr) const {
  if (!cr) return;
  LSetThemedSource(cr, color);
}

void LGuiSolidBrush::AfterFill(cairo_t*) const {}

bool LGuiGradientStops::SetStops(const LGuiColorAlpha* stopColors, const float* stopPositions,
                                 uint64_t count) {
  if (!stopColors || !stopPositions || count < 1 || count > kMaxStops) return false;
  for (uint64_t i = 0; i < count; ++i) {
    colors[i] = stopColors[i];
    positions[i] = stopPositions[i];
  }
  stopCount = count;
  return true;
}
