/*
 * Paints a palette's leading colours into a plain pixel vector, then copies that vector into a
 * cairo surface to make an image. An empty vector from the first step ends the second with an
 * empty reference.
 */
#include "app/effects_dialog/QVPaletteSamples.h"

#include <algorithm>
#include <cstring>

#include <cairo.h>

#include "effects/SharedPixelRoutines.h"

std::vector<uint32_t> PaletteSamplePixels(int palette, int width, int height) {
  int64_t count = 0;
  const LRGBColor* colours = GetCartoonPalette(palette, &count);
  if (!colours || count <= 0 || width <= 0 || height <= 0) return {};
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
  const int n = int(std::min<int64_t>(count, 5));
  // The last colour takes the division's remainder: width 52 with 5 colours gives d = 10, and the
  // last strip spans 40 to 52. With width 3, d is 0, so only the last colour is filled.
  const int d = width / n;
  for (int i = 0; i < n; ++i) {
    const LRGBColor& c = colours[i];
    const uint32_t rgb = uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
    const int left = i * d, right = i == n - 1 ? width : left + d;
    for (int y = 0; y < height; ++y) {
      std::fill(pixels.begin() + y * width + left, pixels.begin() + y * width + right, rgb);
      // A black line at the right edge of every colour but the last.
      if (i < n - 1 && right - 1 >= 0) pixels[size_t(y) * width + size_t(right - 1)] = 0;
    }
  }
  // The frame goes on last, over the colours; a height or width of 1 or 2 therefore leaves only
  // black.
  for (int x = 0; x < width; ++x) pixels[size_t(x)] = pixels[size_t(height - 1) * width + size_t(x)] = 0;
  for (int y = 0; y < height; ++y) pixels[size_t(y) * width] = pixels[size_t(y) * width + size_t(width - 1)] = 0;
  return pixels;
}

AKRef<AKImage> MakePaletteSampleImage(int palette, int width, int height, double scale) {
  const std::vector<uint32_t> pixels = PaletteSamplePixels(palette, width, height);
  if (pixels.empty()) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Cairo may pad its rows, so each one is found by stride, not by width.
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | pixels[size_t(y) * width + size_t(x)];
  }
  cairo_surface_mark_dirty(surface);
  // Scales below 1 count as 1: 100 pixels show as 50 points at 2, but as 100 at 0.5.
  const double s = std::max(1.0, scale);
  auto image = AKMake<AKImage>(surface, AKSize{width / s, height / s});
  cairo_surface_destroy(surface);
  return image;
}
