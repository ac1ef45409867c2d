// Image buffers to and from cairo, the platform's image objects: header-only. It lives with the
// graphics library because it needs cairo, which the image library does not link.
#pragma once

#include <cairo.h>

#include "graphics/LCairoPixels.h"
#include "graphics/LGuiCocoaImage.h"
#include "image/model/LImageBuffer.h"
#include "image/support/LPlatformImage.h"

// A new premultiplied image surface with the buffer's pixels (ignoreAlpha: opaque); null for a
// buffer without pixels. The caller destroys it.
inline cairo_surface_t* CreateCGImageFromImageBuffer(const LImageBuffer* buffer, bool ignoreAlpha) {
  return buffer ? CreateSurfaceFromImageBuffer(*buffer, ignoreAlpha) : nullptr;
}

// The description of an image surface's pixels; data stays null for other surfaces and for
// formats without a description.
inline LPlatformImage DescribeCairoSurface(cairo_surface_t* surface) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    return LPlatformImage();
  }
  cairo_surface_flush(surface);  // pending drawing reaches the pixels
  return LPlatformImage::FromCairoData(
      cairo_image_surface_get_data(surface), cairo_image_surface_get_format(surface),
      cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
      cairo_image_surface_get_stride(surface));
}

inline int ConvertCGImageToBufferWithProgress(LProgressHandler* progress, LImageBuffer* out,
                                              cairo_surface_t* surface) {
  return ConvertCGImageToBufferWithProgress(progress, out, DescribeCairoSurface(surface));
}

inline bool ConvertCGImageToBuffer(LImageBuffer* out, cairo_surface_t* surface) {
  return ConvertCGImageToBuffer(out, DescribeCairoSurface(surface));
}

// Draws the buffer at (x, y) at its size; a format-0 buffer is drawn opaque.
inline void DrawImageBufferOpaque(cairo_t* cr, const LImageBuffer* buffer, int x, int y) {
  LGuiCocoaImage image;
  if (buffer && image.SetFromImageBuffer(buffer, buffer->GetPixelFormat() == PixelFormatBGRA32)) {
    image.Draw(cr, x, y);
  }
}

// Draws the buffer at (x, y) with its own alpha, at the given opacity.
inline void DrawImageBufferWithAlpha(cairo_t* cr, const LImageBuffer* buffer, int x, int y,
                                     double alpha) {
  LGuiCocoaImage image;
  if (image.SetFromImageBuffer(buffer, false)) image.DrawAlpha(cr, x, y, static_cast<float>(alpha));
}
