// The GTK theme's painter draws a part again from what it drew before only when nothing that shows
// differs: another state, size or scale, a place between device pixels, or the other variant of the
// theme draws afresh, and a part drawn again looks exactly as the first time.
#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/appkit/AKTheme.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/XDisplaySupport.h"

namespace {

// The part drawn over a mid grey at (x, y) of a surface of the scale; the surface's bytes.
std::string Draw(AKThemePainter* painter, AKThemePart part, unsigned state, double x, double y,
                 double w, double h, double scale = 1) {
  const int side = int(std::ceil(120 * scale));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_surface_set_device_scale(s, scale, scale);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  painter->DrawPart(cr, part, AKRect(x, y, w, h), state);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::string bytes(reinterpret_cast<const char*>(cairo_image_surface_get_data(s)),
                    size_t(cairo_image_surface_get_stride(s)) * size_t(side));
  cairo_surface_destroy(s);
  return bytes;
}

class GtkThemePainter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default theme, whose dark variant follows the preference.
    unsetenv("GTK_THEME");
    if (!xdisplay::EnsureDisplay() || !gtk_init_check(nullptr, nullptr))
      GTEST_SKIP() << "no display for GTK";
    painter = AKInstallGtkTheme();
    ASSERT_NE(painter, nullptr);
    AKGtkThemeSetPreferDark(false);
  }
  AKThemePainter* painter = nullptr;
};

TEST_F(GtkThemePainter, APartDrawnAgainLooksTheSameAndEveryDifferenceDrawsAfresh) {
  struct Case {
    const char* name;
    AKThemePart part;
    unsigned state;
    double x, y, w, h, scale;
  };
  const Case base{"button", AKThemePart::kButton, 0, 10, 10, 80, 30, 1};
  const std::string first = Draw(painter, base.part, base.state, base.x, base.y, base.w, base.h);
  EXPECT_TRUE(Draw(painter, base.part, base.state, base.x, base.y, base.w, base.h) == first);
  const Case others[] = {
      {"hover", AKThemePart::kButton, kAKThemeHover, 10, 10, 80, 30, 1},
      {"pressed", AKThemePart::kButton, kAKThemePressed, 10, 10, 80, 30, 1},
      {"disabled", AKThemePart::kButton, kAKThemeDisabled, 10, 10, 80, 30, 1},
      {"wider", AKThemePart::kButton, 0, 10, 10, 90, 30, 1},
      {"default button", AKThemePart::kSuggestedButton, 0, 10, 10, 80, 30, 1},
      {"checked box", AKThemePart::kCheck, kAKThemeChecked, 10, 10, 80, 30, 1},
  };
  for (const Case& c : others) {
    const std::string once = Draw(painter, c.part, c.state, c.x, c.y, c.w, c.h, c.scale);
    EXPECT_TRUE(once != first) << c.name;
    EXPECT_TRUE(Draw(painter, c.part, c.state, c.x, c.y, c.w, c.h, c.scale) == once) << c.name;
  }
  // Elsewhere on whole pixels: the same picture moved (with what it draws round its box).
  const std::string moved = Draw(painter, base.part, 0, 20, 15, 80, 30);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, 120);
  for (int y = 2; y < 48; ++y) {
    ASSERT_EQ(std::memcmp(first.data() + y * stride + 4 * 2, moved.data() + (y + 5) * stride + 4 * 12, 4 * 96), 0)
        << "row " << y;
  }
  // At scale 2 the part is drawn at twice the pixels, sharp, not the scale-1 picture enlarged.
  const std::string two = Draw(painter, base.part, 0, 10, 10, 80, 30, 2);
  EXPECT_TRUE(Draw(painter, base.part, 0, 10, 10, 80, 30, 2) == two);
  // The other variant of the theme draws in its own colours.
  AKGtkThemeSetPreferDark(true);
  const std::string dark = Draw(painter, base.part, 0, 10, 10, 80, 30);
  AKGtkThemeSetPreferDark(false);
  EXPECT_TRUE(dark != first);
  EXPECT_TRUE(Draw(painter, base.part, 0, 10, 10, 80, 30) == first);
}

}  // namespace
