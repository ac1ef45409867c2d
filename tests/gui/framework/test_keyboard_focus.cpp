// Keyboard focus in a window built in code: Tab and Shift+Tab visit the controls in reading order
// (rows from the top, each from the left, whatever order they were made in), a painted control's
// own stops come one by one, display-only, disabled and hidden controls are passed by; Space and
// Return press the focused button and toggle the check box, the arrows open a pop-up whose menu
// picks an item by its first letters; the ring shows after keyboard moves only.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LWindowTypes.h"
#include "platform/appkit/AKMenu.h"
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

}  // namespace
