/*
 * Sets a solid colour as cairo's source before a fill, and stores a gradient's stops.
 */
#include "gui/framework/graphics/LGuiBrush.h"

#include <cairo.h>

void LGuiSolidBrush::ApplyFill(cairo_t* cr) const {
  if (!cr) return;
  cairo_set_source_rgba(cr, color.RedComponent(), color.GreenComponent(), color.BlueComponent(),
                        color.AlphaComponent());
}

void LGuiSolidBrush::AfterFill(cairo_t*) const {}

bool LGuiGradientStops::SetStops(const LGuiColorAlpha* stopColors, const float* stopPositions,
                                 uint64_t count) {
  // Everything is checked before the first write, so a refused call leaves the earlier stops as
  // they were.
  if (!stopColors || !stopPositions || count < 1 || count > kMaxStops) return false;
  for (uint64_t i = 0; i < count; ++i) {
    colors[i] = stopColors[i];
    positions[i] = stopPositions[i];
  }
  stopCount = count;
  return true;
}
