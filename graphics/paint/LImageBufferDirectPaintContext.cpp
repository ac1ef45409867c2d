/*
 * Accepts a target only when it is already BGRA32, passing null to the base otherwise, and starts
 * the context with square line caps.
 */
#include "graphics/paint/LImageBufferDirectPaintContext.h"

#include <cairo.h>

#include "image/model/PixelFormats.h"

LImageBufferDirectPaintContext::LImageBufferDirectPaintContext(LImageBuffer* target)
    : LImageBufferPaintContext(target && target->GetPixelFormat() == PixelFormatBGRA32 ? target
                                                                                       : nullptr) {
  if (paintContext.context) cairo_set_line_cap(paintContext.context, CAIRO_LINE_CAP_SQUARE);
}
