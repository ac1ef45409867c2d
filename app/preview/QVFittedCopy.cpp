#include "app/preview/QVFittedCopy.h"

#include <cairo.h>

#include <cmath>

#include "graphics/LCairoPixels.h"

FittedPlacement FittedPlacement::Of(float x, float y, float w, float h) {
  FittedPlacement p{x, y, w, h};
  p.left = int(std::floor(x));
  p.top = int(std::floor(y));
  p.width = int(std::ceil(x + w)) - p.left;
  p.height = int(std::ceil(y + h)) - p.top;
  return p;
}

cairo_surface_t* MakeFittedCopy(cairo_surface_t* source, int sourceW, int sourceH,
                                const FittedPlacement& placement, bool fast) {
  if (!source || cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32 || sourceW <= 0 ||
      sourceH <= 0 || placement.width <= 0 || placement.height <= 0)
    return nullptr;
  // A surface of its own over the same pixels: cairo objects are not shared between threads,
  // the pixels are only read.
  cairo_surface_t* pixels = cairo_image_surface_create_for_data(
      cairo_image_surface_get_data(source), CAIRO_FORMAT_ARGB32, sourceW, sourceH,
      cairo_image_surface_get_stride(source));
  cairo_surface_t* made =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, placement.width, placement.height);
  if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pixels);
    cairo_surface_destroy(made);
    return nullptr;
  }
  cairo_t* into = cairo_create(made);
  cairo_translate(into, -placement.left, -placement.top);
  if (fast) {
    cairo_rectangle(into, placement.x, placement.y, placement.w, placement.h);
    cairo_clip(into);
    cairo_translate(into, placement.x, placement.y);
    cairo_scale(into, placement.w / sourceW, placement.h / sourceH);
    cairo_set_source_surface(into, pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(into), CAIRO_FILTER_FAST);
    cairo_pattern_set_extend(cairo_get_source(into), CAIRO_EXTEND_PAD);
    cairo_paint(into);
  } else {
    const double from[4] = {0, 0, double(sourceW), double(sourceH)};
    const double to[4] = {placement.x, placement.y, placement.w, placement.h};
    // Edge pixels stretch to the rectangle's edges instead of fading out.
    PaintSurfaceInRect(into, pixels, from, to, 1.0, true);
  }
  cairo_destroy(into);
  cairo_surface_destroy(pixels);
  cairo_surface_flush(made);
  return made;
}
