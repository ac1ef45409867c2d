// Under the desktop's GTK theme the main window's info bar is the theme's message bar: its strip
// and its buttons take the colours a GTK info bar of the matching type and the buttons on it get
// (read from style contexts of the test's own), in light, dark and high contrast alike. Its close
// mark is the theme's close button (a flat button with the close icon) in each state, a key stop
// of its own, and named for assistive tools.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/shell/LInfoBar.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using gtktheme::Near;

// A theme, its variant and a message type, with the GTK info bar of the same type.
struct BarCase {
  const char* theme;
  bool dark;
  int type;
  const char* node;
};
constexpr BarCase kBars[] = {
    {"Adwaita", false, 0, "infobar.info"},      {"Adwaita", true, 0, "infobar.info"},
    {"Adwaita", true, 2, "infobar.error"},      {"HighContrast", false, 0, "infobar.info"},
    {"HighContrast", false, 1, "infobar.info"},
};

class ThemedInfoBar : public wintest::ThemedWindowTest {
 protected:
  // The theme in force (read by the painter once GTK has loaded it), and the bar shown in it.
  void ShowIn(const BarCase& c) {
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", c.theme, nullptr);
    AKGtkThemeSetPreferDark(c.dark);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ShowBar(c.type);
  }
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
  for (const BarCase& c : kBars) {
    SCOPED_TRACE(std::string(c.theme) + (c.dark ? " dark" : "") + " type " + std::to_string(c.type));
    ShowIn(c);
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

// What GTK draws for its info bar's close button of that size and state: the pixel at (x, y).
uint32_t GtkClose(const char* bar, GtkStateFlags state, int w, int h, int x, int y, uint32_t strip) {
  return gtktheme::DrawnPixel({"window.background", bar, "revealer", "box", "button.flat.close"}, state, w, h, x, y,
                              strip);
}

TEST_F(ThemedInfoBar, CloseMarkIsTheThemesCloseButtonInEachState) {
  Build(1.0);
  bar.Create(&dialog);
  Show();
  bool statesDiffer = false;
  for (const BarCase& c : kBars) {
    SCOPED_TRACE(std::string(c.theme) + (c.dark ? " dark" : "") + " type " + std::to_string(c.type));
    ShowIn(c);
    const int top = 360 - bar.height;
    const LRectangle r = bar.closeRect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // GTK's button round its 16-pixel icon: the larger of its minimum and the icon, with its
    // padding and border; as high as the bar leaves room for.
    int gtkW = 0, gtkH = 0, minW = 0, minH = 0;
    gtktheme::DrawnMinimumSize({"window.background", c.node, "revealer", "box", "button.flat.close"}, &gtkW, &gtkH);
    GtkStyleContext* button = gtktheme::NodeContext({"window.background", c.node, "revealer", "box", "button.flat.close"});
    gtk_style_context_get(button, GTK_STATE_FLAG_NORMAL, "min-width", &minW, "min-height", &minH, nullptr);
    g_object_unref(button);
    EXPECT_EQ(w, gtkW + std::max(0, 16 - minW));
    EXPECT_EQ(h, std::min(gtkH + std::max(0, 16 - minH), bar.height - 6));
    const uint32_t strip = gtktheme::Background({"window.background", c.node, "revealer", "box"});
    const uint32_t icon = gtktheme::Foreground({"window.background", c.node, "revealer", "box", "button.flat.close", "image"});
    struct State {
      int hover, pressed;
      GtkStateFlags flags;
    } states[] = {{-1, -1, GTK_STATE_FLAG_NORMAL},
                  {bar.closeCommand, -1, GTK_STATE_FLAG_PRELIGHT},
                  {bar.closeCommand, bar.closeCommand, GTK_STATE_FLAG_ACTIVE}};
    for (const State& st : states) {
      SCOPED_TRACE(st.flags);
      bar.hover = st.hover;
      bar.pressed = st.pressed;
      // The face beside the icon, and the crossing of the icon's two strokes at its middle.
      const uint32_t face = GtkClose(c.node, st.flags, w, h, 4, h / 2, strip);
      statesDiffer |= face != GtkClose(c.node, GTK_STATE_FLAG_NORMAL, w, h, 4, h / 2, strip);
      EXPECT_TRUE(Near(PixelAt(r.left + 4, top + r.top + h / 2), face, 3))
          << std::hex << PixelAt(r.left + 4, top + r.top + h / 2) << " " << face;
      const uint32_t middle = PixelAt(r.left + w / 2, top + r.top + h / 2);
      EXPECT_TRUE(Near(middle, icon, 40)) << std::hex << middle << " " << icon;
    }
    bar.hover = bar.pressed = -1;
  }
  EXPECT_TRUE(statesDiffer) << "the themes draw hover and pressed as normal: the states go untested";
}

TEST_F(ThemedInfoBar, CloseButtonIsAKeyStopNamedForAssistiveTools) {
  Build(1.0);
  bar.Create(&dialog);
  Show();
  ShowBar(0);
  ASSERT_EQ(bar.GetAccessiblePartCount(), 2);
  AKAccessibleInfo whole;
  ASSERT_TRUE(bar.DescribeAccessibleControl(&whole));
  EXPECT_EQ(whole.role, AKAccessibleRole::kInfoBar);
  EXPECT_EQ(whole.name, "Conversion completed successfully.");
  struct Part {
    const char* name;
    LRectangle rect;
  } parts[] = {{"Open Folder", bar.buttons[0].rect}, {"Close", bar.closeRect}};
  bar.EnterKeyStops(1);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(parts[i].name);
    AKAccessibleInfo info;
    LRectangle pixels{};
    ASSERT_TRUE(bar.DescribeAccessiblePart(i, &info, &pixels));
    EXPECT_EQ(info.role, AKAccessibleRole::kPushButton);
    EXPECT_EQ(info.name, parts[i].name);
    // The focus ring goes round the button that the tools are told of.
    LRectangle ring{};
    ASSERT_TRUE(bar.GetFocusRect(&ring));
    EXPECT_EQ(ring.left, parts[i].rect.left);
    EXPECT_EQ(ring.right, parts[i].rect.right);
    EXPECT_EQ(pixels.left, ring.left);
    EXPECT_EQ(pixels.bottom, ring.bottom);
    if (i == 0) {
      EXPECT_TRUE(bar.MoveKeyStop(1));
    }
  }
  EXPECT_FALSE(bar.MoveKeyStop(1));
  EXPECT_FALSE(bar.DescribeAccessiblePart(2, nullptr, nullptr));
  // Return on the close button hides the bar.
  LKey key;
  key.code = uint32_t(kAKKeyReturn) << 24;
  EXPECT_TRUE(bar.OnKeyDown(key));
  EXPECT_FALSE(bar.shown);
}

}  // namespace
