/*
 * Runs a cairo context over an image: the constructor premultiplies the target's pixels into a
 * surface, and Flush merges the drawing back. Targets that are not BGRA32 go through working_,
 * whose validity later tells Flush which way back to take. The destructor flushes first and then
 * tears down the context before its surface.
 */
#include "graphics/paint/LImageBufferPaintContext.h"

#include <cairo.h>

#include "graphics/LCairoPixels.h"
#include "image/model/PixelFormats.h"

LImageBufferPaintContext::LImageBufferPaintContext(LImageBuffer* target) : target_(target) {
  // surface_ is set only once everything has succeeded, so each early return leaves IsReady false
  // and Flush without effect.
  if (!target || !target->IsValid() || target->GetWidth() < 1 || target->GetHeight() < 1) return;
  int w = target->GetWidth(), h = target->GetHeight();
  const LImageBuffer* straight = target;
  if (target->GetPixelFormat() != PixelFormatBGRA32) {
    if (!working_.Create(w, h, PixelFormatBGRA32) || !working_.ConvertFrom(*target)) {
      working_.Clear();
      return;
    }
    straight = &working_;
  }
  const uint8_t* pixels = straight->GetPixels();
  if (!pixels) {
    working_.Clear();
    return;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    working_.Clear();
    return;
  }
  // cairo wants a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may go on with stale contents.
  cairo_surface_flush(surface);
  PremultiplyRows(pixels, straight->GetStride(), cairo_image_surface_get_data(surface),
                  cairo_image_surface_get_stride(surface), w, h, false);
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    working_.Clear();
    return;
  }
  surface_ = surface;
  // cairo's image space is already top-down: the base transformation is the identity.
  paintContext.AttachContext(cr);
  paintContext.paintRect = {0, 0, double(w), double(h)};
}

LImageBufferPaintContext::~LImageBufferPaintContext() {
  if (target_ && target_->IsValid()) Flush();
  cairo_t* cr = paintContext.context;
  // Clip levels still open are closed before the context goes.
  paintContext.ResetClip();
  // paintContext is destroyed after this body and would call cairo_restore for saved states still
  // open; the null pointer keeps it off the destroyed context.
  paintContext.context = nullptr;
  if (cr) cairo_destroy(cr);
  if (surface_) cairo_surface_destroy(surface_);
  working_.Clear();
}

void LImageBufferPaintContext::MergeDrawing(LImageBuffer* straight) {
  cairo_surface_flush(surface_);
  MergeDrawnPixels(cairo_image_surface_get_data(surface_), cairo_image_surface_get_stride(surface_),
                   straight->GetWritablePixels(), straight->GetStride(), straight->GetWidth(),
                   straight->GetHeight());
}

bool LImageBufferPaintContext::Flush() {
  // A target resized since drawing began no longer fits the surface and is left as it is.
  if (!surface_ || !target_ || !target_->IsValid() ||
      target_->GetWidth() != cairo_image_surface_get_width(surface_) ||
      target_->GetHeight() != cairo_image_surface_get_height(surface_)) {
    return false;
  }
  // working_ also carries the result when the target has become BGRA32 since; then a plain copy
  // replaces the conversion.
  if (working_.IsValid()) {
    MergeDrawing(&working_);
    if (target_->GetPixelFormat() == PixelFormatBGRA32) return target_->CopyPixelsFrom(working_);
    return target_->ConvertFrom(working_);
  }
  if (target_->GetPixelFormat() == PixelFormatBGRA32) {
    if (!target_->GetWritablePixels()) return false;
    MergeDrawing(target_);
    return true;
  }
  // The target took another pixel format since drawing began.
  LImageBuffer straight;
  if (!straight.Create(target_->GetWidth(), target_->GetHeight(), PixelFormatBGRA32) ||
      !straight.ConvertFrom(*target_)) {
    return false;
  }
  MergeDrawing(&straight);
  return target_->ConvertFrom(straight);
}
