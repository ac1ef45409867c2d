// Keyboard focus in a window built in code: Tab and Shift+Tab visit the controls in reading order
// (rows from the top, each from the left, whatever order they were made in), a painted control's
// own stops come one by one, display-only, disabled and hidden controls are passed by; Space and
// Return press the focused button and toggle the check box, the arrows open a pop-up whose menu
// picks an item by its first letters; the ring shows after keyboard moves only.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LWindowTypes.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKTabView.h"
#include "tests/gui/KeyboardReach.h"
#include "tests/gui/framework/WindowTestSupport.h"

using wintest::Host;

namespace {

// A strip of three stops that records what the keys did to it.
class StripControl final : public LCustomPaintControl {
 public:
  explicit StripControl(bool stop) : stop(stop) {}
  void OnPaint(LPaintContext*) override {}
  bool IsKeyboardStop() const override { return stop; }
  bool HasKeyStops() const override { return stop; }
  bool MoveKeyStop(int direction) override {
    if (at + direction < 0 || at + direction > 2) return false;
    at += direction;
    return true;
  }
  void EnterKeyStops(int direction) override { at = direction < 0 ? 2 : 0; }
  bool GetFocusRect(LRectangle* r) const override {
    *r = {at * 20, 0, at * 20 + 20, 20};
    return true;
  }
  bool OnKeyDown(LKey key) override {
    if ((key.code & 0xFFFF) != ' ') return false;
    pressed.push_back(at);
    return true;
  }
  bool stop;
  int at = -1;
  std::vector<int> pressed;
};

// Runs while a menu tracks: types the text into it (which picks the item it begins), then Return.
struct MenuKeys {
  AKWindow* window;
  std::string typed;
  bool opened = false;
  static gboolean Run(gpointer data) {
    auto* keys = static_cast<MenuKeys*>(data);
    if (!AKMenu::GetTrackedMenu()) return G_SOURCE_CONTINUE;
    keys->opened = true;
    Host()->TypeText(keys->window, keys->typed);
    Host()->PressKey(keys->window, kAKKeyReturn);
    return G_SOURCE_REMOVE;
  }
};

class KeyboardFocus : public wintest::ControlsWindowTest {
 protected:
  // Made in an order unlike reading order; ids tell them apart.
  void BuildControls() {
    Build();
    dialog.CreateEditAt(kEdit, LTextInputFlags(), 200, 20, 200);
    dialog.CreatePushButtonAt(kButton, "Go", 20, 20, 100, 24);
    dialog.CreateCheckBoxAt(kCheck, "Keep", 300, 60, 120, 20);
    dialog.CreatePullDownAt(kPopUp, 20, 60, 160);
    dialog.AddPullDownItem(kPopUp, "One");
    dialog.AddPullDownItem(kPopUp, "Two");
    dialog.CreatePaintControlAt(kStrip, 260, 100, 150, 200, LPaintControlFlags());
    strip.Attach(&dialog, kStrip);
    dialog.CreateListView(kList, LListFlags());
    dialog.MoveControl(kList, 20, 100, 200, 200);
    // Passed by: display only, disabled, hidden.
    dialog.CreatePaintControlAt(kDisplay, 20, 320, 100, 20, LPaintControlFlags());
    display.Attach(&dialog, kDisplay);
    dialog.CreatePushButtonAt(kDisabled, "Off", 140, 320, 80, 24);
    dialog.EnableControl(kDisabled, false);
    dialog.CreatePushButtonAt(kHidden, "Gone", 240, 320, 80, 24);
    dialog.ShowControl(kHidden, false);
    Show();
  }
  AKView* Control(int id) { return dialog.FindControl(id); }
  // A control's rectangle in the client area (points from the top left).
  AKRect Frame(int id) { return Control(id)->ConvertRectToView(Control(id)->GetBounds(), dialog.view); }
  AKPoint Centre(int id) { return {Frame(id).MidX(), Frame(id).MidY()}; }
  AKView* Focused() {
    AKResponder* r = Native()->GetFirstResponder();
    // A text field edits through the window's field editor, which stands for it.
    if (auto* editor = dynamic_cast<AKTextView*>(r); editor && editor->IsFieldEditor()) return editor->GetSuperview();
    return dynamic_cast<AKView*>(r);
  }
  void Press(uint16_t key, uint64_t modifiers = 0) {
    Host()->PressKey(Native(), key, modifiers);
    LRunLoop::RunPending();
  }
  // Where each of n Tabs (or Shift+Tabs) lands: a control's id, with the strip's stop after it.
  std::vector<std::string> Walk(int n, uint64_t modifiers) {
    std::vector<std::string> visited;
    for (int i = 0; i < n; ++i) {
      Press(kAKKeyTab, modifiers);
      AKView* v = Focused();
      std::string name = v ? std::to_string(v->GetTag()) : "none";
      if (v == Control(kStrip)) name += "." + std::to_string(strip.at);
      visited.push_back(name);
    }
    return visited;
  }

  enum { kEdit = 11, kButton = 12, kCheck = 13, kPopUp = 14, kStrip = 15, kList = 16, kDisplay = 17,
         kDisabled = 18, kHidden = 19 };
  StripControl strip{true};
  StripControl display{false};
};

TEST_F(KeyboardFocus, TabVisitsTheControlsInReadingOrderAndShiftTabGoesBack) {
  BuildControls();
  std::vector<AKView*> loop = Native()->GetKeyViewLoop();
  std::vector<int64_t> ids;
  for (AKView* v : loop) ids.push_back(v->GetTag());
  EXPECT_EQ(ids, (std::vector<int64_t>{kButton, kEdit, kPopUp, kCheck, kList, kStrip}));

  EXPECT_FALSE(Native()->IsFocusRingVisible());
  const std::vector<std::string> forward = {"12", "11", "14", "13", "16", "15.0", "15.1", "15.2", "12"};
  EXPECT_EQ(Walk(9, 0), forward);
  EXPECT_TRUE(Native()->IsFocusRingVisible());
  // Back from the first: round to the strip's last stop, then back through it.
  const std::vector<std::string> back = {"15.2", "15.1", "15.0", "16", "13", "14", "11", "12"};
  EXPECT_EQ(Walk(8, kAKEventModifierShift), back);

  // A click hides the ring; a check box clicked leaves the focus where it was, as the platform's
  // controls do.
  auto* check = static_cast<LCocoaButtonImpl*>(Control(kCheck));
  const int state = check->GetState();
  Host()->Click(Native(), Centre(kCheck));
  LRunLoop::RunPending();
  EXPECT_FALSE(Native()->IsFocusRingVisible());
  EXPECT_NE(check->GetState(), state);
  EXPECT_EQ(Focused(), Control(kButton));
}

TEST_F(KeyboardFocus, SpaceAndReturnPressTheFocusedControlAndTheArrowsOpenThePopUp) {
  BuildControls();
  Walk(1, 0);  // the button
  Press(kAKKeySpace);
  Press(kAKKeyReturn);
  EXPECT_EQ(Count(kButton), 2);

  Walk(3, 0);  // the edit, the pop-up, the check box
  ASSERT_EQ(Focused(), Control(kCheck));
  auto* check = static_cast<LCocoaButtonImpl*>(Control(kCheck));
  const int before = check->GetState();
  Press(kAKKeySpace);
  EXPECT_NE(check->GetState(), before);
  Press(kAKKeyReturn);
  EXPECT_EQ(check->GetState(), before);

  // The strip takes Space itself at the stop it is on.
  Walk(3, 0);  // the list, the strip's first and second stops
  Press(kAKKeySpace);
  EXPECT_EQ(strip.pressed, (std::vector<int>{1}));

  // The down arrow opens the focused pop-up's menu; the menu's keys choose.
  Walk(4, kAKEventModifierShift);  // strip 0, list, check box, pop-up
  ASSERT_EQ(Focused(), Control(kPopUp));
  MenuKeys keys{Native(), "t"};
  const guint source = g_timeout_add(10, MenuKeys::Run, &keys);
  Press(kAKKeyDownArrow);
  if (!keys.opened) g_source_remove(source);
  ASSERT_TRUE(keys.opened);
  EXPECT_EQ(dialog.GetPullDownSelection(kPopUp), 1);
}

TEST_F(KeyboardFocus, TheRingIsDrawnRoundTheFocusedPartOnly) {
  BuildControls();
  const AKRect button = Frame(kButton);
  const double x = button.MinX() + 1, y = button.MidY();
  const uint32_t plain = PixelAt(x, y);
  Walk(1, 0);
  EXPECT_NE(PixelAt(x, y), plain) << "no ring round the focused button";
  // On the strip, round its second stop (20 to 40 points from its left) and not its first.
  Walk(6, 0);
  ASSERT_EQ(strip.at, 1);
  const uint32_t stripFirst = PixelAt(262, 110), stripSecond = PixelAt(281, 110);
  Host()->Click(Native(), {470, 350});
  LRunLoop::RunPending();
  EXPECT_EQ(PixelAt(262, 110), stripFirst);
  EXPECT_NE(PixelAt(281, 110), stripSecond);
}

// A tab view with a button on each page and a slider: each is a stop, the tab view's at its row
// of tabs (before its page's controls); the arrows change the page or move the knob as the
// pointer does, telling the window.
TEST_F(KeyboardFocus, TheArrowsTurnTheTabViewsPagesAndMoveSliders) {
  enum { kTabView = 22, kFirstPage = 23, kSecondPage = 24, kSlider = 25, kPageChanged = 32 };
  Build();
  dialog.CreateTrackBarAt(kSlider, LTrackBarFlags(), 20, 320, 200, 0, 50);
  dialog.SetTrackBarPos(kSlider, 10);
  dialog.SetTrackBarChangeCommand(kSlider, kSlider);
  auto* tabs = static_cast<AKTabView*>(dialog.CreateTabViewAt(kTabView, 20, 60, 400, 240));
  dialog.SetTabViewChangeCommand(kTabView, kPageChanged);
  AKView* pageButtons[2] = {};
  for (int page : {kFirstPage, kSecondPage}) {
    auto item = AKMake<AKTabViewItem>();
    item->SetLabel(page == kFirstPage ? "General" : "Other");
    auto content = AKMake<AKView>(AKRect(0, 0, 380, 180));
    AKView* button = dialog.CreatePushButtonAt(page, "Page", 10, 10, 100, 24);
    AKRef<AKView> keep(button);
    button->RemoveFromSuperview();
    button->SetFrameOrigin({10, 10});
    content->AddSubview(button);
    pageButtons[page - kFirstPage] = button;
    item->SetView(content.Get());
    tabs->AddTabViewItem(item.Get());
  }
  Show();
  EXPECT_EQ(qvtest::ControlsTabMisses(Native()), std::vector<std::string>{});
  std::vector<int64_t> ids;
  for (AKView* v : Native()->GetKeyViewLoop()) ids.push_back(v->GetTag());
  EXPECT_EQ(ids, (std::vector<int64_t>{kTabView, kFirstPage, kSlider}));

  Walk(1, 0);
  ASSERT_EQ(Focused(), Control(kTabView));
  const int changes = Count(kPageChanged);
  Press(kAKKeyRightArrow);
  EXPECT_EQ(tabs->IndexOfTabViewItem(tabs->GetSelectedTabViewItem()), 1);
  EXPECT_EQ(Count(kPageChanged), changes + 1);
  // The shown page's button comes next.
  Walk(1, 0);
  EXPECT_EQ(Focused(), pageButtons[1]);

  Walk(1, 0);
  ASSERT_EQ(Focused(), Control(kSlider));
  Press(kAKKeyRightArrow);
  Press(kAKKeyRightArrow);
  Press(kAKKeyLeftArrow);
  EXPECT_EQ(dialog.GetTrackBarPos(kSlider), 11);
  Press(kAKKeyEnd);
  EXPECT_EQ(dialog.GetTrackBarPos(kSlider), 50);
  EXPECT_EQ(Count(kSlider), 4);
}

// Runs while the bar's menus track: each arrow key once the menu it asked for is open, noting
// which menu each was.
struct BarKeys {
  BarKeys(AKWindow* window, std::vector<uint16_t> keys) : window(window), keys(std::move(keys)) {}
  AKWindow* window;
  std::vector<uint16_t> keys;
  std::vector<std::string> seen;
  size_t next = 0;
  AKMenu* last = nullptr;
  int idle = 0;
  static gboolean Run(gpointer data) {
    auto* k = static_cast<BarKeys*>(data);
    AKMenu* open = AKMenu::GetTrackedMenu();
    if (!open || open == k->last) {
      // A key that opened nothing: the menu is given up after two seconds.
      if (++k->idle < 200) return G_SOURCE_CONTINUE;
      AKMenu::CancelTracking();
      k->Post(kAKKeyEscape);
      return k->Finish();
    }
    k->idle = 0;
    k->last = open;
    k->seen.push_back(open->GetTitle());
    if (k->next >= k->keys.size()) return k->Finish();
    const uint16_t key = k->keys[k->next++];
    k->Post(key);
    // Escape closes the last menu without opening another.
    return key == kAKKeyEscape ? k->Finish() : G_SOURCE_CONTINUE;
  }
  void Post(uint16_t key) {
    AKApplication::GetShared()->PostEvent(AKMakeKeyEvent(kAKEventKeyDown, window, key, "", "", 0, false).Get());
  }
  gboolean Finish() {
    finished = true;
    return G_SOURCE_REMOVE;
  }
  bool finished = false;
};

// With a menu of the bar open, Left and Right open the previous and next menus, round the ends
// and past a disabled one; Escape closes without choosing.
TEST_F(KeyboardFocus, LeftAndRightGoFromMenuToMenuOfTheBar) {
  Build();
  auto menuBar = AKMake<AKMenuBarView>(AKRect(0, 0, 480, 22));
  auto top = AKMake<AKMenu>("");
  for (const char* title : {"File", "Edit", "Off", "Tools"}) {
    auto menu = AKMake<AKMenu>(title);
    menu->AddItem(AKMake<AKMenuItem>(std::string(title) + " item").Get());
    auto item = AKMake<AKMenuItem>(title);
    item->SetSubmenu(menu.Get());
    item->SetEnabled(std::string(title) != "Off");
    top->AddItem(item.Get());
  }
  menuBar->SetMenu(top.Get());
  dialog.view->AddSubview(menuBar.Get());
  Show();
  BarKeys keys(Native(), {kAKKeyLeftArrow, kAKKeyRightArrow, kAKKeyRightArrow, kAKKeyRightArrow, kAKKeyEscape});
  const guint source = g_timeout_add(10, BarKeys::Run, &keys);
  EXPECT_EQ(menuBar->OpenMenuAtIndex(0), nullptr);
  if (!keys.finished) g_source_remove(source);
  EXPECT_EQ(keys.seen, (std::vector<std::string>{"File", "Tools", "File", "Edit", "Tools"}));
  EXPECT_EQ(AKMenu::GetTrackedMenu(), nullptr);
}

}  // namespace
