// The status bar on a headless window: part widths, zoom snapping and the pop-up's current item,
// the fit command, an empty zoom-level list, clicks, and the painted strip at scale 1 and 2.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gui/cocoa/LCocoaControls.h"
#include "gui/windows/LStatusBar.h"
#include "platform/appkit/AKAccessibility.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/PaintedControlProbes.h"

namespace {

using wintest::Host;

constexpr int kZoomCommand = 4100;
constexpr int kFitCommand = 4101;

class StatusBarTest : public wintest::ControlsWindowTest {
 protected:
  void Make(double scale = 1.0, bool dark = true, const int* levels = nullptr, int count = 0,
            bool withZoom = true) {
    Build(scale, dark);
    bar.Create(dialog.view);
    if (withZoom) bar.SetupZoom(&dialog, 1, kZoomCommand, levels, count, kFitCommand, 0);
    Show();
  }
  void TearDown() override {
    bar.painter.Detach();
    ControlsWindowTest::TearDown();
  }
  std::string ItemText(int index) {
    char text[260];
    dialog.GetPullDownItemText(kControlIdZoomMenu, index, text);
    return text;
  }
  int ItemCount() { return dialog.GetPullDownItemCount(kControlIdZoomMenu); }
  // The user's choice of an item, as the pop-up's menu reports it.
  void Choose(int index) {
    struct Chooser : LCocoaPullDownListImpl {
      static void Choose(LCocoaPullDownListImpl* p, AKMenuItem* item) {
        void (LCocoaPullDownListImpl::*chosen)(AKMenuItem*) = &Chooser::ItemChosen;
        (p->*chosen)(item);
      }
    };
    auto* popup = dynamic_cast<LCocoaPullDownListImpl*>(dialog.FindControl(kControlIdZoomMenu));
    ASSERT_NE(popup, nullptr);
    Chooser::Choose(popup, popup->GetItemAtIndex(index));
  }

  LStatusBar bar;
};

TEST_F(StatusBarTest, PartWidthsFollowTheRightEdges) {
  Make(1.0, true, nullptr, 0, false);
  ASSERT_EQ(bar.painter.width, 480);
  struct Case {
    std::vector<int> edges;
    std::vector<unsigned> widths;
  } cases[] = {
      {{100, 250, -1}, {100, 150, 230}},
      {{200, 150, -1}, {200, 0, 280}},  // an edge left of the parts before it
      {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, {10, 10, 10, 10, 10, 10, 10, 10}},
      {{-1}, {480}},
  };
  for (const Case& c : cases) {
    bar.SetParts(int(c.edges.size()), c.edges.data());
    ASSERT_EQ(bar.partCount, int(c.widths.size()));
    for (size_t i = 0; i < c.widths.size(); ++i) EXPECT_EQ(bar.parts[i].width, c.widths[i]) << i;
  }
  bar.SetPartText("ignored", 8);
  bar.SetPartText(nullptr, 0);
  bar.SetPartText(std::string(400, 'x').c_str(), 2);
  EXPECT_EQ(strlen(bar.parts[2].text), 259u);
}

// A window resized sets its parts before the bar has its new width (as the main window does):
// the part that takes the rest follows the bar once it is placed, and so does the zoom slider.
TEST_F(StatusBarTest, PartsFollowAResizeOfTheWindow) {
  Make();
  for (int width : {640, 400}) {
    dialog.nsWindow->SetContentSize({double(width), 360});
    const int edges[] = {width - 300, -1};
    bar.SetParts(2, edges);
    int clientW = 0, clientH = 0;
    dialog.GetClientSize(&clientW, &clientH);
    ASSERT_EQ(clientW, width);
    bar.LayoutInWindow(clientW, &clientH);
    EXPECT_EQ(bar.parts[0].width, unsigned(width - 300));
    EXPECT_EQ(bar.parts[1].width, 300u) << width;
    int x = 0, y = 0, w = 0, h = 0;
    dialog.GetControlRect(kControlIdZoomSlider, &x, &y, &w, &h);
    EXPECT_GT(x, width - 300);
    EXPECT_LT(x + w, width) << width;
  }
}

TEST_F(StatusBarTest, ZoomStepsSnapToTensWithinTheRange) {
  Make();
  const int edges[] = {200, -1};
  bar.SetParts(2, edges);
  struct Case {
    int start;
    bool in;
    int expected;
  } cases[] = {{37, true, 40}, {37, false, 30}, {40, false, 30}, {40, true, 50},
               {100, true, 100}, {5, false, 5}, {10, false, 5}, {95, true, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(bar.SetZoom(c.start, false), c.start);
    dialog.commands.clear();
    c.in ? bar.ZoomIn() : bar.ZoomOut();
    EXPECT_EQ(bar.GetZoom(), c.expected) << c.start << (c.in ? " in" : " out");
    EXPECT_EQ(Count(kZoomCommand), 1);
  }
  EXPECT_EQ(bar.SetZoom(400, false), 100);
  EXPECT_EQ(bar.SetZoom(-3, false), 5);
}

TEST_F(StatusBarTest, ThePopUpEndsWithOneItemForTheCurrentZoom) {
  Make();
  // 100, 75, 50, 25, 5, separator, "Fit to View".
  ASSERT_EQ(ItemCount(), 7);
  EXPECT_EQ(ItemText(0), "100%");
  EXPECT_EQ(dialog.GetPullDownSelection(kControlIdZoomMenu), 0);
  EXPECT_EQ(ItemText(6), "Fit to View");
  bar.SetZoom(37, true);
  ASSERT_EQ(ItemCount(), 9);
  EXPECT_EQ(ItemText(8), "37% (Auto)");
  EXPECT_EQ(dialog.GetPullDownSelection(kControlIdZoomMenu), 8);
  bar.SetZoom(60, false);
  ASSERT_EQ(ItemCount(), 9);
  EXPECT_EQ(ItemText(8), "60%");
  EXPECT_EQ(dialog.GetPullDownItemData(kControlIdZoomMenu, 8), 60);
}

TEST_F(StatusBarTest, ChoosingLevelsAndFitFromThePopUp) {
  Make();
  bar.SetZoom(50, false);
  dialog.commands.clear();
  Choose(6);  // Fit to View
  EXPECT_EQ(Count(kFitCommand), 1);
  EXPECT_EQ(Count(kZoomCommand), 0);
  EXPECT_EQ(bar.GetZoom(), 50);
  Choose(1);  // 75%
  EXPECT_EQ(bar.GetZoom(), 75);
  EXPECT_EQ(Count(kZoomCommand), 1);
  EXPECT_EQ(ItemText(ItemCount() - 1), "75%");
  // The slider's own move reaches the bar, not the window's slider command.
  dialog.SetTrackBarPos(kControlIdZoomSlider, 20);
  bar.OnZoomSliderChanged(dialog.FindControl(kControlIdZoomSlider));
  EXPECT_EQ(ItemText(ItemCount() - 1), "20%");
  EXPECT_EQ(Count(kZoomCommand), 2);
}

TEST_F(StatusBarTest, AnEmptyLevelListLeavesTheZoomAlone) {
  const int none[] = {0};
  Make(1.0, true, none, 0);
  EXPECT_EQ(bar.zoomMin, 0);
  EXPECT_EQ(bar.zoomMax, 0);
  EXPECT_EQ(bar.SetZoom(50, true), 0);
  bar.ZoomIn();
  bar.ZoomOut();
  EXPECT_EQ(bar.zoomTextItem, -1);
  // Only the fit item and its separator.
  EXPECT_EQ(ItemCount(), 2);
  const int unsorted[] = {20, 400, 60};
  bar.SetupZoom(&dialog, 1, kZoomCommand, unsorted, 3, -1, 0);
  EXPECT_EQ(bar.zoomMin, 20);
  EXPECT_EQ(bar.zoomMax, 400);
}

TEST_F(StatusBarTest, ClicksSendThePartCommandAndPressTheZoomButtons) {
  Make();
  const int edges[] = {150, -1};
  bar.SetParts(2, edges);
  bar.parts[0].command = 4200;
  bar.SetZoom(50, false);
  bar.OnLButtonDown(20, 10);
  bar.OnLButtonUp(20, 10);
  ASSERT_EQ(Count(4200), 1);
  LStatusBarZoomButton& in = *bar.parts[1].zoomIn;
  LStatusBarZoomButton& out = *bar.parts[1].zoomOut;
  // The zoom-in button ends 7 + gap pixels inside the part's right end; zoom-out follows the
  // pop-up.
  EXPECT_EQ(in.x + in.w, 480 - 7);
  EXPECT_GT(out.x, bar.zoomX);
  bar.OnLButtonDown(in.x + 1, in.y + 1);
  EXPECT_TRUE(in.isPressed);
  EXPECT_EQ(bar.GetZoom(), 60);
  bar.OnLButtonUp(in.x + 1, in.y + 1);
  EXPECT_FALSE(in.isPressed);
  bar.OnLButtonDown(out.x + 1, out.y + 1);
  bar.OnLButtonUp(out.x + 1, out.y + 1);
  EXPECT_EQ(bar.GetZoom(), 50);
  bar.OnMouseMove(in.x + 1, in.y + 1);
  EXPECT_TRUE(in.hovered);
  bar.OnMouseLeave();
  EXPECT_FALSE(in.hovered);
  // A disabled zoom slider makes the bar ignore clicks.
  dialog.EnableControl(kControlIdZoomSlider, false);
  bar.OnLButtonUp(20, 10);
  EXPECT_EQ(Count(4200), 1);
}

// The strip painted at a scale: the flat fill, the top line, light text in part 0 where its
// characters are said to be, and the zoom buttons' ink in their rectangles.
void ProbeStrip(StatusBarTest* t, LStatusBar& bar, wintest::RecordingDialog& dialog, double scale,
                bool dark) {
  const int edges[] = {int(200 * scale), -1};
  bar.SetParts(2, edges);
  bar.SetPartText("12 files selected", 0);
  bar.SetZoom(50, false);
  int x = 0, y = 0, w = 0, h = 0;
  dialog.GetControlRect(kControlIdStatusBar, &x, &y, &w, &h);
  EXPECT_EQ(h, int(30 * scale));
  EXPECT_EQ(y + h, int(360 * scale));
  cairo_surface_t* s = Host()->RenderWindow(dialog.nsWindow.Get());
  ASSERT_NE(s, nullptr);
  probes::SavePng(s, dark ? "status_bar_dark" : "status_bar_light", scale, x + w / 3, y + h - 3);
  const uint32_t fill = dark ? 0x303030u : 0xECECECu;
  EXPECT_EQ(probes::Rgb(s, x + w / 3, y + h - 3), fill);
  EXPECT_EQ(probes::Rgb(s, x + w / 3, y), dark ? 0x202020u : 0xBEBEBEu);
  const int gap = bar.painter.CharWidthsToPixels(1.25f);
  const int textInk = probes::InkCount(s, x + gap, y + 2, int(120 * scale), h - 4, fill);
  EXPECT_GT(textInk, int(60 * scale * scale));
  // Nothing is drawn left of the gap.
  EXPECT_EQ(probes::InkCount(s, x, y + 1, gap, h - 1, fill), 0);
  // The text's characters, as assistive tools (and the welcome's tips) are told, hold all of its
  // ink and end where it does, well inside the part.
  const AKAccessibleNode text{dialog.FindControl(kControlIdStatusBar), 0};
  std::string told;
  int caret = 0;
  ASSERT_TRUE(AKGetAccessibleText(text, &told, &caret));
  EXPECT_EQ(told, "12 files selected");
  AKRect first, last, past;
  ASSERT_TRUE(AKGetAccessibleCharacterRect(text, 0, &first));
  ASSERT_TRUE(AKGetAccessibleCharacterRect(text, 16, &last));
  EXPECT_FALSE(AKGetAccessibleCharacterRect(text, 17, &past)) << "a character past the text";
  const AKRect shown = first.Union(last);
  const int left = int(shown.MinX() * scale), top = int(shown.MinY() * scale);
  const int right = int(std::ceil(shown.MaxX() * scale)), bottom = int(std::ceil(shown.MaxY() * scale));
  EXPECT_EQ(probes::InkCount(s, x, y + 1, left - x, h - 1, fill), 0) << "ink left of the first character";
  EXPECT_EQ(probes::InkCount(s, right, y + 1, x + int(200 * scale) - right, h - 1, fill), 0)
      << "ink right of the last character";
  EXPECT_EQ(probes::InkCount(s, left, y + 1, right - left, top - y - 1, fill), 0) << "ink above the characters";
  EXPECT_EQ(probes::InkCount(s, left, bottom, right - left, y + h - bottom, fill), 0) << "ink below the characters";
  EXPECT_GT(probes::InkCount(s, int(last.MinX() * scale), top, int(last.Width() * scale), bottom - top, fill), 0)
      << "the last character's box is empty";
  EXPECT_LT(right, x + int(170 * scale)) << "the text's box is its part's";
  for (const LStatusBarZoomButton* b : {bar.parts[1].zoomOut.get(), bar.parts[1].zoomIn.get()}) {
    EXPECT_GT(probes::InkCount(s, x + b->x, y + b->y, b->w, b->h, fill), 0);
    EXPECT_LE(b->y + b->h, h);
  }
  cairo_surface_destroy(s);
  static_cast<void>(t);
}

TEST_F(StatusBarTest, PaintedStripAtScaleOne) {
  Make(1.0, true);
  ProbeStrip(this, bar, dialog, 1.0, true);
}

TEST_F(StatusBarTest, PaintedStripAtScaleTwo) {
  Make(2.0, true);
  ProbeStrip(this, bar, dialog, 2.0, true);
}

TEST_F(StatusBarTest, PaintedStripLight) {
  Make(1.0, false);
  ProbeStrip(this, bar, dialog, 1.0, false);
}

}  // namespace
