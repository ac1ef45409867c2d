/*
 * Keeps an image as a list of cairo surfaces with one size in points, and paints the one with the
 * most pixels scaled into a rectangle. Surfaces enter through AddRepresentation, which takes the
 * reference that the destructor later gives back.
 */
#include "platform/appkit/AKImage.h"

#include <cairo.h>

AKImage::AKImage(cairo_surface_t* surface, AKSize size) : size_(size) {
  AddRepresentation(surface);
  if (!reps_.empty() && size_.width <= 0 && size_.height <= 0) {
    size_ = {double(cairo_image_surface_get_width(reps_[0])),
             double(cairo_image_surface_get_height(reps_[0]))};
  }
}

AKImage::~AKImage() {
  for (cairo_surface_t* s : reps_) cairo_surface_destroy(s);
}

void AKImage::AddRepresentation(cairo_surface_t* surface) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
  reps_.push_back(cairo_surface_reference(surface));
  // A surface sets the size while neither side is positive; a size given before, even with just
  // one positive side, stays as it is.
  if (size_.width <= 0 && size_.height <= 0) {
    size_ = {double(cairo_image_surface_get_width(surface)),
             double(cairo_image_surface_get_height(surface))};
  }
}

cairo_surface_t* AKImage::GetBestRepresentation() const {
  cairo_surface_t* best = nullptr;
  long bestArea = -1;
  for (cairo_surface_t* s : reps_) {
    long area = long(cairo_image_surface_get_width(s)) * cairo_image_surface_get_height(s);
    if (area > bestArea) {
      best = s;
      bestArea = area;
    }
  }
  return best;
}

AKRef<AKImage> AKImage::Copy() const {
  auto copy = AKMake<AKImage>();
  for (cairo_surface_t* s : reps_) {
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t* d = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(d);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // AddRepresentation takes its own reference to d, so the one from its creation is dropped
    // right after; otherwise the surface would never be freed.
    copy->AddRepresentation(d);
    cairo_surface_destroy(d);
  }
  copy->size_ = size_;
  return copy;
}

void AKImage::DrawInRect(cairo_t* cr, const AKRect& rect, double alpha) const {
  cairo_surface_t* s = GetBestRepresentation();
  if (!s || rect.IsEmpty()) return;
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, rect.MinX(), rect.MinY());
  // Maps surface pixels to the rectangle, each axis by itself: 64 pixels into 16 units scale by
  // 0.25, and a different aspect ratio stretches the image.
  cairo_scale(cr, rect.Width() / w, rect.Height() / h);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}
