/*
 * Converts between straight-alpha pixels, four bytes each with alpha last, and the premultiplied
 * form cairo draws on. An image buffer is premultiplied into a new surface, and pixels drawn in
 * premultiplied form can be merged back into straight ones. Both directions work row by row, so
 * bands of rows can run in parallel without sharing output.
 */
#include "gui/framework/graphics/LCairoPixels.h"

#include <cairo.h>

#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "image/support/LParallelBands.h"

namespace {

void PremultiplyRow(const uint8_t* s, uint8_t* d, int width, bool ignoreAlpha) {
  for (int x = 0; x < width; ++x, s += 4, d += 4) {
    uint32_t a = ignoreAlpha ? 255 : s[3];
    if (a == 255) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    } else {
      d[0] = PremultiplyChannel(s[0], a);
      d[1] = PremultiplyChannel(s[1], a);
      d[2] = PremultiplyChannel(s[2], a);
      d[3] = static_cast<uint8_t>(a);
    }
  }
}

void MergeRow(const uint8_t* p, uint8_t* s, int width) {
  for (int x = 0; x < width; ++x, p += 4, s += 4) {
    uint32_t a = s[3];
    // Premultiplying loses precision, so a pixel that drawing left alone is skipped and keeps its
    // exact value. At alpha 0 a colour of 200 premultiplies to 0, and writing that back would lose
    // the 200.
    if (p[3] == a && p[0] == PremultiplyChannel(s[0], a) && p[1] == PremultiplyChannel(s[1], a) &&
        p[2] == PremultiplyChannel(s[2], a)) {
      continue;
    }
    a = p[3];
    s[0] = UnpremultiplyChannel(p[0], a);
    s[1] = UnpremultiplyChannel(p[1], a);
    s[2] = UnpremultiplyChannel(p[2], a);
    s[3] = static_cast<uint8_t>(a);
  }
}

// Widened before multiplying so that the byte count cannot overflow an int.
int MinRows(int width) { return LParallelBands::MinRowsForBytes(uint64_t(width) * 4); }

}  // namespace

void PremultiplyRows(const uint8_t* src, uint64_t srcStride, uint8_t* dst, uint64_t dstStride,
                     int width, int height, bool ignoreAlpha) {
  if (width <= 0 || height <= 0) return;
  LParallelBands::Run(height, MinRows(width), 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      PremultiplyRow(src + y * srcStride, dst + y * dstStride, width, ignoreAlpha);
    }
  });
}

void MergeDrawnPixels(const uint8_t* premultiplied, uint64_t premultipliedStride, uint8_t* straight,
                      uint64_t straightStride, int width, int height) {
  if (width <= 0 || height <= 0) return;
  LParallelBands::Run(height, MinRows(width), 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      MergeRow(premultiplied + y * premultipliedStride, straight + y * straightStride, width);
    }
  });
}

// The caller owns the surface and must destroy it; null means an invalid or empty buffer or a
// failed step.
cairo_surface_t* CreateSurfaceFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha) {
  if (!buffer.IsValid() || buffer.GetWidth() < 1 || buffer.GetHeight() < 1) return nullptr;
  const LImageBuffer* source = &buffer;
  // Declared outside the branch because the pixels read below may belong to it.
  LImageBuffer converted;
  if (buffer.GetPixelFormat() != PixelFormatBGRA32) {
    // Formats without alpha read as opaque after the conversion.
    if (!converted.Create(buffer.GetWidth(), buffer.GetHeight(), PixelFormatBGRA32) ||
        !converted.ConvertFrom(buffer)) {
      return nullptr;
    }
    source = &converted;
  }
  const uint8_t* pixels = source->GetPixels();
  if (!pixels) return nullptr;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, source->GetWidth(), source->GetHeight());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // On failure cairo returns an error surface rather than null, and it is released like any
    // other.
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards, or
  // it may draw from outdated contents.
  cairo_surface_flush(surface);
  PremultiplyRows(pixels, source->GetStride(), cairo_image_surface_get_data(surface),
                  cairo_image_surface_get_stride(surface), source->GetWidth(), source->GetHeight(),
                  ignoreAlpha);
  cairo_surface_mark_dirty(surface);
  return surface;
}
