// Under the desktop's GTK theme a dialog's button row reads like a GTK dialog's action area: the
// faces of Cancel and OK stand at least GTK's 6 pixels apart and never overlap, alike in windows
// of the light and the dark look, at scale 1 and 2. A dialog attached to its parent is outlined as
// GTK outlines its dialogs, in the colour of a window decoration's border; a window of its own is
// not.
#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using gtktheme::Near;

class ThemedDialogMetrics : public wintest::ThemedWindowTest {
 protected:
  struct Rect {
    int x, y, w, h;
  };
  Rect ControlRect(int id) {
    Rect r{};
    dialog.GetControlRect(id, &r.x, &r.y, &r.w, &r.h);
    return r;
  }
  // The colour (0xRRGGBB) of the drawn window at a device pixel.
  static uint32_t Pixel(cairo_surface_t* s, int x, int y) {
    uint32_t p;
    std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return p & 0xFFFFFF;
  }
  // The run of window background (device pixels) around x on row y of the drawn window, bounded
  // by the first drawn pixel on either side: 0 where x itself is drawn on.
  int BackgroundRunAround(int x, int y) {
    cairo_surface_t* s = wintest::Host()->RenderWindow(Native());
    cairo_surface_flush(s);
    const int width = cairo_image_surface_get_width(s);
    auto pixel = [&](int px, int py) { return Pixel(s, px, py); };
    // The window's ground, in its top-left corner where nothing is placed.
    const uint32_t ground = pixel(2, 2);
    int run = 0;
    if (Near(pixel(x, y), ground, 2)) {
      int left = x, right = x;
      while (left > 0 && Near(pixel(left - 1, y), ground, 2)) --left;
      while (right + 1 < width && Near(pixel(right + 1, y), ground, 2)) ++right;
      run = right - left + 1;
    }
    cairo_surface_destroy(s);
    return run;
  }
};

TEST_F(ThemedDialogMetrics, CancelAndOkStandApartInEveryLookAndScale) {
  struct Case {
    double scale;
    bool darkTheme, darkWindow;
  };
  const Case cases[] = {
      {1, false, false}, {1, true, false}, {1, false, true}, {1, true, true},
      {2, false, false}, {2, true, true},
  };
  int gapInLightWindow[2] = {-1, -1};  // by theme, at scale 1
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.darkTheme ? " dark theme" : " light theme")
                                    << (c.darkWindow ? ", dark window" : ", light window"));
    Build(c.scale, c.darkWindow);
    AKGtkThemeSetPreferDark(c.darkTheme);
    dialog.CreateOKCancelHelpButtonsWithText("OK");
    int W = 0, H = 0;
    dialog.GetClientSize(&W, &H);
    dialog.LayoutStandardButtons(0, 0, W, H);
    Show();
    const Rect ok = ControlRect(kCommandOK), cancel = ControlRect(kCommandCancel);
    EXPECT_LE(cancel.x + cancel.w, ok.x) << "the buttons' frames overlap";
    EXPECT_EQ(cancel.y, ok.y);
    EXPECT_EQ(cancel.h, ok.h);
    const int gap = BackgroundRunAround((cancel.x + cancel.w + ok.x) / 2, ok.y + ok.h / 2);
    EXPECT_GE(gap, int(6 * c.scale)) << "Cancel's face right edge at most " << gap << " px from OK's";
    // The same metrics whichever look the window has.
    if (c.scale == 1 && !c.darkWindow) gapInLightWindow[c.darkTheme] = gap;
    if (c.scale == 1 && c.darkWindow) {
      EXPECT_EQ(gap, gapInLightWindow[c.darkTheme]);
    }
    dialog.Destroy();
  }
}

// The border colour GTK gives a dialog's window decoration where it draws the frame itself.
uint32_t DecorationBorder() {
  GtkStyleContext* context = gtktheme::NodeContext({"window.background.csd.solid-csd.dialog", "decoration"});
  GdkRGBA* c = nullptr;
  gtk_style_context_get(context, GTK_STATE_FLAG_NORMAL, "border-top-color", &c, nullptr);
  const uint32_t p = gtktheme::Pack(*c);
  gdk_rgba_free(c);
  g_object_unref(context);
  return p;
}

TEST_F(ThemedDialogMetrics, AnAttachedDialogIsOutlinedInTheDecorationsBorderColour) {
  for (double scale : {1.0, 2.0}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << (dark ? " dark" : " light"));
      Build(scale, dark);
      AKGtkThemeSetPreferDark(dark);
      Show();
      const uint32_t border = DecorationBorder();
      const uint32_t ground = gtktheme::Background({"window.background"});
      ASSERT_FALSE(Near(border, ground, 8)) << "the theme's border does not stand out";
      wintest::RecordingDialog child;
      ASSERT_TRUE(child.CreateDialogWindow(int(200 * scale), int(120 * scale), dialog.view));
      Native()->AddChildWindow(child.nsWindow.Get(), kAKWindowAbove);
      child.ShowWindow(true);
      LRunLoop::RunPending();
      cairo_surface_t* s = wintest::Host()->RenderWindow(child.nsWindow.Get());
      cairo_surface_flush(s);
      const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
      // One device pixel on every edge, the ground just inside it.
      for (auto [x, y] : {std::pair{0, h / 2}, std::pair{w - 1, h / 2}, std::pair{w / 2, 0}, std::pair{w / 2, h - 1}})
        EXPECT_TRUE(Near(Pixel(s, x, y), border, 3)) << x << "," << y << " " << std::hex << Pixel(s, x, y);
      EXPECT_TRUE(Near(Pixel(s, 1, h / 2), ground, 3)) << std::hex << Pixel(s, 1, h / 2);
      cairo_surface_destroy(s);
      // The parent, a window of its own, has no outline.
      s = wintest::Host()->RenderWindow(Native());
      cairo_surface_flush(s);
      EXPECT_TRUE(Near(Pixel(s, 0, cairo_image_surface_get_height(s) / 2), ground, 3));
      cairo_surface_destroy(s);
      child.Destroy();
      dialog.Destroy();
    }
  }
}

}  // namespace
