// Under the desktop's GTK theme, light and dark, the preview shows either a status ("Loading", a
// failure) in the view's text colour on the view's background, or its placeholder picture when it
// has nothing to say: never the text over the picture. Its caption, and the caption of the place
// that stands for it until it is attached, is the theme's list column header. A shown picture
// keeps clear of the caption and its facts in a pane of any height at scale 2: in a short one the
// facts give way rather than cover the caption or squeeze the picture.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/main_window/MainWindowPaintedAreas.h"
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

TEST_F(ThemedPreview, TheCaptionIsTheThemesColumnHeaderInLightAndDark) {
  Build(1.0);
  QVPanePlaceholder placeholder;
  // Side by side, each narrower than half the dialog.
  constexpr int w = 200, gap = 10;
  struct Control {
    const char* name;
    int id;
    LPaintControl* control;
  } controls[] = {{"pane", kPaneId, &pane}, {"placeholder", kPaneId + 1, &placeholder}};
  for (const Control& c : controls) {
    dialog.CreatePaintControl(c.id);
    dialog.MoveControl(c.id, c.id == kPaneId ? 0 : w + gap, 0, w, kH);
    c.control->Attach(&dialog, c.id);
    c.control->UpdateSizeFromView();
  }
  Show();
  const std::initializer_list<const char*> header = {"window.background", "treeview.view", "header", "button"};
  for (bool dark : {false, true}) {
    AKGtkThemeSetPreferDark(dark);
    const uint32_t view = gtktheme::Background({"window.background", "treeview.view"});
    const uint32_t text = gtktheme::Foreground(header);
    cairo_surface_t* drawn = Host()->RenderWindow(Native());
    cairo_surface_flush(drawn);
    ASSERT_GE(cairo_image_surface_get_width(drawn), 2 * w + gap);
    auto at = [drawn](int x, int y) {
      return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn) +
                                                y * cairo_image_surface_get_stride(drawn) + 4 * x) & 0xFFFFFF;
    };
    for (const Control& c : controls) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + c.name);
      const int h = PreviewCaptionHeight(*c.control), left = c.id == kPaneId ? 0 : w + gap;
      ASSERT_GT(h, 8);
      // Near the strip's right end, clear of the caption and of a frame round the control: the
      // header's face halfway down and its frame along the bottom.
      for (int y : {h / 2, h - 1}) {
        const uint32_t wanted = gtktheme::DrawnPixel(header, GTK_STATE_FLAG_NORMAL, w, h, w - 20, y, view);
        EXPECT_TRUE(Near(at(left + w - 20, y), wanted, 3))
            << "y " << y << std::hex << " " << at(left + w - 20, y) << " " << wanted;
      }
      // The caption's darkest (light) or lightest (dark) pixel is the header's text colour.
      uint32_t extreme = at(left + w - 20, h / 2);
      for (int y = 2; y < h - 2; ++y) {
        for (int x = left + w / 4; x < left + 3 * w / 4; ++x) {
          if (((at(x, y) >> 8 & 255) < (extreme >> 8 & 255)) != dark) extreme = at(x, y);
        }
      }
      EXPECT_TRUE(Near(extreme, text, 40)) << std::hex << extreme << " " << text;
    }
    cairo_surface_destroy(drawn);
  }
  placeholder.Detach();
}

TEST_F(ThemedPreview, InAShortPaneAtScaleTwoTheFactsGiveWayToCaptionAndPicture) {
  Build(2.0);
  dialog.CreatePaintControl(kPaneId);
  pane.Attach(&dialog, kPaneId);
  Show();
  pane.path = "photo.png";
  pane.formatId = 0;
  pane.status = PreviewPane::kShown;
  pane.shownWidth = 640;
  pane.shownHeight = 480;
  pane.bitsPerPixel = 24;
  pane.sizeText = "1 KB";
  ASSERT_TRUE(pane.before.Create(640, 480, 0));
  for (bool dark : {false, true}) {
    AKGtkThemeSetPreferDark(dark);
    // From a short pane to a tall one, in pixels: in the shortest the facts give way, in the
    // tallest they show.
    for (int height = 2 * 100; height <= 2 * 360; height += 2 * 20) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + std::to_string(height));
      dialog.MoveControl(kPaneId, 0, 0, 2 * kW, height);
      pane.UpdateSizeFromView();
      cairo_surface_destroy(Host()->RenderWindow(Native()));
      const int caption = PreviewCaptionHeight(pane);
      const LRectangle picture = pane.PictureRect();
      if (height == 2 * 100) {
        EXPECT_EQ(pane.FactsTop(), pane.height) << "facts in a pane too short for them";
      }
      if (height == 2 * 360) {
        EXPECT_LT(pane.FactsTop(), pane.height) << "no facts in a tall pane";
      }
      EXPECT_GE(picture.top, caption) << "the picture is drawn over the caption";
      const int least = std::min(pane.CharHeightsToPixels(PreviewPane::kMinPictureLines), pane.height - caption);
      EXPECT_GE(picture.bottom - picture.top, least - 1) << "the picture is squeezed to a sliver";
      EXPECT_LE(picture.bottom, pane.FactsTop()) << "the facts are drawn over the picture";
      EXPECT_GE(pane.FactsTop(), caption) << "the facts are drawn over the caption";
    }
  }
}

}  // namespace
