// Pixel probes of the painted-control scenes: colours and ink in rendered windows, the scene
// written as a PNG (kept under $QV_SCENE_DIR when set) and a probe read back by ImageMagick.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"

namespace probes {

inline uint32_t Rgb(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) {
    ADD_FAILURE() << "probe outside the image at " << x << "," << y;
    return 0;
  }
  uint32_t p;
  memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return p & 0xFFFFFF;
}

inline int Grey(uint32_t rgb) { return int((rgb >> 8) & 0xFF); }

// The largest green channel in a rectangle (clipped to the image): where light ink was drawn.
inline int MaxGrey(cairo_surface_t* s, int x, int y, int w, int h) {
  const int iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
  int best = -1;
  for (int j = std::max(0, y); j < std::min(ih, y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(iw, x + w); ++i) best = std::max(best, Grey(Rgb(s, i, j)));
  }
  return best;
}

// The count of pixels in a rectangle whose colour differs from the colour.
inline int InkCount(cairo_surface_t* s, int x, int y, int w, int h, uint32_t background) {
  const int iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
  int n = 0;
  for (int j = std::max(0, y); j < std::min(ih, y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(iw, x + w); ++i) n += Rgb(s, i, j) != background;
  }
  return n;
}

// Writes the scene as "<name>_<scale>x.png" and checks one pixel of it through ImageMagick's
// reading of the file; the path written.
inline std::string SavePng(cairo_surface_t* s, const std::string& name, double scale, int probeX,
                           int probeY) {
  static qvtest::TempDir fallback;
  const char* dir = std::getenv("QV_SCENE_DIR");
  const std::string folder = dir && *dir ? dir : fallback.path();
  const std::string path = folder + "/" + name + "_" + std::to_string(int(scale)) + "x.png";
  EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  const std::string convert = qvtest::FindTool("convert");
  if (!convert.empty()) {
    char geometry[64];
    snprintf(geometry, sizeof geometry, "%%[fx:int(255*p{%d,%d}.g)]", probeX, probeY);
    auto result = qvtest::RunTool({convert, path, "-format", geometry, "info:"});
    EXPECT_EQ(std::atoi(result.output.c_str()), Grey(Rgb(s, probeX, probeY))) << path;
  }
  return path;
}

}  // namespace probes
