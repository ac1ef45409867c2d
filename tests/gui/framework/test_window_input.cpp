// Mouse events of painted controls (clicks, double and control clicks, the wheel, capture), click
// areas, event-loop timers, and the scrolling painted control.
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LScrollView.h"
#include "gui/framework/LTimerHandler.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

using wintest::Host;
using wintest::RecordingDialog;
using wintest::RunUntil;

// One handler call as a control received it. The delta stays 0 for everything but the two wheel
// handlers, and x and y are the values the handler got, in the control's own coordinates.
struct MouseRecord {
  std::string what;
  int x, y, delta;
};

// Appends each mouse call to one list in order of arrival, so a test can check kind, place and
// sequence by index. Commands go to a list of their own and do not shift those indexes.
class ProbeControl : public LPaintControl {
 public:
  void Paint(LPaintContext* pc) override {
    ++paints;
    LGuiSolidBrush brush(MakeGuiColorAlpha(200, 30, 30));
    pc->FillRect(&brush, 0, 0, float(width), float(height));
  }
  void OnLButtonDown(int x, int y) override { events.push_back({"down", x, y, 0}); }
  void OnLButtonUp(int x, int y) override { events.push_back({"up", x, y, 0}); }
  void OnLButtonDblClk(int x, int y) override { events.push_back({"double", x, y, 0}); }
  void OnRButtonDown(int x, int y) override { events.push_back({"rdown", x, y, 0}); }
  void OnRButtonUp(int x, int y) override { events.push_back({"rup", x, y, 0}); }
  void OnMouseMove(int x, int y) override { events.push_back({"move", x, y, 0}); }
  void OnMouseWheel(int x, int y, int d) override { events.push_back({"wheel", x, y, d}); }
  void OnMouseHWheel(int x, int y, int d) override { events.push_back({"hwheel", x, y, d}); }
  void OnCommand(uint32_t command, uint32_t) override { commands.push_back(int(command)); }
  std::vector<MouseRecord> events;
  std::vector<int> commands;
  int paints = 0;
};

class WindowInput : public wintest::WindowTest {
 protected:
  // A dialog with a painted control at (50, 40) points, 200 x 100 points.
  void Build(double scale) {
    // The screen's scale is set before the window is created, and the sizes below are multiplied
    // by it: at scale 2 the control goes to (100, 80) with 400 x 200 pixels.
    UseScreen(scale);
    ASSERT_TRUE(dialog.CreateDialogWindow(int(400 * scale), int(300 * scale), nullptr));
    dialog.CreatePaintControl(10);
    dialog.MoveControl(10, int(50 * scale), int(40 * scale), int(200 * scale), int(100 * scale));
    control.Attach(&dialog, 10);
    dialog.ShowWindow(true);
    dialog.ready = true;
    LRunLoop::RunPending();
  }
  // The control lets go of the dialog before the dialog's window is destroyed. The click test also
  // calls this itself after each scale, so it has to cope with running again on a fixture that is
  // already taken down.
  void TearDown() override {
    control.Detach();
    dialog.Destroy();
    WindowTest::TearDown();
  }
  AKWindow* Native() { return dialog.nsWindow.Get(); }
  RecordingDialog dialog;
  ProbeControl control;
};

TEST_F(WindowInput, ClicksArriveInControlPixelsAtBothScales) {
  for (double scale : {1.0, 2.0}) {
    Build(scale);
    EXPECT_EQ(control.width, int(200 * scale));
    EXPECT_EQ(control.height, int(100 * scale));
    // The click is given in window points, and the control starts at (50, 40), so it lands 10
    // points in on both axes: (10, 10) at scale 1 and (20, 20) at scale 2.
    Host()->Click(Native(), {60, 50});
    Host()->Click(Native(), {60, 50}, 0, 2);  // the second click of a double click
    Host()->Click(Native(), {61, 51}, kAKEventModifierControl);
    LRunLoop::RunPending();
    // Three clicks give two events each: down, up, double, up, rdown, rup. The second click of the
    // pair reports "double" in place of "down", and the Control click arrives as the right button.
    ASSERT_EQ(control.events.size(), 6u);
    EXPECT_EQ(control.events[0].what, "down");
    EXPECT_EQ(control.events[0].x, int(10 * scale));
    EXPECT_EQ(control.events[0].y, int(10 * scale));
    EXPECT_EQ(control.events[2].what, "double");
    EXPECT_EQ(control.events[4].what, "rdown");
    EXPECT_EQ(control.events[5].what, "rup");
    EXPECT_EQ(control.events[5].x, int(11 * scale));
    TearDown();
    // The control is a fixture member and keeps its list between passes; without this the indexes
    // of the second scale would read the first scale's events.
    control.events.clear();
  }
}

TEST_F(WindowInput, WheelStepsAreRoundedAwayFromZero) {
  Build(1.0);
  // With the last argument false, a part of a step counts as a whole one and a step is worth 8, so
  // 0.3 and 1.0 both give 8. With it true, 2.6 becomes 3 and is not multiplied.
  Host()->PostScroll(Native(), {60, 50}, 0, -0.3, false);
  Host()->PostScroll(Native(), {60, 50}, 0, 0.3, false);
  Host()->PostScroll(Native(), {60, 50}, 0, 2.6, true);
  Host()->PostScroll(Native(), {60, 50}, 1.0, -1.0, false);  // both: only the vertical wheel
  Host()->PostScroll(Native(), {60, 50}, -0.5, 0, false);
  LRunLoop::RunPending();
  ASSERT_EQ(control.events.size(), 5u);
  EXPECT_EQ(control.events[0].delta, -8);
  EXPECT_EQ(control.events[1].delta, 8);
  EXPECT_EQ(control.events[2].delta, 3);
  EXPECT_EQ(control.events[3].what, "wheel");
  EXPECT_EQ(control.events[3].delta, -8);
  EXPECT_EQ(control.events[4].what, "hwheel");
  EXPECT_EQ(control.events[4].delta, -8);
}

TEST_F(WindowInput, MovesOutsideTheControlNeedTheCapture) {
  Build(1.0);
  // The handler is called directly with control coordinates. The point at x = -1 is dropped
  // without the capture, so only the second move is recorded; the same point is delivered once the
  // capture is held.
  control.mouseHandler.OnMouseMove(-1, 5);
  control.mouseHandler.OnMouseMove(5, 5);
  EXPECT_EQ(control.events.size(), 1u);
  control.SetCapture();
  EXPECT_TRUE(control.HasCapture());
  control.mouseHandler.OnMouseMove(-1, 5);
  EXPECT_EQ(control.events.size(), 2u);
  control.ReleaseCapture();
  EXPECT_FALSE(control.HasCapture());
  EXPECT_FALSE(LPaintControl::IsMouseButtonDown(4));
  // Commands posted to the control's view reach the control.
  PostCommandToView(control.view.Get(), 4242, 0);
  LRunLoop::RunPending();
  ASSERT_EQ(control.commands.size(), 1u);
  EXPECT_EQ(control.commands[0], 4242);
}

TEST_F(WindowInput, ClickAreasPostTheCommandOfTheLastAddedArea) {
  Build(1.0);
  // The two views overlap from 30 to 50 on each axis. An area is tied to its view by the tag, so
  // the ids given to AddArea must match the tags set here.
  auto a = AKMake<LCocoaViewBase>(AKRect(10, 10, 40, 40), &dialog);
  a->SetTag(31);
  auto b = AKMake<LCocoaViewBase>(AKRect(30, 30, 40, 40), &dialog);
  b->SetTag(32);
  dialog.view->AddSubview(a.Get());
  dialog.view->AddSubview(b.Get());
  LClickAreaMouseHandler areas;
  areas.commandWindow = &dialog;
  areas.AddArea(31, 5001, 0);
  areas.AddArea(32, 5002, 0);
  areas.OnLButtonDown(35, 35);  // in both
  areas.OnLButtonDown(15, 15);  // in the first only
  LRunLoop::RunPending();
  // Only the last two commands are compared, so others recorded earlier do not matter.
  ASSERT_GE(dialog.commands.size(), 2u);
  EXPECT_EQ(dialog.commands[dialog.commands.size() - 2], 5002);
  EXPECT_EQ(dialog.commands.back(), 5001);
}

// ---- timers

class CountingTimers : public LTimerHandler {
 public:
  void OnTimer(int32_t id) override {
    fired.push_back(id);
    // Only id 7 reaches the increment. Its first and second firing arm it again and the third does
    // not, so it fires three times in all.
    if (id == 7 && ++periodic < 3) SetTimer(7, 5);  // a periodic timer re-arms itself
  }
  std::vector<int32_t> fired;
  int periodic = 0;
};

TEST(WindowTimers, SettingTwiceFiresOnceAfterTheSecondDelay) {
  CountingTimers timers;
  auto start = std::chrono::steady_clock::now();
  timers.SetTimer(3, 60);
  timers.SetTimer(3, 60);
  // Taken after the second SetTimer, so the wait may measure slightly under 60 ms; the check below
  // allows 55.
  auto second = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunUntil([&] { return !timers.fired.empty(); }));
  auto elapsed = std::chrono::steady_clock::now() - second;
  EXPECT_GE(elapsed, std::chrono::milliseconds(55));
  // The condition is never true, so the loop runs for its whole time limit and a second firing
  // would show up.
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(timers.fired, std::vector<int32_t>{3});
  (void)start;
}

TEST(WindowTimers, NegativeZeroKilledPeriodicAndDetached) {
  CountingTimers timers;
  timers.SetTimer(-1, 0);
  timers.KillTimer(-1);
  timers.SetTimer(0, 0);
  LRunLoop::RunOnce(0);
  EXPECT_EQ(timers.fired, std::vector<int32_t>{0});
  timers.SetTimer(5, 5);
  timers.KillTimer(5);
  // Must fire exactly once: the kill may neither swallow this timer nor let the earlier one
  // through.
  timers.SetTimer(5, 5);  // a fresh timer after the kill
  timers.SetTimer(7, 5);
  ASSERT_TRUE(RunUntil([&] { return timers.periodic == 3; }));
  RunUntil([] { return false; }, 30);
  EXPECT_EQ(std::count(timers.fired.begin(), timers.fired.end(), 5), 1);
  EXPECT_EQ(std::count(timers.fired.begin(), timers.fired.end(), 7), 3);
  timers.fired.clear();
  timers.SetTimer(1, 5);
  timers.SetTimer(2, 5);
  timers.SetTimer(3, 5);
  // Three timers are still pending here, and none may fire once the handler is detached.
  timers.Detach(nullptr);
  RunUntil([] { return false; }, 30);
  EXPECT_TRUE(timers.fired.empty());
}

// ---- the scrolling painted control

class ScrollingBands : public LScrollPaintControlPlain {
 public:
  void PaintContent(LPaintContext* pc, int* height, int* width, bool measureOnly) override {
    // The measuring call only reports the document's size and returns, so the recorded transform
    // and scroll position come from real painting.
    if (measureOnly) {
      *width = 200;
      *height = 1000;
      return;
    }
    transform = pc->GetUserTransform();
    seenScrollY = GetScrollY();
    LGuiSolidBrush grey(MakeGuiColorAlpha(128, 128, 128));
    pc->FillRect(&grey, 0, 0, 200, 1000);
    // A red band at document rows 240 to 249.
    LGuiSolidBrush red(MakeGuiColorAlpha(255, 0, 0));
    pc->FillRect(&red, 0, 240, 200, 10);
  }
  LAffineTransform transform;
  // No valid scroll position, so a paint that never happened fails the check.
  int seenScrollY = -1;
};

TEST_F(WindowInput, ScrollPaintIsTranslatedByTheScrollPosition) {
  UseScreen(1.0);
  ASSERT_TRUE(dialog.CreateDialogWindow(400, 300, nullptr));
  LPaintControlFlags flags;
  flags.verticalScroller = true;
  dialog.CreatePaintControlAt(20, 0, 0, 200, 100, flags);
  ScrollingBands bands;
  bands.AttachScrolled(&dialog, 20);
  ASSERT_TRUE(bands.view);
  bands.Move(10, 10, 200, 100);
  dialog.ShowWindow(true);
  dialog.ready = true;
  EXPECT_EQ(bands.GetContentHeight(), 1000);
  EXPECT_TRUE(bands.IsVerticalScrollerVisible());
  // The largest position is 1000 - 100 = 900, so 240 is reached as asked.
  bands.ScrollToY(240);
  EXPECT_EQ(bands.GetScrollPosY(), 240);
  EXPECT_EQ(bands.scrollY, 240);
  cairo_surface_t* s = Host()->RenderWindow(dialog.nsWindow.Get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(bands.seenScrollY, 240);
  // Document coordinates map to the visible area moved up by the scroll position.
  EXPECT_DOUBLE_EQ(bands.transform.tx, 0);
  EXPECT_DOUBLE_EQ(bands.transform.ty, -240);
  auto pixel = [s](int x, int y) {
    uint32_t p;
    memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    // The mask drops the alpha byte.
    return p & 0xFFFFFF;
  };
  // The control starts at window row 10, so row 12 shows document row 240 + 2 = 242, inside the
  // band, and row 30 shows row 260, below it.
  EXPECT_EQ(pixel(50, 12), 0xFF0000u);  // the band at the top of the visible area
  EXPECT_EQ(pixel(50, 10 + 20), 0x808080u);
  cairo_surface_destroy(s);
  // This control is local and ends before TearDown destroys the dialog, so it is detached here by
  // hand.
  bands.Detach();
  bands.Destroy();
}

}  // namespace
