// The shell's painted parts and dialogs on the headless host.
#include <signal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/LWelcomeOverlay.h"
#include "app/shell/LAboutBox.h"
#include "app/shell/LInfoBar.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/LStartupOptions.h"
#include "base/settings/LSettings.h"
#include "base/system/LComponentNotices.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LWindowMessages.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKEndingSignals.h"
#include "platform/appkit/AKEvent.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

bool Inside(const LRectangle& r, int x, int y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

TEST(ShellInfoBar, LayoutAtScaleOneAndTwo) {
  struct Case {
    double scale;
    int width, message;
    int buttons[3];
    int closeWidth;  // a close button's; 0: the mark
  } cases[] = {
      {1, 1000, 300, {0, 0, 0}, 0},   {1, 1000, 300, {60, 0, 0}, 0},  {1, 1000, 300, {60, 200, 40}, 0},
      {2, 2000, 600, {0, 0, 0}, 0},   {2, 2000, 600, {120, 0, 0}, 0}, {2, 2000, 600, {120, 400, 80}, 0},
      {1, 300, 900, {60, 0, 0}, 0},   {1, 1000, 900, {60, 200, 40}, 36}, {2, 2000, 600, {120, 0, 0}, 72},
  };
  for (const Case& c : cases) {
    const float cw = float(8 * c.scale), ch = float(17 * c.scale);
    const int H = InfoBarHeight(ch);
    EXPECT_EQ(H, int(ch * 2.375 + 0.5));
    LInfoBarLayout l = LayoutInfoBar(c.width, H, cw, ch, c.message, c.buttons, c.closeWidth);
    const int margin = int(2 * cw + 0.5), g = int(2.375 * ch + 0.5);
    EXPECT_EQ(l.close.right, c.width - margin);
    EXPECT_EQ(l.close.right - l.close.left, c.closeWidth ? c.closeWidth : g / 3);
    int previousRight = l.messageX + std::min(c.message, std::max(l.messageSpace, 0));
    int count = 0;
    for (int i = 0; i < 3; ++i) {
      const LRectangle& b = l.buttons[i];
      if (!c.buttons[i]) {
        EXPECT_EQ(b.right - b.left, 0);
        continue;
      }
      ++count;
      // Each button is at least 15 characters wide, its text with a margin on both sides.
      EXPECT_EQ(b.right - b.left, std::max(int(15 * cw + 0.5), c.buttons[i] + 2 * margin));
      EXPECT_EQ(b.bottom - b.top, (int(1.23 * ch + 0.5) / 2) * 2);
      EXPECT_GE(b.left, previousRight + int(1.25 * cw + 0.5)) << i;
      previousRight = b.right;
    }
    if (count) {
      EXPECT_LE(previousRight, l.close.left);
    }
    if (!count && c.message < l.messageSpace) {
      // Without buttons the message is centred in the space left of the close mark.
      EXPECT_NEAR(l.messageX, (l.close.left - c.message) / 2, 1);
    }
    // Everything sits inside the bar's height.
    EXPECT_GE(l.close.top, 0);
    EXPECT_LE(l.close.bottom, H);
  }
}

class InfoBarWindow : public wintest::ControlsWindowTest {
 protected:
  void Build(double scale) {
    ControlsWindowTest::Build(scale);
    bar.Create(&dialog);
    Show();
  }
  void Place(double scale) {
    int x = 0, y = 0, w = int(480 * scale), h = int(360 * scale);
    bar.Place(&x, &y, &w, &h);
    bar.UpdateSizeFromView();
    bar.UpdateLayout();
  }
  static int CentreX(const LRectangle& r) { return (r.left + r.right) / 2; }
  static int CentreY(const LRectangle& r) { return (r.top + r.bottom) / 2; }
  LInfoBar bar;
};

TEST_F(InfoBarWindow, HitTestsAndClicksAtScaleOneAndTwo) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Build(scale);
    dialog.commands.clear();
    bar.ShowMessage("There is only 300 MB of space remaining", "Empty Trash", 9110, "Later", 0,
                    nullptr, 0, -1, 0);
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.closeCommand, 0);
    Place(scale);
    // Beside two buttons at this width the message wraps: the bar grows by the line it adds.
    EXPECT_GT(bar.height, InfoBarHeight(dialog.charHeightPixels));
    const LRectangle b1 = bar.buttons[0].rect, b2 = bar.buttons[1].rect;
    ASSERT_GT(b1.right - b1.left, 0);
    EXPECT_FALSE(Inside(b1, CentreX(b2), CentreY(b2)));
    EXPECT_EQ(bar.HitTest(CentreX(b1), CentreY(b1)), 9110);
    EXPECT_EQ(bar.HitTest(CentreX(b2), CentreY(b2)), 0);
    EXPECT_EQ(bar.HitTest(CentreX(bar.closeRect), CentreY(bar.closeRect)), 0);
    EXPECT_EQ(bar.HitTest(1, 1), -1);
    // Right edges are outside.
    EXPECT_NE(bar.HitTest(b1.right, CentreY(b1)), 9110);

    // Pressing one button and releasing over another does nothing but clear the hover.
    bar.OnLButtonDown(CentreX(b1), CentreY(b1));
    bar.OnLButtonUp(CentreX(b2), CentreY(b2));
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.hover, -1);
    EXPECT_EQ(Count(9110), 0);
    // A button's click hides the bar and sends its command.
    bar.OnLButtonDown(CentreX(b1), CentreY(b1));
    bar.OnLButtonUp(CentreX(b1), CentreY(b1));
    EXPECT_FALSE(bar.shown);
    EXPECT_EQ(Count(9110), 1);
    // A button of command 0, and the close mark of close command -1, hide and send nothing.
    const size_t before = dialog.commands.size();
    bar.ShowMessage("Done", "OK", 0, nullptr, 0, nullptr, 0, -1, 1);
    Place(scale);
    EXPECT_EQ(bar.height, InfoBarHeight(dialog.charHeightPixels));
    const LRectangle ok = bar.buttons[0].rect;
    bar.OnLButtonDown(CentreX(ok), CentreY(ok));
    bar.OnLButtonUp(CentreX(ok), CentreY(ok));
    EXPECT_FALSE(bar.shown);
    bar.ShowMessage("Done", nullptr, 0, nullptr, 0, nullptr, 0, -1, 2);
    Place(scale);
    bar.OnLButtonDown(CentreX(bar.closeRect), CentreY(bar.closeRect));
    bar.OnLButtonUp(CentreX(bar.closeRect), CentreY(bar.closeRect));
    EXPECT_FALSE(bar.shown);
    EXPECT_EQ(dialog.commands.size(), before);
    bar.Detach();
    dialog.Destroy();
  }
}

// Button texts are cut on a character boundary; the message stays whole, as a combine's list of
// the files it left out and why can be long.
TEST(ShellInfoBar, OverlongButtonTextsAreCutOnACharacterBoundary) {
  LInfoBar bar;
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  bar.ShowMessage(wide.c_str(), (std::string(258, 'b') + "\xC3\xA9").c_str(), 5, nullptr, 0,
                  nullptr, 0, 7, 0);
  EXPECT_EQ(bar.message, wide);
  EXPECT_EQ(bar.buttons[0].text, std::string(258, 'b'));
  EXPECT_EQ(bar.closeCommand, 7);
  EXPECT_TRUE(bar.buttons[1].text.empty());
  EXPECT_EQ(bar.buttons[1].command, -1);
}

TEST(ShellAbout, NoticesJoinedNewestFirstAndTabs) {
  RegisterComponentNotice("First library\r\nlicence", nullptr);
  RegisterComponentNotice("Second library\r\nlicence", nullptr);
  std::string licence, credits;
  LAboutBox::BuildTexts(&licence, &credits);
  const std::string separator = "\r\n\r\n===================\r\n\r\n";
  const size_t second = licence.find(separator + "Second library");
  const size_t first = licence.find(separator + "First library");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(second, first);
  EXPECT_EQ(licence.find("QUORVANTA IMAGE CONVERTER"), 0u);
  EXPECT_TRUE(credits.empty());

  struct Case {
    std::string licence, credits;
    int count;
    const char* last;
  } cases[] = {
      {"L", "", 2, "License Terms"},
      {"L", "C", 3, "Credits"},
      {"", "C", 2, "Credits"},
      {"", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    const char* tabs[3] = {};
    const int n = LAboutBox::TabsFor(c.licence, c.credits, tabs);
    EXPECT_EQ(n, c.count);
    if (n) {
      EXPECT_STREQ(tabs[0], "About");
      EXPECT_STREQ(tabs[n - 1], c.last);
    }
  }
  // The window and drawing libraries' credit gives the box its third tab.
  RegisterShellComponentNotices();
  LAboutBox::BuildTexts(&licence, &credits);
  const char* tabs[3] = {};
  EXPECT_EQ(LAboutBox::TabsFor(licence, credits, tabs), 3);
}

TEST(ShellWelcome, ButtonCompactBelowSixtyByThirtyCharacters) {
  struct Case {
    int width, height;
    bool compact;
  } cases[] = {{480, 600, false}, {479, 600, true}, {1000, 510, false}, {1000, 509, true}};
  for (const Case& c : cases) {
    bool compact = false;
    LRectangle r = WelcomeButtonRect(c.width, c.height, 8, 17, &compact);
    EXPECT_EQ(compact, c.compact) << c.width << "x" << c.height;
    EXPECT_EQ(r.right - r.left, compact ? 240 : 464);
    EXPECT_EQ(r.bottom - r.top, compact ? 38 : 102);
    EXPECT_EQ(r.left, (c.width - (r.right - r.left)) / 2);
  }
}

TEST(ShellKeys, MonitorLeavesTypingToTextControls) {
  struct Case {
    bool modal, text;
    uint64_t flags;
    bool takes;
  } cases[] = {
      {false, false, 0, true},
      {false, true, 0, false},
      {false, true, kAKEventModifierShift, false},
      {false, true, kAKEventModifierCommand, true},
      {false, true, kAKEventModifierOption, true},
      {true, false, kAKEventModifierCommand, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MainWindowKeyMonitorTakes(c.modal, c.text, c.flags), c.takes);
}

}  // namespace

namespace {

class AboutWindow : public wintest::SettingsWindowTest {};

bool Shown(const LWindow& w, int id) {
  AKView* v = w.FindControl(id);
  return v && !v->IsHiddenOrHasHiddenAncestor();
}

TEST_F(AboutWindow, TabsSwitchBetweenTheAboutPageAndTheTexts) {
  RegisterShellComponentNotices();
  LAboutBox box;
  ASSERT_TRUE(box.CreateDialogWindow(400, 300, nullptr));
  box.OnInitDialog();
  box.ShowWindow(true);
  box.ready = true;
  LRunLoop::RunPending();
  EXPECT_EQ(box.GetTabCount(108), 3);
  EXPECT_TRUE(Shown(box, 102));
  // The version line is the program's one version text.
  char version[260] = {};
  box.GetControlText(103, version);
  EXPECT_EQ(std::string(version), std::string("Version ") + kProgramVersionText);
  // The maker's page, named without a scheme, opens over https.
  auto* link = dynamic_cast<LCocoaHyperLinkImpl*>(box.FindControl(107));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetURL(), "https://www.ostrelsoftware.example/quorvanta/");
  EXPECT_FALSE(Shown(box, 110));
  box.SelectTab(108, 1);
  wintest::RunUntil([&] { return Shown(box, 110); });
  EXPECT_TRUE(Shown(box, 110));
  EXPECT_FALSE(Shown(box, 102));
  std::string text;
  box.GetControlTextLong(110, &text);
  EXPECT_EQ(text.find("QUORVANTA IMAGE CONVERTER"), 0u);
  box.SelectTab(108, 2);
  wintest::RunUntil([&] {
    std::string t;
    box.GetControlTextLong(110, &t);
    return t.find("GTK") == 0;
  });
  box.GetControlTextLong(110, &text);
  EXPECT_EQ(text.find("GTK"), 0u);
  box.SelectTab(108, 0);
  wintest::RunUntil([&] { return Shown(box, 102); });
  EXPECT_TRUE(Shown(box, 102));
  box.Destroy();
}

}  // namespace

namespace {

// The box drawn at both scales; with QV_SHOT_DIR set the pictures are kept for a look.
TEST_F(AboutWindow, PagesFitTheBoxAtScaleOneAndTwo) {
  RegisterShellComponentNotices();
  for (double scale : {1.0, 2.0}) {
    wintest::Host()->SetSingleScreen(1440, 900, scale);
    LAboutBox box;
    ASSERT_TRUE(box.CreateDialogWindow(int(62.5 * 8 * scale), int(30 * 17 * scale), nullptr));
    box.OnInitDialog();
    box.ShowWindow(true);
    box.ready = true;
    LRunLoop::RunPending();
    int w = 0, h = 0;
    box.GetClientSize(&w, &h);
    for (int id : {101, 102, 103, 104, 107, 108}) {
      int x = 0, y = 0, cw = 0, ch = 0;
      box.GetControlRect(id, &x, &y, &cw, &ch);
      EXPECT_GE(x, 0) << id << " at " << scale;
      EXPECT_GE(y, 0) << id << " at " << scale;
      EXPECT_LE(x + cw, w + 1) << id << " at " << scale;
      EXPECT_LE(y + ch, h + 1) << id << " at " << scale;
    }
    for (int tab : {0, 1}) {
      box.SelectTab(108, tab);
      LRunLoop::RunPending();
      if (const char* folder = getenv("QV_SHOT_DIR")) {
        cairo_surface_t* s = wintest::Host()->RenderWindow(box.nsWindow.Get());
        std::string name = std::string(folder) + "/about-" + std::to_string(int(scale)) + "-" + std::to_string(tab) + ".png";
        cairo_surface_write_to_png(s, name.c_str());
        cairo_surface_destroy(s);
      }
    }
    box.Destroy();
  }
}

}  // namespace

namespace {

class WelcomeWindow : public wintest::SettingsWindowTest {};

struct MessageLog : LInterWinMessageHandler {
  void OnWindowMessage(int id, uint64_t, uint64_t) override { ids.push_back(id); }
  std::vector<int> ids;
};

// The overlay is a popup of the owner's frame; a click anywhere ends it for good and tells the
// owner, while the owner going away with it up ends it without that.
TEST_F(WelcomeWindow, ClickAnywhereEndsItForGoodAndTellsTheOwner) {
  for (bool click : {true, false}) {
    SCOPED_TRACE(click);
    DeleteSetting("Settings", "WelcomeDismissed");
    LDialog owner;
    ASSERT_TRUE(owner.CreateDialogWindow(500, 300, nullptr));
    owner.ShowWindow(true);
    MessageLog log;
    log.Register(&owner, kWelcomeClosedMessage);
    auto overlay = std::make_unique<LHelpOverlayWindow>(&owner, kMainWindowHelpEntries, 7, kWelcomeClosedMessage, 376,
                                                        40, 30, 500, 300);
    ASSERT_TRUE(overlay->Show());
    LRunLoop::RunPending();
    int w = 0, h = 0;
    overlay->GetWindowSize(&w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(overlay->panel.width, 500);
    if (click) {
      // A corner, far from the button.
      overlay->panel.OnLButtonUp(3, 3);
      wintest::RunUntil([&] { return !overlay->IsValid() && !log.ids.empty(); });
      EXPECT_FALSE(overlay->IsValid());
      EXPECT_EQ(log.ids, std::vector<int>{kWelcomeClosedMessage});
      EXPECT_FALSE(ShouldShowWelcomeOverlay());
      overlay.reset();
      log.Unregister();
      owner.Destroy();
    } else {
      log.Unregister();
      owner.Destroy();
      wintest::RunUntil([&] { return !overlay->IsValid(); });
      EXPECT_FALSE(overlay->IsValid());
      EXPECT_TRUE(ShouldShowWelcomeOverlay());
    }
  }
}

// A screen reader meets the overlay as a panel named "Welcome" holding one push button, "Click to
// Get Started", that has the keyboard's focus; Space presses it as Return and Escape do.
TEST_F(WelcomeWindow, ThePanelAndItsButtonAreNamedAndTheButtonHasTheFocus) {
  DeleteSetting("Settings", "WelcomeDismissed");
  LDialog owner;
  ASSERT_TRUE(owner.CreateDialogWindow(500, 300, nullptr));
  owner.ShowWindow(true);
  auto overlay = std::make_unique<LHelpOverlayWindow>(&owner, kMainWindowHelpEntries, 7,
                                                      kWelcomeClosedMessage, 376, 40, 30, 500, 300);
  ASSERT_TRUE(overlay->Show());
  LRunLoop::RunPending();
  std::vector<std::pair<AKAccessibleInfo, int>> seen;  // each element with its depth
  std::vector<std::pair<AKAccessibleNode, int>> pending;
  for (const AKAccessibleNode& node : AKAccessibleWindowChildren(overlay->GetNSWindow()))
    pending.push_back({node, 0});
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    AKAccessibleInfo info;
    if (AKDescribeAccessible(node, &info)) seen.push_back({info, depth});
    for (const AKAccessibleNode& child : AKAccessibleChildren(node))
      pending.push_back({child, depth + 1});
  }
  const auto find = [&](AKAccessibleRole role,
                        const std::string& name) -> const std::pair<AKAccessibleInfo, int>* {
    for (const auto& entry : seen) {
      if (entry.first.role == role && entry.first.name == name) return &entry;
    }
    return nullptr;
  };
  const auto* panel = find(AKAccessibleRole::kPanel, "Welcome");
  const auto* button = find(AKAccessibleRole::kPushButton, "Click to Get Started");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(button, nullptr);
  EXPECT_GT(button->second, panel->second) << "the button lies inside the panel";
  EXPECT_TRUE(button->first.states & kAKAccessibleFocused) << "the button has the focus";
  EXPECT_FALSE(panel->first.description.empty());
  LKey space;
  space.code = uint32_t(kAKKeySpace) << 24;
  EXPECT_TRUE(overlay->panel.OnKeyDown(space));
  wintest::RunUntil([&] { return !overlay->IsValid(); });
  EXPECT_FALSE(overlay->IsValid());
  EXPECT_FALSE(ShouldShowWelcomeOverlay());
  overlay.reset();
  owner.Destroy();
}

}  // namespace

namespace {

class WelcomeTips : public wintest::SettingsWindowTest {};

// Placing the welcome tips waits for nobody once a signal to end the program has come: the
// overlay that a start-up step shows then places none, where it otherwise places them all.
TEST_F(WelcomeTips, GiveWayToASignalThatEndsTheProgram) {
  for (bool ending : {false, true}) {
    SCOPED_TRACE(ending);
    DeleteSetting("Settings", "WelcomeDismissed");
    AKHandleEndingSignals([](int) {});
    if (ending) {
      ASSERT_EQ(raise(SIGTERM), 0);
    }
    LDialog owner;
    ASSERT_TRUE(owner.CreateDialogWindow(900, 600, nullptr));
    owner.ShowWindow(true);
    auto overlay = std::make_unique<LHelpOverlayWindow>(&owner, kMainWindowHelpEntries, 7, kWelcomeClosedMessage, 376,
                                                        40, 30, 900, 600);
    ASSERT_TRUE(overlay->Show());
    const auto placed = [&] {
      int count = 0;
      for (const AKRect& frame : overlay->TipFrames()) count += frame.size.width > 0;
      return count;
    };
    if (!ending) {
      wintest::RunUntil([&] { return placed() == 7; }, 60000);
      EXPECT_EQ(placed(), 7);
    } else {
      // The panel's first paint asks for the tips, which the loop then takes up.
      wintest::RunUntil([&] { return overlay->panel.painted; }, 60000);
      for (int i = 0; i < 20; ++i) LRunLoop::RunPending();
      EXPECT_EQ(placed(), 0);
    }
    AKStopHandlingEndingSignals();
    overlay.reset();
    owner.Destroy();
  }
}

// A target the owner lays out only after the tips came (a toolbar lays out its buttons when it
// first paints, late on a busy machine) gets its tip once it has a place.
TEST_F(WelcomeTips, ATargetLaidOutLateGetsItsTip) {
  DeleteSetting("Settings", "WelcomeDismissed");
  LDialog owner;
  ASSERT_TRUE(owner.CreateDialogWindow(900, 600, nullptr));
  owner.ShowWindow(true);
  auto overlay = std::make_unique<LHelpOverlayWindow>(&owner, kMainWindowHelpEntries, 7, kWelcomeClosedMessage, 376,
                                                      40, 30, 900, 600);
  const int late = kMainWindowHelpEntries[0].target;
  bool laidOut = false;
  // Every target in a column of its own.
  overlay->locateTarget = [&](int target, LRectangle* client) {
    for (int k = 0; k < 7; ++k) {
      if (kMainWindowHelpEntries[k].target != target) continue;
      if (target == late && !laidOut) *client = {};
      else *client = {40 + 110 * k, 200, 40 + 110 * k + 80, 230};
      return true;
    }
    return false;
  };
  ASSERT_TRUE(overlay->Show());
  const auto tipAt = [&](int entry) { return !overlay->TipFrames()[size_t(entry)].IsEmpty(); };
  const auto placed = [&] {
    int count = 0;
    for (const AKRect& frame : overlay->TipFrames()) count += !frame.IsEmpty();
    return count;
  };
  wintest::RunUntil([&] { return placed() == 6; }, 60000);
  ASSERT_EQ(placed(), 6) << "the tips of the targets with a place come at the panel's first paint";
  EXPECT_FALSE(tipAt(0));
  laidOut = true;
  wintest::RunUntil([&] { return tipAt(0); }, 60000);
  EXPECT_TRUE(tipAt(0)) << "the target laid out late has no tip";
  EXPECT_EQ(placed(), 7);
  overlay.reset();
  owner.Destroy();
}

}  // namespace
