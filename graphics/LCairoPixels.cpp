/*
 * Converts pixels between the straight alpha of image buffers and the premultiplied alpha of cairo
 * surfaces, and paints finished surfaces into contexts. Both surface creators go through one
 * helper: three-byte buffers are copied directly, while other formats are first brought to
 * PixelFormatBGRA32 if needed and then premultiplied into the new surface. MergeDrawnPixels is the
 * way back after drawing on a premultiplied copy. The pixel loops run over bands of rows, and a
 * band writes only its own rows. The painting functions save and restore the context around their
 * changes.
 */
#include "graphics/LCairoPixels.h"

#include <cairo.h>

#include <cmath>

#include "base/threads/LParallelBands.h"
#include "graphics/LAffineTransform.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

namespace {

// p is the drawn premultiplied row, s the straight row updated in place. The test premultiplies s
// again instead of converting p back, because several straight colours can share one premultiplied
// value. With alpha 0 on both sides, for example, p is all zero and the colour still stored in s
// survives.
void MergeRow(const uint8_t* p, uint8_t* s, int width) {
  const LUnpremultiplyTable& unpremultiply = LUnpremultiplyTable::Get();
  for (int x = 0; x < width; ++x, p += 4, s += 4) {
    uint32_t a = s[3];
    if (p[3] == a && p[0] == PremultiplyChannel(s[0], a) && p[1] == PremultiplyChannel(s[1], a) &&
        p[2] == PremultiplyChannel(s[2], a)) {
      continue;
    }
    // The row is chosen by the drawn alpha, not the old one in s[3], since p was premultiplied
    // with the drawn alpha.
    const uint8_t* row = unpremultiply.Row(p[3]);
    s[0] = row[p[0]];
    s[1] = row[p[1]];
    s[2] = row[p[2]];
    s[3] = p[3];
  }
}

// The width is widened before the multiplication, so four bytes per pixel cannot overflow int.
// Callers rule out negative widths first, which would turn into huge unsigned values here.
int MinRows(int width) { return LParallelBands::MinRowsForBytes(uint64_t(width) * 4); }

// Three-byte pixels written straight into a new surface, opaque (no premultiplying to do).
cairo_surface_t* CreateOpaqueSurface(const LImageBuffer& buffer, cairo_format_t format) {
  const uint8_t* pixels = buffer.GetPixels();
  if (!pixels) return nullptr;
  const int width = buffer.GetWidth();
  cairo_surface_t* surface = cairo_image_surface_create(format, width, buffer.GetHeight());
  // On failure cairo returns an error surface rather than null, so the status has to be tested,
  // and the error surface is still given back to cairo.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards;
  // without the latter it may go on using stale cached contents.
  cairo_surface_flush(surface);
  uint8_t* out = cairo_image_surface_get_data(surface);
  const uint64_t outStride = static_cast<uint64_t>(cairo_image_surface_get_stride(surface));
  const uint64_t inStride = buffer.GetStride();
  LParallelBands::Run(buffer.GetHeight(), MinRows(width), 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* in = pixels + y * inStride;
      uint8_t* to = out + y * outStride;
      // The alpha byte is written for both formats: ARGB32 needs the 255, and RGB24 ignores that
      // byte.
      for (int x = 0; x < width; ++x, in += 3, to += 4) to[0] = in[0], to[1] = in[1], to[2] = in[2], to[3] = 255;
    }
  });
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

void PremultiplyRows(const uint8_t* src, uint64_t srcStride, uint8_t* dst, uint64_t dstStride,
                     int width, int height, bool ignoreAlpha) {
  if (width <= 0 || height <= 0) return;
  LParallelBands::Run(height, MinRows(width), 1, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      PremultiplyAlphaRow(src + y * srcStride, dst + y * dstStride, width, ignoreAlpha);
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

namespace {

// ARGB32 and RGB24 share their bytes: premultiplied pixels of alpha 255 read the same in both.
cairo_surface_t* CreateSurfaceIn(const LImageBuffer& buffer, bool ignoreAlpha, cairo_format_t format) {
  if (!buffer.IsValid() || buffer.GetWidth() < 1 || buffer.GetHeight() < 1) return nullptr;
  // Three-byte pixels have no alpha, so ignoreAlpha makes no difference on this path and no
  // converted copy is needed.
  if (buffer.GetPixelFormat() == PixelFormatBGR24) return CreateOpaqueSurface(buffer, format);
  const LImageBuffer* source = &buffer;
  LImageBuffer converted;
  if (buffer.GetPixelFormat() != PixelFormatBGRA32) {
    // Formats without alpha read as opaque after the conversion.
    if (!converted.Create(buffer.GetWidth(), buffer.GetHeight(), PixelFormatBGRA32) ||
        !converted.ConvertFrom(buffer)) {
      return nullptr;
    }
    // The converted buffer is local to this function. That is enough, because the pixels are
    // copied into memory owned by the surface before returning.
    source = &converted;
  }
  const uint8_t* pixels = source->GetPixels();
  if (!pixels) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(format, source->GetWidth(), source->GetHeight());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  PremultiplyRows(pixels, source->GetStride(), cairo_image_surface_get_data(surface),
                  cairo_image_surface_get_stride(surface), source->GetWidth(), source->GetHeight(),
                  ignoreAlpha);
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

cairo_surface_t* CreateSurfaceFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha) {
  return CreateSurfaceIn(buffer, ignoreAlpha, CAIRO_FORMAT_ARGB32);
}

cairo_surface_t* CreateOpaqueAwareSurface(const LImageBuffer& buffer) {
  // Passing false for ignoreAlpha loses nothing in the RGB24 case, as premultiplying with alpha
  // 255 leaves colours unchanged.
  return CreateSurfaceIn(buffer, false, buffer.IsOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
}

bool UserUnitsAreWholeDevicePixels(cairo_t* cr) {
  if (!cr) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0;
  cairo_surface_get_device_scale(cairo_get_target(cr), &scaleX, &scaleY);
  cairo_surface_get_device_offset(cairo_get_target(cr), &offsetX, &offsetY);
  // Translation in device pixels. At a device scale of 2 with no device offset, x0 = 10.5 lands on
  // pixel 21 and passes, while 10.25 lands on 20.5 and fails.
  const double pixelX = m.x0 * scaleX + offsetX, pixelY = m.y0 * scaleY + offsetY;
  // The comparisons are exact. At scale 2 the matrix must hold 0.5 to pass; an identity matrix
  // gives 2 and fails.
  return m.xy == 0 && m.yx == 0 && m.xx * scaleX == 1 && m.yy * scaleY == 1 &&
         pixelX == std::floor(pixelX) && pixelY == std::floor(pixelY);
}

void CopySurfaceAt(cairo_t* cr, cairo_surface_t* surface, int x, int y) {
  if (!cr || !surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
  cairo_save(cr);
  cairo_set_source_surface(cr, surface, x, y);
  cairo_rectangle(cr, x, y, cairo_image_surface_get_width(surface),
                  cairo_image_surface_get_height(surface));
  cairo_fill(cr);
  cairo_restore(cr);
}

void PaintSurfaceInRect(cairo_t* cr, cairo_surface_t* surface, const double source[4],
                        const double dest[4], double opacity, bool pad) {
  // Written as a negation so that a NaN opacity is rejected too.
  if (!cr || !surface || !(opacity > 0)) return;
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(source[i]) || !std::isfinite(dest[i])) return;
  }
  if (source[2] == 0 || source[3] == 0 || dest[2] == 0 || dest[3] == 0) return;
  // From the user space to the surface's pixels.
  const double sx = source[2] / dest[2], sy = source[3] / dest[3];
  // Cairo pattern matrices map user space to the pattern, hence the division by dest. Source {0,
  // 0, 64, 32} into dest {10, 20, 128, 64} gives scales of 0.5 and offsets -5 and -10, so the far
  // corner (138, 84) maps to (64, 32).
  const LAffineTransform toSource = {
      sx, 0, 0, sy, source[0] - dest[0] * sx, source[1] - dest[1] * sy};
  if (!toSource.IsUsable()) return;
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_matrix_t m;
  cairo_matrix_init(&m, toSource.a, toSource.b, toSource.c, toSource.d, toSource.tx, toSource.ty);
  cairo_pattern_set_matrix(pattern, &m);
  if (pad) cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  if (cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr);
    // The current path is not part of what cairo_save keeps, so a leftover path would otherwise be
    // added to the clip.
    cairo_new_path(cr);
    cairo_rectangle(cr, dest[0], dest[1], dest[2], dest[3]);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    if (opacity >= 1) {
      cairo_paint(cr);
    } else {
      cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
  }
  cairo_pattern_destroy(pattern);
}
