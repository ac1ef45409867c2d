/*
 * Holds one counted reference to a cairo surface and draws it through PaintSurfaceInRect. Copies
 * share the surface instead of duplicating pixels, so drawing into the surface of one image shows
 * in its copies. Replacing or freeing the image drops only its own reference.
 */
#include "graphics/LGuiCocoaImage.h"

#include <cairo.h>

#include "graphics/LCairoPixels.h"

LGuiCocoaImage::LGuiCocoaImage(const LGuiCocoaImage& other) { SetSurface(other.surface_); }

LGuiCocoaImage& LGuiCocoaImage::operator=(const LGuiCocoaImage& other) {
  if (this != &other) SetSurface(other.surface_);
  return *this;
}

LGuiCocoaImage::~LGuiCocoaImage() { Free(); }

void LGuiCocoaImage::SetSurface(cairo_surface_t* surface) {
  // Referenced before Free, because the argument may be the surface already held, and Free could
  // drop its last reference.
  if (surface) cairo_surface_reference(surface);
  Free();
  surface_ = surface;
}

bool LGuiCocoaImage::SetFromImageBuffer(const LImageBuffer* buffer, bool ignoreAlpha) {
  Free();
  if (!buffer) return false;
  // The new surface arrives with one reference, which this object takes over without adding
  // another.
  surface_ = CreateSurfaceFromImageBuffer(*buffer, ignoreAlpha);
  return surface_ != nullptr;
}

bool LGuiCocoaImage::GetSize(int* width, int* height) const {
  int w = 0, h = 0;
  if (surface_) {
    w = cairo_image_surface_get_width(surface_);
    h = cairo_image_surface_get_height(surface_);
  }
  if (width) *width = w;
  if (height) *height = h;
  return surface_ != nullptr;
}

void LGuiCocoaImage::Free() {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
}

void LGuiCocoaImage::DrawStretchedAlpha(cairo_t* cr, int x, int y, int w, int h,
                                        double alpha) const {
  int iw = 0, ih = 0;
  if (!cr || !GetSize(&iw, &ih) || iw < 1 || ih < 1) return;
  const double source[4] = {0, 0, double(iw), double(ih)};
  // Only negative sizes mean the natural size. A zero is passed on, and PaintSurfaceInRect then
  // paints nothing.
  const double dest[4] = {double(x), double(y), double(w < 0 ? iw : w), double(h < 0 ? ih : h)};
  PaintSurfaceInRect(cr, surface_, source, dest, alpha, true);
}

void LGuiCocoaImage::DrawPart(cairo_t* cr, const int dest[4], const int source[4]) const {
  if (!cr || !surface_ || dest[2] <= 0 || dest[3] <= 0 || source[2] <= 0 || source[3] <= 0) {
    return;
  }
  const double from[4] = {double(source[0]), double(source[1]), double(source[2]),
                          double(source[3])};
  const double to[4] = {double(dest[0]), double(dest[1]), double(dest[2]), double(dest[3])};
  PaintSurfaceInRect(cr, surface_, from, to, 1.0, false);
}

void LGuiIcon::SetImage(const LGuiCocoaImage& source) {
  image = source;
  int w = 0;
  image.GetSize(&w, nullptr);
  size = w;
}

bool LGuiIcon::GetSize(int* width, int* height) const {
  bool ok = !image.IsEmpty() && size > 0;
  if (width) *width = ok ? size : 0;
  // Icons are reported as square: a 32 x 16 image gives 32 x 32.
  if (height) *height = ok ? size : 0;
  return ok;
}
