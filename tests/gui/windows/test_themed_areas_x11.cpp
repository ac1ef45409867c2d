// Under the desktop's GTK theme, light and dark, the tab bar is the theme's notebook header: its
// strip shows the window's background, its selected tab the face and underline a GTK notebook
// gives its checked tab (read from a style context of the test's own), and its other tab not; a
// zoomed picture lies on the theme's view background; a panel stack's title bar is the theme's list
// column header, and an effect panel's band one too (a selected panel's the theme's selected row),
// its title in the list's text colour. The progress window's first line is a bold heading. The
// status bar's zoom pop-up and slider show their text and knob whole.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gui/cocoa/LCocoaControls.h"
#include "gui/windows/LEffectPanel.h"
#include "gui/windows/LPanelStack.h"
#include "gui/windows/LProgressDialog.h"
#include "gui/windows/LStatusBar.h"
#include "gui/windows/LTabBar.h"
#include "gui/windows/LZoomScrollView.h"
#include "platform/appkit/AKChoiceControls.h"
#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/framework/ThemedWindowTest.h"

namespace {

using wintest::Host;

constexpr int kBarId = 4300;

using gtktheme::Near;

// What GTK draws for a notebook tab of that size (points) and state over the window's background
// at that scale: the pixel at (x, y) (device pixels) of it.
uint32_t GtkTab(int w, int h, GtkStateFlags state, int x, int y, uint32_t background, int scale) {
  return gtktheme::DrawnPixel({"window.background", "notebook.frame", "header.top", "tabs", "tab"}, state, w, h,
                              x, y, background, nullptr, scale);
}

using gtktheme::Background;

class ThemedTabBar : public wintest::ThemedWindowTest {
 protected:
  void TearDown() override {
    bar.Detach();
    ThemedWindowTest::TearDown();
  }
  LTabBar bar;
};

// At scale 1 and 2 (the window's own where GDK sets it), light and dark.
TEST_F(ThemedTabBar, TabsAreTheThemesNotebookTabsInLightAndDark) {
  for (double asked : {1.0, 2.0}) {
    Build(asked);
    const int scale = int(dialog.GetBackingScaleFactor());
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    // The bar's rectangles are device pixels; PixelAt takes points.
    const int barW = 400 * scale, barH = 30 * scale;
    auto pixel = [&](int x, int y) { return PixelAt(double(x) / scale, double(y) / scale); };
    LTabBar bar;  // a bar of its own at each scale
    dialog.CreatePaintControl(kBarId);
    dialog.MoveControl(kBarId, 0, 0, barW, barH);
    bar.Attach(&dialog, kBarId);
    bar.UpdateSizeFromView();
    bar.AddTab("Output Preview");
    bar.AddTab("Original File");
    bar.SelectTabByIndex(0);
    Show();
    for (bool dark : {false, true}) {
      SCOPED_TRACE(dark ? "dark" : "light");
      AKGtkThemeSetPreferDark(dark);
      const uint32_t background = Background({"window.background"});
      const LRectangle& on = bar.GetTab(0)->tabRect;
      const LRectangle& off = bar.GetTab(1)->tabRect;
      const int w = on.right - on.left, h = barH - on.top;
      // Under the tab's caption, where a checked tab has its underline: its lowest and its
      // topmost row (as thick as the scale makes it).
      // GTK's tab is whole points high; rows are counted from the bottom in both.
      const int x = w / 2, gtkH = h / scale * scale, below = h - gtkH;
      auto gtkTab = [&](GtkStateFlags state, int y) {
        return GtkTab(w / scale, gtkH / scale, state, x, y - below, background, scale);
      };
      int top = h - 2;
      while (top > h / 2 && !Near(gtkTab(GTK_STATE_FLAG_CHECKED, top - 1), gtkTab(GTK_STATE_FLAG_NORMAL, top - 1), 20)) --top;
      EXPECT_TRUE(Near(pixel(barW - 1, barH / 3), background, 2)) << std::hex << pixel(barW - 1, barH / 3) << " " << background;
      for (int y : {h - 2, top}) {
        SCOPED_TRACE(testing::Message() << "row " << y << " of " << h);
        const uint32_t checked = gtkTab(GTK_STATE_FLAG_CHECKED, y);
        ASSERT_FALSE(Near(checked, gtkTab(GTK_STATE_FLAG_NORMAL, y), 20)) << "the theme marks no checked tab";
        EXPECT_TRUE(Near(pixel(on.left + x, on.top + y), checked, 3))
            << std::hex << pixel(on.left + x, on.top + y) << " " << checked;
        EXPECT_FALSE(Near(pixel((off.left + off.right) / 2, off.top + y), checked, 20));
      }
    }
    bar.Detach();
    dialog.Destroy();
  }
}

TEST_F(ThemedTabBar, AZoomedPictureLiesOnTheViewBackground) {
  Build(1.0);
  Show();
  LZoomViewWindow zoomWindow;
  LZoomScrollView view;
  zoomWindow.painter = &view;
  ASSERT_TRUE(zoomWindow.CreateWithSize(&dialog, 300, 200));
  zoomWindow.SetDocumentSize(50, 50);
  zoomWindow.zoom = 1.0;
  zoomWindow.Move(0, 0, 300, 200);
  zoomWindow.ready = true;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    AKGtkThemeSetPreferDark(dark);
    const uint32_t wanted = Background({"window.background", "treeview.view"});
    EXPECT_TRUE(Near(PixelAt(10, 10), wanted, 2)) << std::hex << PixelAt(10, 10) << " " << wanted;
  }
  view.Detach();
  zoomWindow.Destroy();
}

// The viewer's zoom controls at scale 1 and 2, light and dark: the pop-up's longest item, the
// automatic zoom at the largest level, is no wider than the room GTK's combo box leaves for its
// text (its button's border and padding and its arrow, read from style contexts of the test's
// own) and as tall as GTK's combo box, and the zoom slider's knob lies inside the slider, which
// lies inside the bar.
class ThemedStatusBar : public wintest::ThemedWindowTest {};

TEST_F(ThemedStatusBar, ZoomPopUpShowsItsLongestItemAndTheSliderItsKnob) {
  static const int kLevels[] = {10, 25, 50, 100, 150, 200, 300, 400, 500};
  for (double scale : {1.0, 2.0}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << (dark ? " dark" : " light"));
      Build(scale);
      AKGtkThemeSetPreferDark(dark);
      LStatusBar status;
      status.Create(dialog.view);
      status.SetupZoom(&dialog, 1, 4100, kLevels, 9, 4101, 0);
      // Laid out in the window, as the viewer does at every size.
      int clientW = 0, clientH = 0;
      dialog.GetClientSize(&clientW, &clientH);
      status.LayoutInWindow(clientW, &clientH);
      const int edges[2] = {int(120 * scale), -1};
      status.SetParts(2, edges);
      status.SetZoom(500, true);
      Show();
      GtkStyleContext* button = gtktheme::NodeContext({"combobox", "box.linked", "button.combo"});
      GtkBorder border, padding;
      gtk_style_context_get_border(button, GTK_STATE_FLAG_NORMAL, &border);
      gtk_style_context_get_padding(button, GTK_STATE_FLAG_NORMAL, &padding);
      g_object_unref(button);
      int arrowW = 0, arrowH = 0;
      gtktheme::DrawnMinimumSize({"combobox", "box.linked", "button.combo", "box", "arrow"}, &arrowW, &arrowH);
      auto* popUp = dynamic_cast<AKPopUpButton*>(dialog.FindControl(kControlIdZoomMenu));
      ASSERT_NE(popUp, nullptr);
      ASSERT_EQ(popUp->GetDisplayedTitle(), "500% (Auto)");
      const double room = popUp->GetFrame().Width() - border.left - border.right - padding.left - padding.right - arrowW;
      EXPECT_LE(AKMeasureText("500% (Auto)", popUp->GetFont()).width, room);
      auto* slider = dynamic_cast<AKSlider*>(dialog.FindControl(kControlIdZoomSlider));
      ASSERT_NE(slider, nullptr);
      const AKRect knob = slider->KnobRect(), inside = slider->GetBounds();
      EXPECT_TRUE(knob.MinY() >= inside.MinY() && knob.MaxY() <= inside.MaxY())
          << "knob " << knob.MinY() << ".." << knob.MaxY() << " in " << inside.MinY() << ".." << inside.MaxY();
      int barX = 0, barY = 0, barW = 0, barH = 0, x = 0, y = 0, w = 0, h = 0;
      dialog.GetControlRect(kControlIdStatusBar, &barX, &barY, &barW, &barH);
      dialog.GetControlRect(kControlIdZoomSlider, &x, &y, &w, &h);
      EXPECT_TRUE(y >= barY && y + h <= barY + barH && w > 0) << y << "+" << h << " in " << barY << "+" << barH;
      // The pop-up as tall as GTK's combo box, within the bar that grew to hold it.
      dialog.GetControlRect(kControlIdZoomMenu, &x, &y, &w, &h);
      EXPECT_GE(h, int(gtktheme::NaturalHeight(gtk_combo_box_text_new()) * scale));
      EXPECT_TRUE(y >= barY && y + h <= barY + barH)
          << y << "+" << h << " in " << barY << "+" << barH;
      status.painter.Detach();
      dialog.Destroy();
    }
  }
}

// The viewer's zoom buttons are the theme's image buttons: square at the theme's smallest size,
// the button's face normal, under the pointer and insensitive while the window is busy, as GTK
// draws it; each is a stop of the keyboard that Space and Return press.
TEST_F(ThemedStatusBar, ZoomButtonsAreTheThemesImageButtonsAndKeyboardStops) {
  static const int kLevels[] = {10, 25, 50, 100, 150, 200, 300, 400, 500};
  struct Case {
    const char* theme;
    bool dark;
  };
  for (const Case& c : {Case{"Adwaita", false}, Case{"Adwaita", true}, Case{"HighContrast", false}}) {
    for (double scale : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << c.theme << (c.dark ? " dark" : " light") << " at scale " << scale);
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", c.theme, nullptr);
      Build(scale);
      AKGtkThemeSetPreferDark(c.dark);
      LStatusBar status;
      status.Create(dialog.view);
      status.SetupZoom(&dialog, 1, 4100, kLevels, 9, 4101, 0);
      int clientW = 0, clientH = 0;
      dialog.GetClientSize(&clientW, &clientH);
      status.LayoutInWindow(clientW, &clientH);
      const int edges[2] = {int(60 * scale), -1};
      status.SetParts(2, edges);
      status.SetZoom(200, false);
      Show();
      int barX = 0, barY = 0, barW = 0, barH = 0;
      dialog.GetControlRect(kControlIdStatusBar, &barX, &barY, &barW, &barH);
      int sideW = 0, sideH = 0;
      gtktheme::DrawnMinimumSize({"button.image-button"}, &sideW, &sideH);
      const int side = int(std::max(sideW, sideH) * scale);
      const uint32_t window = gtktheme::Background({"window.background"});
      LStatusBarZoomButton* buttons[2] = {status.parts[1].zoomOut.get(), status.parts[1].zoomIn.get()};
      // The face left of the icon, halfway down, in points of the window.
      auto face = [&](const LStatusBarZoomButton& b) {
        return PixelAt((barX + b.x) / scale + 4, (barY + b.y + b.h / 2) / scale);
      };
      auto gtkFace = [&](const LStatusBarZoomButton& b, GtkStateFlags state) {
        return gtktheme::DrawnPixel({"window.background", "button.image-button"}, state, int(b.w / scale),
                                    int(b.h / scale), 4, int(b.h / scale) / 2, window);
      };
      for (LStatusBarZoomButton* b : buttons) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->w, side);
        EXPECT_EQ(b->h, side);
        EXPECT_TRUE(b->y >= 0 && b->y + b->h <= barH) << b->y << "+" << b->h << " in " << barH;
        EXPECT_TRUE(Near(face(*b), gtkFace(*b, GTK_STATE_FLAG_NORMAL), 3))
            << std::hex << face(*b) << " against GTK's " << gtkFace(*b, GTK_STATE_FLAG_NORMAL);
      }
      // Under the pointer: the theme's lit button.
      LStatusBarZoomButton& in = *buttons[1];
      status.OnMouseMove(in.x + in.w / 2, in.y + in.h / 2);
      EXPECT_TRUE(Near(face(in), gtkFace(in, GTK_STATE_FLAG_PRELIGHT), 3))
          << std::hex << face(in) << " against GTK's " << gtkFace(in, GTK_STATE_FLAG_PRELIGHT);
      status.OnMouseLeave();
      // The keyboard: Tab reaches the bar's buttons; Space presses zoom out, Return zoom in after
      // the next stop; no stop after zoom in.
      EXPECT_TRUE(status.painter.IsKeyboardStop());
      ASSERT_TRUE(status.painter.HasKeyStops());
      status.painter.EnterKeyStops(1);
      LRectangle ring{};
      ASSERT_TRUE(status.painter.GetFocusRect(&ring));
      EXPECT_EQ(ring.left, buttons[0]->x);
      EXPECT_EQ(ring.right, buttons[0]->x + buttons[0]->w);
      Native()->MakeFirstResponder(dialog.FindControl(kControlIdStatusBar));
      wintest::Host()->PressKey(Native(), kAKKeySpace);
      LRunLoop::RunPending();
      EXPECT_EQ(status.GetZoom(), 190);
      ASSERT_TRUE(status.painter.MoveKeyStop(1));
      ASSERT_TRUE(status.painter.GetFocusRect(&ring));
      EXPECT_EQ(ring.left, in.x);
      wintest::Host()->PressKey(Native(), kAKKeyReturn);
      LRunLoop::RunPending();
      EXPECT_EQ(status.GetZoom(), 200);
      EXPECT_FALSE(status.painter.MoveKeyStop(1));
      // Busy (the slider disabled): insensitive, and no stop of the keyboard.
      dialog.EnableControl(kControlIdZoomSlider, false);
      status.painter.Invalidate();
      const uint32_t insensitive = gtkFace(in, GTK_STATE_FLAG_INSENSITIVE);
      EXPECT_TRUE(Near(face(in), insensitive, 3)) << std::hex << face(in) << " against GTK's " << insensitive;
      EXPECT_FALSE(status.painter.IsKeyboardStop());
      status.painter.Detach();
      dialog.Destroy();
    }
  }
}

class ThemedPanelTitle : public wintest::ThemedWindowTest {
 protected:
  void TearDown() override {
    title.Detach();
    ThemedWindowTest::TearDown();
  }
  LChildPanelControl title{"Effects", true};
};

TEST_F(ThemedPanelTitle, TitleBarIsTheThemesColumnHeaderInLightAndDark) {
  Build(1.0);
  constexpr int w = 300, h = 28;
  dialog.CreatePaintControl(kBarId);
  dialog.MoveControl(kBarId, 0, 0, w, h);
  title.Attach(&dialog, kBarId);
  title.UpdateSizeFromView();
  Show();
  const std::initializer_list<const char*> header = {"window.background", "treeview.view", "header", "button"};
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    AKGtkThemeSetPreferDark(dark);
    const uint32_t background = Background({"window.background"});
    // Right of the title: the header's face halfway down and its frame along the bottom.
    for (int y : {h / 2, h - 1}) {
      const uint32_t wanted = gtktheme::DrawnPixel(header, GTK_STATE_FLAG_NORMAL, w, h, w - 20, y, background);
      EXPECT_TRUE(Near(PixelAt(w - 20, y), wanted, 3)) << "y " << y << std::hex << " " << PixelAt(w - 20, y) << " " << wanted;
    }
    // The title's darkest (light theme) or lightest (dark theme) pixel is the header's text.
    const uint32_t text = gtktheme::Foreground(header);
    cairo_surface_t* drawn = Host()->RenderWindow(Native());
    cairo_surface_flush(drawn);
    auto at = [drawn](int x, int y) {
      return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn) +
                                                y * cairo_image_surface_get_stride(drawn) + 4 * x) & 0xFFFFFF;
    };
    uint32_t extreme = at(w - 20, h / 2);
    for (int x = 8; x < 80; ++x) {
      for (int y = 4; y < h - 4; ++y) {
        if (((at(x, y) >> 8 & 255) < (extreme >> 8 & 255)) != dark) extreme = at(x, y);
      }
    }
    cairo_surface_destroy(drawn);
    EXPECT_TRUE(Near(extreme, text, 40)) << std::hex << extreme << " " << text;
  }
}

class ThemedEffectPanelBand : public wintest::ThemedWindowTest {
 protected:
  void TearDown() override {
    panel.header.Detach();
    ThemedWindowTest::TearDown();
  }
  QVEffectPanel panel{7, "Resize", 28, 100};
};

TEST_F(ThemedEffectPanelBand, TheBandIsAColumnHeaderAndTheSelectedOneASelectedRow) {
  constexpr int w = 300, h = 28;
  const std::initializer_list<const char*> header = {"window.background", "treeview.view", "header",
                                                     "button"};
  const std::initializer_list<const char*> view = {"window.background", "treeview.view"};
  for (const char* theme : {"Adwaita", "HighContrast"}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << theme << (dark ? " dark" : " light"));
      g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
      Build(1.0);
      AKGtkThemeSetPreferDark(dark);
      dialog.CreatePaintControl(kBarId);
      dialog.MoveControl(kBarId, 0, 0, w, h);
      panel.endButtonShown = true;
      panel.header.panel = &panel;
      panel.header.Attach(&dialog, kBarId);
      panel.header.UpdateSizeFromView();
      Show();
      const uint32_t background = Background({"window.background"});
      for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        panel.header.SetSolidFill(selected);
        const GtkStateFlags state = selected ? GTK_STATE_FLAG_SELECTED : GTK_STATE_FLAG_NORMAL;
        // Between the title and the end button: the header's face, or the selected row's.
        const uint32_t face =
            selected ? Background(view, nullptr, state)
                     : gtktheme::DrawnPixel(header, state, w, h, w / 2, h / 2, background);
        EXPECT_TRUE(Near(PixelAt(w / 2, h / 2), face, 3))
            << std::hex << PixelAt(w / 2, h / 2) << " " << face;
        // The title's pixel farthest from the face is the list's text in that state.
        const uint32_t text = gtktheme::Foreground(view, nullptr, state);
        cairo_surface_t* drawn = Host()->RenderWindow(Native());
        cairo_surface_flush(drawn);
        auto at = [drawn](int x, int y) {
          return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn) +
                                                    y * cairo_image_surface_get_stride(drawn) +
                                                    4 * x) &
                 0xFFFFFF;
        };
        uint32_t farthest = face;
        auto distance = [](uint32_t a, uint32_t b) {
          int d = 0;
          for (int shift : {0, 8, 16}) d += std::abs(int(a >> shift & 255) - int(b >> shift & 255));
          return d;
        };
        for (int x = 30; x < 110; ++x) {
          for (int y = 4; y < h - 4; ++y) {
            if (distance(at(x, y), face) > distance(farthest, face)) farthest = at(x, y);
          }
        }
        cairo_surface_destroy(drawn);
        EXPECT_TRUE(Near(farthest, text, 40)) << std::hex << farthest << " " << text;
      }
      panel.header.Detach();
      dialog.Destroy();
    }
  }
}

class ThemedProgress : public wintest::ThemedWindowTest {};

TEST_F(ThemedProgress, TheFirstLineIsABoldHeading) {
  Build(1.0);
  Show();
  LProgressDialog progress("Converting");
  ASSERT_TRUE(progress.Show(dialog.view));
  progress.SetStatusText("Converting 3 images", 0);
  progress.SetStatusText("photo.png", 1);
  auto font = [&progress](int id) { return dynamic_cast<AKControl*>(progress.FindControl(id))->GetFont(); };
  EXPECT_TRUE(font(LProgressDialog::kStatusLine0Id).IsBold());
  EXPECT_FALSE(font(LProgressDialog::kStatusLine1Id).IsBold());
  EXPECT_EQ(font(LProgressDialog::kStatusLine0Id).GetPointSize(), font(LProgressDialog::kStatusLine1Id).GetPointSize());
  progress.Close();
}

}  // namespace
