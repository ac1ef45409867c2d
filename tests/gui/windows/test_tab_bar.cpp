// The tab bar on a headless window: layout from the height, selection commands, the overflow
// test, arrow repeat and the 500 ms ease-out settle on a manual clock, resizing, close presses and
// tooltips, and the painted strip at scale 1 and 2.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LControlTimer.h"
#include "gui/windows/LTabBar.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/PaintedControlProbes.h"

namespace {

using wintest::Host;

constexpr int kBarId = 700;

class TabBarTest : public wintest::ControlsWindowTest {
 protected:
  void SetUp() override {
    ControlsWindowTest::SetUp();
    LControlTimer::UseManualClock(true);
  }
  void TearDown() override {
    bar.Detach();
    LControlTimer::UseManualClock(false);
    ControlsWindowTest::TearDown();
  }
  // A bar of w x h pixels; fixedWidth > 0 gives every tab that width.
  void Make(int w, int h, int tabCount, int fixedWidth = 0, double scale = 1.0) {
    Build(scale, true);
    Fill(bar, 0, w, h, tabCount, fixedWidth);
    Show();
  }
  void Fill(LTabBar& target, int y, int w, int h, int tabCount, int fixedWidth) {
    dialog.CreatePaintControl(kBarId + y);
    dialog.MoveControl(kBarId + y, 0, y, w, h);
    target.Attach(&dialog, kBarId + y);
    target.UpdateSizeFromView();
    if (fixedWidth) {
      target.fixedTabWidth = true;
      target.fixedWidth = fixedWidth;
    }
    for (int i = 0; i < tabCount; ++i) target.AddTab(("Tab " + std::to_string(i)).c_str());
  }
  void Resize(int w, int h) {
    dialog.MoveControl(kBarId, 0, 0, w, h);
    bar.UpdateSizeFromView();
    bar.OnSize();
  }
  // Notes each change command with the tab selected as it came.
  void RecordChanges() {
    bar.SelectTabByIndex(0);
    bar.beforeChangeCommand = 1006;
    bar.afterChangeCommand = 1007;
    dialog.onCommand = [&](int command) { seen.push_back({command, bar.GetSelectedIndex()}); };
  }
  int RightArrowX() { return bar.width - 5; }
  int ArrowY() { return bar.height / 2; }

  LTabBar bar;
  std::vector<std::pair<int, int>> seen;
};

TEST_F(TabBarTest, TwoTabsThatFitStartAtHalfTheHeight) {
  Make(400, 30, 2);
  bar.SelectTabByIndex(0);
  EXPECT_FALSE(bar.Overflows());
  EXPECT_EQ(bar.scrollOffset, 0);
  EXPECT_EQ(bar.GetTab(0)->tabRect.left, 15);
  EXPECT_EQ(bar.GetTab(1)->tabRect.left, bar.GetTab(0)->tabRect.right);  // tabs abut
  // The selected tab stands higher (R1(0.05H)) than the others (R1(0.15H)).
  EXPECT_EQ(bar.GetTab(0)->tabRect.top, 2);
  EXPECT_EQ(bar.GetTab(1)->tabRect.top, 5);
  EXPECT_EQ(bar.GetTab(1)->tabRect.bottom - bar.GetTab(1)->tabRect.top, 23);
  EXPECT_FALSE(bar.HitTestArrows(bar.width - 3, 10));
  EXPECT_EQ(bar.GetTab(2), nullptr);
  EXPECT_EQ(bar.GetTab(-1), nullptr);
  bar.SelectTabByIndex(7);  // out of range: nothing
  EXPECT_EQ(bar.GetSelectedIndex(), 0);
}

TEST_F(TabBarTest, ClicksSendBeforeAndAfterWithTheSelectionAlreadyChanged) {
  Make(400, 30, 3);
  RecordChanges();
  const LRectangle first = bar.GetTab(0)->tabRect;
  bar.OnLButtonDown(first.left + 5, 15);
  bar.OnLButtonUp(first.left + 5, 15);
  EXPECT_TRUE(seen.empty());
  const LRectangle third = bar.GetTab(2)->tabRect;
  bar.OnLButtonDown(third.left + 5, 15);
  bar.OnLButtonUp(third.left + 5, 15);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1006, 0}, {1007, 2}}));
  EXPECT_EQ(bar.pressed, nullptr);
}

// With the focus, the arrows, Home and End select as a click does, telling the window before and
// after; no tab lies beyond either end. The ring goes round the selected tab.
TEST_F(TabBarTest, TheArrowsHomeAndEndSelectAsAClickDoes) {
  Make(400, 30, 3);
  RecordChanges();
  ASSERT_EQ(Native()->GetKeyViewLoop(), std::vector<AKView*>{dialog.FindControl(kBarId)});
  Host()->PressKey(Native(), kAKKeyTab);
  for (uint16_t key : {kAKKeyRightArrow, kAKKeyEnd, kAKKeyRightArrow, kAKKeyLeftArrow, kAKKeyHome, kAKKeyLeftArrow}) {
    Host()->PressKey(Native(), key);
  }
  LRunLoop::RunPending();
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {1006, 0}, {1007, 1}, {1006, 1}, {1007, 2}, {1006, 2}, {1007, 1}, {1006, 1}, {1007, 0}}));
  LRectangle ring{};
  ASSERT_TRUE(bar.GetFocusRect(&ring));
  EXPECT_EQ(ring.left, bar.GetTab(0)->tabRect.left);
  EXPECT_EQ(ring.right, bar.GetTab(0)->tabRect.right);
}

TEST_F(TabBarTest, OverflowUsesTheWidthLessBothMargins) {
  struct Case {
    int w, h;
    bool overflows;
  } cases[] = {{430, 31, false}, {429, 31, true}, {430, 30, false}, {429, 30, true}, {431, 32, true}};
  Build(1.0, true);
  int y = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    LTabBar local;
    Fill(local, y, c.w, c.h, 4, 100);  // 400 pixels of tabs
    EXPECT_EQ(local.Overflows(), c.overflows);
    EXPECT_EQ(local.MinimumOffset(), std::min(0, c.w - 2 * (c.h / 2) - 400));
    y += 40;
  }
}

TEST_F(TabBarTest, HoldingTheRightArrowScrollsTenPixelsEveryTenMilliseconds) {
  Make(330, 30, 10, 100);  // 1000 of tabs in 300: minimum offset -700
  ASSERT_EQ(bar.MinimumOffset(), -700);
  bar.OnMouseMove(RightArrowX(), ArrowY());
  EXPECT_TRUE(bar.rightArrowHot);
  bar.OnLButtonDown(RightArrowX(), ArrowY());
  EXPECT_EQ(bar.scrollOffset, -10);
  EXPECT_TRUE(bar.repeatTimer.IsArmed());
  for (int tick = 1; tick <= 5; ++tick) {
    LControlTimer::AdvanceManualClock(10);
    EXPECT_EQ(bar.scrollOffset, -10 - 10 * tick);
  }
  LControlTimer::AdvanceManualClock(1000);
  EXPECT_EQ(bar.scrollOffset, -700);
  EXPECT_FALSE(bar.CanScrollRight());
  EXPECT_FALSE(bar.rightArrowHot);
  EXPECT_FALSE(bar.HitTestRightArrow(RightArrowX(), ArrowY()));
  // The left arrow now exists and steps back.
  bar.OnLButtonDblClk(5, ArrowY());
  EXPECT_EQ(bar.scrollOffset, -690);
}

TEST_F(TabBarTest, ReleasingAnArrowGlidesInFiftyTicksToTheNextTab) {
  Make(330, 30, 10, 100);
  bar.OnLButtonDown(RightArrowX(), ArrowY());
  LControlTimer::AdvanceManualClock(30);  // the press step and three ticks: -40
  ASSERT_EQ(bar.scrollOffset, -40);
  bar.OnLButtonUp(RightArrowX(), ArrowY());
  LControlTimer::AdvanceManualClock(10);  // the repeat tick after the release starts the glide
  EXPECT_FALSE(bar.repeatTimer.IsArmed());
  ASSERT_EQ(bar.animation.steps, 50u);
  // Tabs 0-2 are in view (b = 50); the glide brings tab 3's right edge to W - H/2.
  const int target = bar.animation.to;
  EXPECT_EQ(target, -40 + 330 - (15 - 40 + 400) - 15);
  std::vector<int> offsets;
  for (int tick = 0; tick < 50; ++tick) {
    LControlTimer::AdvanceManualClock(10);
    offsets.push_back(bar.scrollOffset);
  }
  EXPECT_EQ(offsets.back(), target);
  EXPECT_NE(offsets[48], target);
  // Ease-out: the first tick moves most, the steps never grow.
  for (size_t i = 1; i < offsets.size(); ++i) {
    EXPECT_LE(std::abs(offsets[i] - offsets[i - 1]), std::abs(offsets[i - 1] - (i > 1 ? offsets[i - 2] : -40)) + 1);
  }
  EXPECT_FALSE(bar.animationTimer.IsArmed());
  EXPECT_EQ(bar.GetTab(3)->tabRect.right, 330 - 15);
}

TEST_F(TabBarTest, ReleasingTheRightArrowNearTheEndGlidesTheLastTabIntoView) {
  Make(330, 30, 10, 100);
  bar.scrollOffset = -650;
  bar.Layout();
  bar.OnLButtonDown(RightArrowX(), ArrowY());  // -660
  bar.OnLButtonUp(RightArrowX(), ArrowY());
  LControlTimer::AdvanceManualClock(10 + 500);
  EXPECT_EQ(bar.GetTab(9)->tabRect.right, 330 - 15);
  EXPECT_EQ(bar.scrollOffset, -700);
}

TEST_F(TabBarTest, ResizingKeepsTheSelectedTabInView) {
  Make(600, 30, 10, 100);
  bar.SelectTabByIndex(4);  // 15 + 400 .. 515
  EXPECT_EQ(bar.scrollOffset, 0);
  Resize(400, 30);  // partly hidden: brought fully into view
  EXPECT_EQ(bar.GetTab(4)->tabRect.right, 400 - 15);
  // A selected tab entirely outside the margins before and after a resize stays where it is.
  bar.SelectTabByIndex(0);
  bar.scrollOffset = -300;  // tab 0 at -285 .. -185
  bar.Layout();
  ASSERT_FALSE(bar.selectedVisible);
  Resize(580, 30);
  EXPECT_EQ(bar.GetTab(0)->tabRect.left, -285);
  EXPECT_EQ(bar.scrollOffset, -300);
}

TEST_F(TabBarTest, ClosePressesTooltipsAndTheSecondPressPair) {
  Make(400, 30, 3);
  bar.showCloseButtons = true;
  bar.closeCommand = 1100;
  bar.SelectTabByIndex(1);
  bar.Layout();
  LTab* tab = bar.GetTab(1);
  const LRectangle c = tab->closeRect;
  ASSERT_GT(c.right, c.left);
  // Released outside the cross: nothing is sent and the press is cleared.
  bar.OnLButtonDown((c.left + c.right) / 2, (c.top + c.bottom) / 2);
  EXPECT_EQ(bar.closePressed, tab);
  bar.OnLButtonUp(c.left - 20, 15);
  EXPECT_EQ(bar.closePressed, nullptr);
  EXPECT_TRUE(dialog.commands.empty());
  bar.OnLButtonDown((c.left + c.right) / 2, (c.top + c.bottom) / 2);
  bar.OnLButtonUp((c.left + c.right) / 2, (c.top + c.bottom) / 2);
  EXPECT_EQ(dialog.commands, std::vector<int>{1100});
  EXPECT_EQ(bar.closeRequested, tab);
  // Tooltips: the plain text on an unselected tab, with the shortcut on the selected one.
  AKView* view = dialog.FindControl(kBarId);
  bar.closeShortcut = LKey(kLKeyCommand | 'W', false);
  const LRectangle c0 = bar.GetTab(0)->closeRect;
  bar.OnMouseMove((c0.left + c0.right) / 2, (c0.top + c0.bottom) / 2);
  EXPECT_EQ(view->GetToolTip(), "Close this tab");
  bar.OnMouseMove((c.left + c.right) / 2, (c.top + c.bottom) / 2);
  char shortcut[260];
  LKey::GetShortcutText(bar.closeShortcut, shortcut);
  EXPECT_EQ(view->GetToolTip(), std::string("Close this tab (") + shortcut + ")");
  // The middle button closes a tab when the owner asks for it.
  bar.closeOnSecondaryPress = true;
  dialog.commands.clear();
  const LRectangle r2 = bar.GetTab(2)->tabRect;
  bar.OnMButtonDown(r2.left + 3, 15);
  bar.OnMButtonUp(r2.left + 3, 15);
  EXPECT_EQ(bar.closeRequested, bar.GetTab(2));
  EXPECT_EQ(dialog.commands, std::vector<int>{1100});
}

// The painted strip at a scale: background, baseline open under the selected tab, the selected
// tab's green, light caption ink, and the arrows when the tabs overflow.
void ProbeTabBar(LTabBar& bar, wintest::RecordingDialog& dialog, double scale) {
  bar.SelectTabByIndex(1);
  cairo_surface_t* s = Host()->RenderWindow(dialog.nsWindow.Get());
  ASSERT_NE(s, nullptr);
  const int H = bar.height;
  const int g = H - int(std::floor(0.1 * H + 0.5));
  probes::SavePng(s, "tab_bar", scale, 2, 2);
  const LRectangle sel = bar.GetTab(1)->tabRect;
  const LRectangle other = bar.GetTab(2)->tabRect;
  EXPECT_EQ(probes::Rgb(s, (other.left + other.right) / 2, g), 0x7D7D7Du);
  EXPECT_EQ(probes::Rgb(s, sel.left + 3, g), 0x4B4B4Bu);  // open under the selected tab
  EXPECT_EQ(probes::Rgb(s, sel.left + 3, sel.top + 3), 0x267A2Au);
  EXPECT_EQ(probes::Rgb(s, 2, 1), 0x4B4B4Bu);
  EXPECT_GT(probes::MaxGrey(s, sel.left, sel.top, sel.right - sel.left, g - sel.top), 240);
  EXPECT_GT(probes::MaxGrey(s, other.left + 2, other.top + 2, other.right - other.left - 4, g - other.top - 4), 190);
  // Right arrow drawn at the right end: its triangle in (205, 205, 205).
  ASSERT_TRUE(bar.CanScrollRight());
  const int a = int(std::floor(0.9 * H + 0.5));
  EXPECT_GT(probes::InkCount(s, bar.width - a, 0, a, g, 0x303030u), 0);
  EXPECT_EQ(probes::MaxGrey(s, bar.width - a / 2 - 2, g / 2 - 2, 4, 4), 205);
  cairo_surface_destroy(s);
}

TEST_F(TabBarTest, PaintedStripAtScaleOne) {
  Make(400, 30, 8, 0, 1.0);
  ProbeTabBar(bar, dialog, 1.0);
}

TEST_F(TabBarTest, PaintedStripAtScaleTwo) {
  Make(800, 60, 8, 0, 2.0);
  ProbeTabBar(bar, dialog, 2.0);
}

}  // namespace
