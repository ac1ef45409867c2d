// Cairo sources for the gradient and image-pattern brushes.
#pragma once

#include "graphics/LAffineTransform.h"
#include "graphics/LCairoTypes.h"

class LGuiSolidBrush;
struct LGuiGradientStops;

// The colour of the stops' gradient function at t: linear between neighbouring stops (the first
// pair whose upper position is not below t), the first pair's line extended below the first
// stop, the last colour beyond the last stop; components as 0...1 before clamping.
void EvaluateGradient(const LGuiGradientStops& stops, double t, double rgba[4]);

// The source that paints a gradient or pattern brush under the current transformation ctm of a
// context whose base transformation is base; null when the brush paints nothing (no stops, a
// flattened radial brush, an empty tile, an unknown kind). The caller destroys it.
cairo_pattern_t* CreateBrushPattern(const LGuiSolidBrush& brush, const LAffineTransform& ctm,
                                    const LAffineTransform& base);
