// Cairo sources for the gradient and image-pattern brushes.
#pragma once

#include "graphics/LAffineTransform.h"
#include "graphics/LCairoTypes.h"

class LGuiSolidBrush;
struct LGuiGradientStops;

// The source that paints a gradient or pattern brush under the current transformation ctm of a
// context whose base transformation is base; null when the brush paints nothing (no stops, a
// flattened radial brush, an empty tile, an unknown kind). The caller destroys it.
cairo_pattern_t* CreateBrushPattern(const LGuiSolidBrush& brush, const LAffineTransform& ctm,
                                    const LAffineTransform& base);
