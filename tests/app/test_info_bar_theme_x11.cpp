// Under the desktop's GTK theme the main window's info bar is the theme's message bar: its strip
// and its buttons take the colours a GTK info bar of the matching type and the buttons on it get
// (read from style contexts of the test's own), in light, dark and high contrast alike.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/shell/LInfoBar.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using gtktheme::Near;

class ThemedInfoBar : public wintest::ThemedWindowTest {
 protected:
  void TearDown() override {
    bar.Detach();
    ThemedWindowTest::TearDown();
  }
  // The bar along the bottom of the window, shown with a message of the type and one button.
  void ShowBar(int type) {
    bar.ShowMessage("Conversion completed successfully.", "Open Folder", 2101, nullptr, 0, nullptr, 0,
                    -1, type);
    int x = 0, y = 0, w = 480, h = 360;
    bar.Place(&x, &y, &w, &h);
    bar.UpdateSizeFromView();
    bar.UpdateLayout();
    LRunLoop::RunPending();
  }
  LInfoBar bar;
};

TEST_F(ThemedInfoBar, StripAndButtonsTakeTheThemesInfoBarColours) {
  Build(1.0);
  bar.Create(&dialog);
  Show();
  struct Case {
    const char* theme;
    bool dark;
    int type;
    const char* node;  // the GTK info bar of the same message type
  } cases[] = {
      {"Adwaita", false, 0, "infobar.info"},      {"Adwaita", true, 0, "infobar.info"},
      {"Adwaita", true, 2, "infobar.error"},      {"HighContrast", false, 0, "infobar.info"},
      {"HighContrast", false, 1, "infobar.info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + (c.dark ? " dark" : "") + " type " + std::to_string(c.type));
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", c.theme, nullptr);
    AKGtkThemeSetPreferDark(c.dark);
    // The painter reads a new theme once GTK has loaded it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ShowBar(c.type);
    const int top = 360 - bar.height;
    const uint32_t strip = gtktheme::Background({"window.background", c.node, "revealer", "box"});
    // Left of the message, halfway down.
    EXPECT_TRUE(Near(PixelAt(4, top + bar.height / 2), strip, 2))
        << std::hex << PixelAt(4, top + bar.height / 2) << " " << strip;
    const LRectangle& b = bar.buttons[0].rect;
    const int w = b.right - b.left, h = b.bottom - b.top;
    ASSERT_GT(h, 20) << "the theme's button keeps its height";
    // The face beside the caption, a quarter across: what GTK draws for a button on its bar.
    const uint32_t face = gtktheme::DrawnPixel({"window.background", c.node, "revealer", "box", "box", "button.text-button"},
                                               GTK_STATE_FLAG_NORMAL, w, h, 3, h / 2, strip);
    EXPECT_TRUE(Near(PixelAt(b.left + 3, top + b.top + h / 2), face, 3))
        << std::hex << PixelAt(b.left + 3, top + b.top + h / 2) << " " << face;
  }
}

}  // namespace
