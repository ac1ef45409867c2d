// A list's column header of the desktop's theme, drawn by painted controls that head a column or
// a pane (panel stack titles, the preview's caption).
#pragma once

#include "graphics/LGeometry.h"
#include "graphics/LFontDescription.h"

class LPaintContext;

// The header across the box (device pixels of a control painted at that scale) with the title in
// the header's colour and weight: centred, or left-aligned after an inset and cut with an
// ellipsis. The font, when given, sets the title's face and size. False without a theme, having
// drawn nothing.
bool DrawThemedColumnHeader(LPaintContext* context, const LRectangle& box, double scale, const char* title,
                            const LFontDescription* font, bool centred);
