// The tabbed toolbar on a headless window: metrics at scale 1 and 2, hit areas, the press,
// release and hover states with the 0.3 s reset on a manual clock, squeezing of tabs, the
// overflow button at several widths, separators, shortcuts, and the painted strip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/windows/LControlTimer.h"
#include "gui/windows/LTabbedToolBar.h"
#include "platform/appkit/AKAccessibility.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/PaintedControlProbes.h"

namespace {

using wintest::Host;

constexpr int kToolBarId = 2000;

const LToolBar::ToolBarItem kHomeItems[] = {
    {0, 100, 0, nullptr, "Convert", "Convert the files"},
    {3, 101, 0, nullptr, "Resize", "Resize the pictures"},  // split
    {16, 102, 0, nullptr, "Rotate", "Rotate"},              // drop-down
    {6, 0, 0, nullptr, nullptr, nullptr},                   // separator
    {10, 103, 0, nullptr, "Grid", "Show the grid"},         // check
    {7, 104, 0, nullptr, "Small", "Small icons"},           // radio
    {7, 105, 0, nullptr, "Large", "Large icons"},           // radio
};
const LToolBar::ToolBarItem kEditItems[] = {
    {0, 200, 0, nullptr, "Crop", "Crop"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {0, 201, 0, nullptr, "Flip", "Flip"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {0, 202, 0, nullptr, "Mirror", "Mirror"},
};
const LTabbedToolBarTabDef kTabs[] = {
    {3001, "Home", kHomeItems, 7},
    {3002, "Edit", kEditItems, 5},
    {3003, "View", nullptr, 0},
    {0, nullptr, nullptr, 0},
};

class TabbedToolBarTest : public wintest::ControlsWindowTest {
 protected:
  void SetUp() override {
    ControlsWindowTest::SetUp();
    LControlTimer::UseManualClock(true);
  }
  void TearDown() override {
    bar.Destroy();
    LControlTimer::UseManualClock(false);
    ControlsWindowTest::TearDown();
  }
  // A toolbar width pixels wide (at most the window's width) painted once.
  void Make(double scale, int widthPoints = 480, const LTabbedToolBarTabDef* tabs = kTabs,
            const LAcceleratorEntry* keys = nullptr, int keyCount = 0) {
    Build(scale, true);
    bar.Create();
    bar.Init(&dialog, tabs, keys, keyCount, kToolBarId);
    Show();
    Relayout(int(widthPoints * scale));
  }
  void Relayout(int widthPixels) {
    int y = 0;
    bar.Layout(&y, widthPixels);
    Paint();
  }
  void Paint() {
    cairo_surface_t* s = Host()->RenderWindow(Native());
    if (s) cairo_surface_destroy(s);
  }
  LTabbedToolBarPrivate& P() { return *bar.p; }
  LTabbedToolBarItem& Item(int command) {
    for (LTabbedToolBarTab& tab : P().tabs) {
      for (LTabbedToolBarItem& item : tab.items) {
        if (item.command == command) return item;
      }
    }
    static LTabbedToolBarItem none;
    ADD_FAILURE() << "no button " << command;
    return none;
  }
  int MidY() { return P().tabRowHeight + P().buttonRowHeight / 2; }
  void Click(int x, int y) {
    P().OnLButtonDown(x, y);
    P().OnLButtonUp(x, y);
    LRunLoop::RunPending();
  }

  LTabbedToolBar bar;
};

TEST_F(TabbedToolBarTest, MetricsDoubleAtScaleTwo) {
  struct Case {
    double scale;
    int tabRow, buttonRow, tabHeight, minTab, gap, margin;
  } cases[] = {{1.0, 26, 59, 24, 74, 4, 2}, {2.0, 52, 117, 48, 148, 8, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    Make(c.scale);
    EXPECT_EQ(P().tabRowHeight, c.tabRow);
    EXPECT_EQ(P().buttonRowHeight, c.buttonRow);
    EXPECT_EQ(P().tabHeight, c.tabHeight);
    EXPECT_EQ(P().minTabWidth, c.minTab);
    EXPECT_EQ(P().tabGap, c.gap);
    EXPECT_EQ(P().tabTopMargin, c.margin);
    int x, y, w, h;
    dialog.GetControlRect(kToolBarId, &x, &y, &w, &h);
    EXPECT_EQ(h, c.tabRow + c.buttonRow);
    // Tabs start one gap in and sit one gap apart; the first is at least the minimum wide.
    EXPECT_EQ(P().tabs[1].x, c.gap);
    EXPECT_GE(P().tabs[1].width, c.minTab);
    EXPECT_EQ(P().tabs[2].x, P().tabs[1].x + P().tabs[1].width + c.gap);
    // The 19-pixel arrow boundary of a split button stays 19 pixels at every scale.
    LTabbedToolBarItem& resize = Item(101);
    ASSERT_TRUE(resize.painted);
    const int boundary = resize.x + 19 + resize.width / 2;
    bar.SetDropDownCommand(101, 4101);
    dialog.commands.clear();
    P().OnLButtonDown(boundary - 1, MidY());
    EXPECT_TRUE(resize.pressed);
    EXPECT_FALSE(resize.dropPressed);
    P().OnLButtonUp(boundary - 1, MidY());
    P().OnLButtonDown(boundary, MidY());
    EXPECT_TRUE(resize.dropPressed);
    P().OnLButtonUp(boundary, MidY());
    LRunLoop::RunPending();
    EXPECT_EQ(dialog.commands, (std::vector<int>{101, 4101}));
    bar.Destroy();
    dialog.Destroy();
  }
}

TEST_F(TabbedToolBarTest, TabsSelectOnReleaseWithinOneCharacter) {
  Make(1.0);
  const LTabbedToolBarTab& edit = P().tabs[2];
  const int cw = P().CharWidthsToPixels(1.0f);
  const int y = P().tabRowHeight - P().tabHeight / 2;
  struct Case {
    int releaseX, releaseY;
    bool selects;
  } cases[] = {
      {edit.x + edit.width / 2, y, true},
      {edit.x + edit.width + cw - 1, y, true},     // inside the slack
      {edit.x + edit.width + cw + 1, y, false},    // beyond it
      {edit.x + edit.width / 2, P().tabRowHeight + cw - 1, true},
      {edit.x + edit.width / 2, P().tabRowHeight + cw + 2, false},
  };
  for (const Case& c : cases) {
    P().currentTab = 1;
    dialog.commands.clear();
    P().OnLButtonDown(edit.x + edit.width / 2, y);
    EXPECT_EQ(P().pressedTab, 2);
    P().OnLButtonUp(c.releaseX, c.releaseY);
    EXPECT_EQ(P().currentTab, c.selects ? 2 : 1) << c.releaseX << "," << c.releaseY;
    EXPECT_EQ(dialog.commands.size(), c.selects ? 1u : 0u);
    if (c.selects) {
      EXPECT_EQ(dialog.commands[0], 3002);
    }
    EXPECT_EQ(P().pressedTab, -1);
  }
  // The placeholder is never hit, and a press right of the limit hits no tab.
  EXPECT_EQ(P().TabAt(0, y, false), -1);
  EXPECT_EQ(P().TabAt(P().rightLimit + 1, y, false), -1);
}

TEST_F(TabbedToolBarTest, ButtonsPostOnReleaseAndTheDropDownLookResetsAfterThreeTenths) {
  Make(1.0);
  bar.SetDropDownCommand(101, 4101);
  // A plain click posts on release, not before.
  LTabbedToolBarItem& convert = Item(100);
  P().OnLButtonDown(convert.x + 2, MidY());
  LRunLoop::RunPending();
  EXPECT_TRUE(dialog.commands.empty());
  EXPECT_TRUE(convert.pressed);
  EXPECT_EQ(P().capturedButton, &convert);
  // Moving off the captured button shows it raised, back on pressed again.
  P().OnMouseMove(convert.x + convert.width + 5, MidY());
  EXPECT_FALSE(convert.pressed);
  P().OnMouseMove(convert.x + 2, MidY());
  EXPECT_TRUE(convert.pressed);
  P().OnLButtonUp(convert.x + 2, MidY());
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.commands, std::vector<int>{100});
  // Releasing outside cancels.
  dialog.commands.clear();
  P().OnLButtonDown(convert.x + 2, MidY());
  P().OnLButtonUp(convert.x + convert.width + 40, MidY());
  LRunLoop::RunPending();
  EXPECT_TRUE(dialog.commands.empty());

  // The drop-down button posts its own command on the press; the look clears 0.3 s later.
  LTabbedToolBarItem& rotate = Item(102);
  P().OnLButtonDown(rotate.x + 2, MidY());
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.commands, std::vector<int>{102});
  EXPECT_TRUE(rotate.pressed);
  EXPECT_FALSE(rotate.busy);
  P().OnLButtonUp(rotate.x + 2, MidY());
  EXPECT_TRUE(rotate.pressed);  // a drop-down's release does not click it
  LControlTimer::AdvanceManualClock(299);
  EXPECT_TRUE(rotate.pressed);
  LControlTimer::AdvanceManualClock(1);
  EXPECT_FALSE(rotate.pressed);

  // The split button's arrow part posts the drop-down command; a second press re-arms the timer.
  dialog.commands.clear();
  LTabbedToolBarItem& resize = Item(101);
  const int arrowX = resize.x + resize.width - 3;
  P().OnLButtonDown(arrowX, MidY());
  P().OnLButtonUp(arrowX, MidY());
  LControlTimer::AdvanceManualClock(200);
  P().OnLButtonDown(arrowX, MidY());
  P().OnLButtonUp(arrowX, MidY());
  LControlTimer::AdvanceManualClock(200);
  EXPECT_TRUE(resize.dropPressed);
  LControlTimer::AdvanceManualClock(100);
  EXPECT_FALSE(resize.dropPressed);
  LRunLoop::RunPending();
  EXPECT_EQ(dialog.commands, (std::vector<int>{4101, 4101}));
}

TEST_F(TabbedToolBarTest, CheckAndRadioButtonsAndGreyedCommands) {
  Make(1.0);
  LTabbedToolBarItem& grid = Item(103);
  LTabbedToolBarItem& small = Item(104);
  LTabbedToolBarItem& large = Item(105);
  Click(grid.x + 2, MidY());
  EXPECT_TRUE(grid.checked);
  Click(grid.x + 2, MidY());
  EXPECT_FALSE(grid.checked);
  Click(small.x + 2, MidY());
  EXPECT_TRUE(small.checked);
  Click(large.x + 2, MidY());
  EXPECT_TRUE(large.checked);
  EXPECT_FALSE(small.checked);
  // A greyed button still takes the click; only its look and IsItemEnabled change.
  bar.SetItemDisabled(100, true);
  EXPECT_FALSE(bar.IsItemEnabled(100));
  EXPECT_TRUE(bar.IsItemEnabled(101));
  EXPECT_FALSE(bar.IsItemEnabled(999));
  dialog.commands.clear();
  Paint();
  Click(Item(100).x + 2, MidY());
  EXPECT_EQ(dialog.commands, std::vector<int>{100});
}

TEST_F(TabbedToolBarTest, HoverMakesButtonsHotAndTabsHovered) {
  Make(1.0);
  LTabbedToolBarItem& convert = Item(100);
  P().OnMouseMove(convert.x + 2, MidY());
  EXPECT_TRUE(convert.hot);
  EXPECT_TRUE(convert.tooltipShown);
  P().OnMouseMove(convert.x + convert.width + 1, MidY());
  EXPECT_FALSE(convert.hot);
  const LTabbedToolBarTab& view = P().tabs[3];
  P().OnMouseMove(view.x + 2, P().tabRowHeight - 3);
  EXPECT_EQ(P().hoveredTab, 3);
  P().OnMouseLeave();
  EXPECT_EQ(P().hoveredTab, -1);
  // The current tab is never hovered: moving onto it releases the hovered tab.
  P().OnMouseMove(view.x + 2, P().tabRowHeight - 3);
  P().OnMouseMove(P().tabs[1].x + 2, P().tabRowHeight - 3);
  EXPECT_EQ(P().hoveredTab, -1);
  // The help button: hover, press and release call the owner's help.
  P().OnMouseMove(P().helpX + 1, P().helpY + 1);
  EXPECT_EQ(P().helpHover, 1);
  EXPECT_EQ(P().tooltipTarget, 1);
  P().OnLButtonDown(P().helpX + 1, P().helpY + 1);
  EXPECT_EQ(P().helpPressed, 1);
  P().OnLButtonUp(P().helpX + 1, P().helpY + 1);
  EXPECT_EQ(P().helpPressed, 0);
}

TEST_F(TabbedToolBarTest, TabsGiveUpWidthFromTheLastBackwards) {
  const LTabbedToolBarTabDef longTabs[] = {
      {1, "Convert and resize", nullptr, 0}, {2, "Watermarks and borders", nullptr, 0},
      {3, "Colour adjustments", nullptr, 0}, {4, "Metadata", nullptr, 0},
      {5, "Output settings", nullptr, 0},   {0, nullptr, nullptr, 0},
  };
  for (int widthPoints : {900, 480, 400, 300}) {
    SCOPED_TRACE(widthPoints);
    Make(1.0, 480, longTabs);
    Relayout(widthPoints);
    int squeezed = 0, lastSqueezed = -1;
    const int natural = P().minTabWidth;
    for (int i = 1; i <= 5; ++i) {
      const LTabbedToolBarTab& tab = P().tabs[size_t(i)];
      if (tab.squeeze > 0) {
        ++squeezed;
        lastSqueezed = i;
      }
      EXPECT_GE(tab.squeeze, 0);
      EXPECT_GE(tab.width, 8);
    }
    if (widthPoints == 900) {
      EXPECT_EQ(squeezed, 0);
    }
    if (widthPoints < 900) {
      EXPECT_GT(squeezed, 0);
      EXPECT_EQ(lastSqueezed, 5);  // the last tab gives first
      // Room left of the help button is respected unless every tab is at its floor.
      const LTabbedToolBarTab& last = P().tabs[5];
      const bool floor = P().tabs[1].squeeze > 0;
      if (!floor) {
        EXPECT_LE(last.x + last.width - P().tabs[1].x, P().rightLimit) << natural;
      }
    }
    bar.Destroy();
    dialog.Destroy();
  }
}

TEST_F(TabbedToolBarTest, NarrowWidthsShowTheOverflowButton) {
  for (int widthPoints : {900, 420, 300, 200}) {
    SCOPED_TRACE(widthPoints);
    Make(1.0, 480);
    Relayout(widthPoints);
    LTabbedToolBarTab& home = P().tabs[1];
    LTabbedToolBarItem& overflow = home.items.back();
    ASSERT_TRUE(overflow.overflow);
    auto entries = P().HiddenItemsMenuEntries();
    if (widthPoints >= 900) {
      EXPECT_TRUE(overflow.hidden);
      EXPECT_TRUE(entries.empty());
      bar.Destroy();
      dialog.Destroy();
      continue;
    }
    EXPECT_FALSE(overflow.hidden);
    EXPECT_TRUE(overflow.painted);
    EXPECT_EQ(overflow.x + overflow.width, widthPoints - 1);
    EXPECT_FALSE(entries.empty());
    for (const LTabbedToolBarItem& item : home.items) {
      if (item.IsDivider() || item.overflow) continue;
      if (item.painted) {
        EXPECT_LT(item.x + item.width, overflow.x) << item.label;
      }
      // A button that did not fit cannot be clicked.
      if (!item.painted) {
        EXPECT_NE(P().ButtonAt(item.x + 1, MidY()), &item) << item.label;
      }
    }
    // The split button is offered as "Resize..." with its drop-down command.
    bar.SetDropDownCommand(101, 4101);
    for (const auto& e : P().HiddenItemsMenuEntries()) {
      if (e.text == "Resize...") {
        EXPECT_EQ(e.command, 4101);
      }
    }
    bar.Destroy();
    dialog.Destroy();
  }
}

TEST_F(TabbedToolBarTest, SeparatorsVanishWithTheButtonsAroundThem) {
  Make(1.0);
  P().currentTab = 2;
  Paint();
  auto shownSeparators = [&] {
    int n = 0;
    for (const LTabbedToolBarItem& item : P().tabs[2].items) {
      n += (item.style & kToolItemSeparator) && !item.hidden;
    }
    return n;
  };
  EXPECT_EQ(shownSeparators(), 2);
  bar.SetItemHidden(201, true);  // Crop | Flip | Mirror → Crop | Mirror
  Paint();
  EXPECT_EQ(shownSeparators(), 1);
  bar.SetItemHidden(200, true);  // a leading separator goes too
  Paint();
  EXPECT_EQ(shownSeparators(), 0);
}

TEST_F(TabbedToolBarTest, FirstShortcutEntryWinsAndHandleCallsWithoutControlDoNothing) {
  const LAcceleratorEntry keys[] = {{kLKeyCommand | 'R', 101}, {kLKeyCommand | 'T', 101},
                                    {kLKeyCommand | 'K', 100}};
  Make(1.0, 480, kTabs, keys, 3);
  char expected[260];
  LKey::GetShortcutText(LKey(kLKeyCommand | 'R', false), expected);
  EXPECT_STREQ(Item(101).shortcutText, expected);
  EXPECT_EQ(Item(101).shortcut.code, kLKeyCommand | 'R');

  LTabbedToolBar empty;
  int y = 5;
  empty.Layout(&y, 100);
  empty.SetItemHidden(100, true);
  empty.SetItemText(100, "x");
  EXPECT_FALSE(empty.IsItemEnabled(100));
  EXPECT_FALSE(empty.GetItemRect(100, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(y, 5);
  // Every command tab ends with the suite button, a flexible space and the overflow button.
  const auto& items = P().tabs[1].items;
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[7].command, 98);
  EXPECT_EQ(items[8].style, kToolItemFlexibleSpace);
  EXPECT_TRUE(items[9].overflow);
  // Texts longer than 259 bytes are cut.
  bar.SetItemText(100, std::string(300, 'a').c_str());
  EXPECT_EQ(strlen(Item(100).label), 259u);
}

TEST_F(TabbedToolBarTest, AnEmptyTableDrawsNoTabsAndTakesNoClicks) {
  const LTabbedToolBarTabDef none[] = {{0, nullptr, nullptr, 0}};
  Make(1.0, 480, none);
  ASSERT_EQ(P().tabs.size(), 2u);  // the placeholder and the end record
  EXPECT_EQ(P().CurrentTab(), nullptr);
  Click(20, 10);
  Click(20, MidY());
  EXPECT_TRUE(dialog.commands.empty());
}

// The painted strip: tab row, selected tab, button row and labels at a scale.
void ProbeToolBar(TabbedToolBarTest* t, LTabbedToolBarPrivate& p, wintest::RecordingDialog& dialog,
                  double scale) {
  static_cast<void>(t);
  cairo_surface_t* s = Host()->RenderWindow(dialog.nsWindow.Get());
  ASSERT_NE(s, nullptr);
  int cx = 0, cy = 0, cw = 0, ch = 0;
  dialog.GetControlRect(kToolBarId, &cx, &cy, &cw, &ch);
  probes::SavePng(s, "tabbed_toolbar", scale, cx + cw / 2, cy + 2);
  const int k = int(scale);
  // Tab row background above the tabs, and the strip line under an unselected tab.
  EXPECT_EQ(probes::Rgb(s, cx + cw / 2, cy + 1), 0x303030u);
  const LTabbedToolBarTab& edit = p.tabs[2];
  EXPECT_EQ(probes::Rgb(s, cx + edit.x + 2, cy + p.tabRowHeight - 1), 0x5C5C5Cu);
  // The selected tab's fill reaches over that line.
  const LTabbedToolBarTab& home = p.tabs[1];
  EXPECT_EQ(probes::Rgb(s, cx + home.x + 2 * k, cy + p.tabRowHeight - 1), 0x4B4B4Bu);
  EXPECT_EQ(probes::Rgb(s, cx + home.x, cy + p.tabTopMargin + 4 * k), 0x5C5C5Cu);  // its border
  // White label ink inside each tab.
  EXPECT_GT(probes::MaxGrey(s, cx + edit.x, cy + p.tabRowHeight - p.tabHeight, edit.width, p.tabHeight), 200);
  // The button row's black bottom line and a button label's white ink.
  EXPECT_EQ(probes::Rgb(s, cx + cw / 2, cy + p.tabRowHeight + p.buttonRowHeight - 1), 0x000000u);
  const LTabbedToolBarItem& convert = p.tabs[1].items[0];
  EXPECT_GT(probes::MaxGrey(s, cx + convert.x, cy + convert.y + convert.height / 2, convert.width,
                            convert.height / 2), 220);
  // The help badge lies right of the limit, inside the tab row.
  EXPECT_GT(p.helpX, p.rightLimit);
  EXPECT_LE(p.helpY + p.helpSize, p.tabRowHeight);
  cairo_surface_destroy(s);
}

TEST_F(TabbedToolBarTest, PaintedStripAtScaleOne) {
  Make(1.0);
  ProbeToolBar(this, P(), dialog, 1.0);
}

TEST_F(TabbedToolBarTest, PaintedStripAtScaleTwo) {
  Make(2.0);
  LTabbedToolBarItem& resize = Item(101);
  resize.dropPressed = true;
  Item(104).checked = true;
  ProbeToolBar(this, P(), dialog, 2.0);
}

}  // namespace

namespace {

// Each key stop of the button row is the focused element a screen reader follows, a split
// button's main half (which its ring takes in with the arrow) and a drop-down alike.
TEST_F(TabbedToolBarTest, EachKeyStopIsTheFocusedAccessibleElement) {
  Make(1.0);
  AKView* view = P().GetTargetView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(dialog.MakeFirstResponder(view));
  for (const char* label : {"Convert", "Resize", "Rotate", "Grid"}) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(P().MoveKeyStop(1));
    Paint();
    std::vector<std::string> focused;
    for (const AKAccessibleNode& part : AKAccessibleChildren({view, kAKAccessibleWhole})) {
      AKAccessibleInfo info;
      if (AKDescribeAccessible(part, &info) && (info.states & kAKAccessibleFocused))
        focused.push_back(info.name);
    }
    EXPECT_EQ(focused, std::vector<std::string>{label});
  }
}

}  // namespace
