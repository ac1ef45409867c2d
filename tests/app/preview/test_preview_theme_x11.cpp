// Under the desktop's GTK theme, light and dark, the preview shows either a status ("Loading", a
// failure) in the view's text colour on the view's background, or its placeholder picture when it
// has nothing to say: never the text over the picture.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/preview/PreviewPane.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using gtktheme::Near;
using wintest::Host;

constexpr int kPaneId = 4400;
constexpr int kW = 300, kH = 400;

class ThemedPreview : public wintest::ThemedWindowTest {
 protected:
  void TearDown() override {
    pane.Detach();
    ThemedWindowTest::TearDown();
  }
  PreviewPane pane{nullptr};
};

TEST_F(ThemedPreview, AStatusStandsAloneOnTheViewAndThePlaceholderOnlyWithoutOne) {
  Build(1.0);
  dialog.CreatePaintControl(kPaneId);
  dialog.MoveControl(kPaneId, 0, 0, kW, kH);
  pane.Attach(&dialog, kPaneId);
  pane.UpdateSizeFromView();
  Show();
  struct Case {
    bool dark;
    const char* path;
    int32_t status;
    bool text;  // a status is shown, else the placeholder
  } cases[] = {
      {false, "photo.jpg", PreviewPane::kLoading, true}, {true, "photo.jpg", PreviewPane::kLoading, true},
      {true, "photo.jpg", PreviewPane::kFailed, true},   {false, "", PreviewPane::kNothing, false},
      {true, "", PreviewPane::kNothing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dark ? "dark " : "light ") + c.path + " " + std::to_string(c.status));
    AKGtkThemeSetPreferDark(c.dark);
    pane.path = c.path;
    pane.status = c.status;
    const uint32_t view = gtktheme::Background({"window.background", "treeview.view"});
    const uint32_t text = gtktheme::Foreground({"window.background", "treeview.view"});
    cairo_surface_t* drawn = Host()->RenderWindow(Native());
    cairo_surface_flush(drawn);
    auto at = [drawn](int x, int y) {
      return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn) +
                                                y * cairo_image_surface_get_stride(drawn) + 4 * x) & 0xFFFFFF;
    };
    // The placeholder's square: its upper quarter lies well above a centred line of text.
    const int side = std::min(kW, kH) / 2, left = (kW - side) / 2, top = (kH - side) / 2;
    int marked = 0;
    for (int y = top; y < top + side / 4; ++y) {
      for (int x = left; x < left + side; ++x) marked += !Near(at(x, y), view, 4);
    }
    if (c.text) {
      EXPECT_EQ(marked, 0) << "the placeholder shows behind the status";
      // The status's darkest (light) or lightest (dark) pixel is the view's text colour.
      uint32_t extreme = view;
      for (int y = top; y < top + side; ++y) {
        for (int x = 0; x < kW; ++x) {
          if (((at(x, y) >> 8 & 255) < (extreme >> 8 & 255)) != c.dark) extreme = at(x, y);
        }
      }
      EXPECT_TRUE(Near(extreme, text, 40)) << std::hex << extreme << " " << text;
    } else {
      EXPECT_GT(marked, side * side / 16) << "no placeholder picture";
    }
    cairo_surface_destroy(drawn);
  }
}

}  // namespace
