// The headless host renders a window of painted controls: pixel probes at scale 1 and 2, golden
// images with a tolerance (fonts pinned by the tests' fontconfig file), and a comparison by
// ImageMagick where it is installed.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/gui/PaintTestUtil.h"
#include "tests/gui/framework/WindowScene.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using wintest::Host;

uint32_t Pixel(cairo_surface_t* s, int x, int y) {
  uint32_t p;
  memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return p;
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

// The share of pixels whose channels all lie within tolerance, and the largest difference.
double MatchingShare(cairo_surface_t* a, cairo_surface_t* b, int tolerance, int* worst) {
  int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return 0;
  int64_t same = 0;
  *worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t p = Pixel(a, x, y), q = Pixel(b, x, y);
      int d = 0;
      for (int shift : {0, 8, 16, 24}) d = std::max(d, std::abs(Channel(p, shift) - Channel(q, shift)));
      *worst = std::max(*worst, d);
      if (d <= tolerance) ++same;
    }
  }
  return double(same) / (double(w) * h);
}

class WindowRender : public wintest::WindowTest {
 protected:
  std::string Golden(const char* name) {
    return qvtest::SourceDir() + "/tests/gui/framework/golden/" + name;
  }
};

TEST_F(WindowRender, PaintedControlsAtScaleOneAndTwo) {
  for (int scale : {1, 2}) {
    UseScreen(scale);
    windowscene::SceneWindow scene;
    ASSERT_TRUE(scene.Build(480 * scale, 240 * scale, 4, 4));
    scene.ShowWindow(true);
    scene.controls[4]->pressed = true;  // a pressed button (index 4 is a push button)
    cairo_surface_t* s = Host()->RenderWindow(scene.nsWindow.Get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(s), 480 * scale);
    EXPECT_EQ(cairo_image_surface_get_height(s), 240 * scale);
    // The dark window background in the margin, and the pressed button's blue.
    EXPECT_EQ(Pixel(s, 2 * scale, 2 * scale) & 0xFFFFFF, 0x4B4B4Bu);
    int x = 0, y = 0, w = 0, h = 0;
    scene.GetControlRect(1004, &x, &y, &w, &h);
    uint32_t pressed = Pixel(s, x + 3 * scale, y + 3 * scale);
    EXPECT_GT(Channel(pressed, 0), 150) << std::hex << pressed;
    EXPECT_LT(Channel(pressed, 16), 80) << std::hex << pressed;
    // Every control sees its size in pixels.
    EXPECT_EQ(scene.controls[0]->width, w);
    const std::string name = "painted_controls_" + std::to_string(scale) + "x.png";
    const std::string golden = Golden(name.c_str());
    if (const char* update = getenv("QV_UPDATE_GOLDEN"); update && *update == '1') {
      ASSERT_EQ(cairo_surface_write_to_png(s, golden.c_str()), CAIRO_STATUS_SUCCESS);
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << golden;
    int worst = 0;
    // Text edges may move by a little between font engine versions; shapes must not.
    EXPECT_GT(MatchingShare(s, expected, 24, &worst), 0.995) << name << " worst " << worst;
    cairo_surface_destroy(expected);
    // The same comparison by an independent tool.
    std::string compare = qvtest::FindTool("compare");
    if (!compare.empty()) {
      qvtest::TempDir dir;
      std::string rendered = dir.file("rendered.png");
      cairo_surface_write_to_png(s, rendered.c_str());
      auto result = qvtest::RunTool({compare, "-metric", "AE", "-fuzz", "10%", rendered, golden,
                                     dir.file("diff.png")});
      long differing = std::strtol(result.errorOutput.c_str(), nullptr, 10);
      EXPECT_LT(differing, 480L * 240 * scale * scale / 200) << result.errorOutput;
    }
    cairo_surface_destroy(s);
    scene.Destroy();
  }
}

TEST_F(WindowRender, DisabledControlsPaintAtHalfOpacityAndCornersClip) {
  windowscene::SceneWindow scene;
  ASSERT_TRUE(scene.Build(200, 100, 1, 1));
  scene.ShowWindow(true);
  windowscene::SceneControl& c = *scene.controls[0];
  int x, y, w, h;
  scene.GetControlRect(1000, &x, &y, &w, &h);
  cairo_surface_t* before = Host()->RenderWindow(scene.nsWindow.Get());
  scene.EnableControl(1000, false);
  EXPECT_FALSE(c.IsEnabled());
  cairo_surface_t* dim = Host()->RenderWindow(scene.nsWindow.Get());
  // Half of the button's grey over the window's 75: between the two.
  int full = Channel(Pixel(before, x + w / 2, y + 2), 0);
  int half = Channel(Pixel(dim, x + w / 2, y + 2), 0);
  EXPECT_NEAR(half, (full + 75) / 2, 2);
  scene.EnableControl(1000, true);
  c.cornerRadius = 4;
  cairo_surface_t* rounded = Host()->RenderWindow(scene.nsWindow.Get());
  // The corner pixel shows the window, the inside the control.
  EXPECT_EQ(Pixel(rounded, x, y) & 0xFFFFFF, 0x4B4B4Bu);
  EXPECT_EQ(Pixel(rounded, x + w / 2, y + h / 2), Pixel(before, x + w / 2, y + h / 2));
  for (cairo_surface_t* s : {before, dim, rounded}) cairo_surface_destroy(s);
  scene.Destroy();
}

}  // namespace
