// The view model on the headless host: coordinates of flipped and unflipped views, drawing into
// the window's pixels, event routing with tracking areas and the responder chain, modal sessions
// and the event filter they apply.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKEndingSignals.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKWindow.h"

namespace {

class FlippedView : public AKView {
 public:
  using AKView::AKView;
  bool IsFlipped() const override { return true; }
};

// Fills itself with one colour and counts what reaches it.
class ProbeView : public FlippedView {
 public:
  ProbeView(const AKRect& frame, double r, double g, double b)
      : FlippedView(frame), colour{r, g, b} {}
  void DrawRect(AKGraphicsContext& c, const AKRect&) override {
    c.FillRect(GetBounds(), colour[0], colour[1], colour[2]);
    ++draws;
  }
  bool AcceptsFirstResponder() const override { return true; }
  void MouseDown(AKEvent* e) override {
    ++downs;
    last = ConvertPointFromView(e->locationInWindow, nullptr);
  }
  void MouseUp(AKEvent*) override { ++ups; }
  void KeyDown(AKEvent* e) override { keys += e->characters; }
  void MouseEntered(AKEvent*) override { ++entered; }
  void MouseExited(AKEvent*) override { ++exited; }
  void MouseMoved(AKEvent*) override { ++moved; }

  double colour[3];
  AKPoint last;
  std::string keys;
  int draws = 0, downs = 0, ups = 0, entered = 0, exited = 0, moved = 0;
};

uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t p;
  memcpy(&p, row + x * 4, 4);
  return p & 0xFFFFFF;
}

class AppKitModel : public ::testing::Test {
 protected:
  void SetUp() override { host()->SetSingleScreen(1440, 900, 1.0); }
  void TearDown() override {
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) w->Close();
    LRunLoop::RunPending();
  }
  static AKHeadlessHost* host() { return AKHeadlessHost::GetDefault(); }
  AKRef<AKWindow> MakeWindow(double w, double h, uint64_t style = kAKWindowStyleTitled) {
    auto window = AKMake<AKWindow>(AKRect(100, 100, w, h), style);
    auto content = AKMake<FlippedView>(AKRect(0, 0, w, h));
    window->SetContentView(content.Get());
    return window;
  }
};

TEST_F(AppKitModel, ConversionsBetweenFlippedAndUnflippedViews) {
  auto window = MakeWindow(400, 300);
  AKView* content = window->GetContentView();
  // A flipped child at the top left, an unflipped grandchild inside it.
  auto child = AKMake<FlippedView>(AKRect(10, 20, 100, 50));
  auto plain = AKMake<AKView>(AKRect(5, 5, 40, 30));
  content->AddSubview(child.Get());
  child->AddSubview(plain.Get());
  // Window base coordinates count from the bottom left of the content area.
  EXPECT_EQ(child->ConvertPointToView({0, 0}, nullptr), (AKPoint{10, 280}));
  EXPECT_EQ(content->ConvertPointFromView({0, 0}, child.Get()), (AKPoint{10, 20}));
  // The unflipped grandchild's origin is its bottom-left corner.
  EXPECT_EQ(content->ConvertPointFromView({0, 0}, plain.Get()), (AKPoint{15, 55}));
  EXPECT_EQ(content->ConvertPointFromView({0, 30}, plain.Get()), (AKPoint{15, 25}));
  AKRect r = plain->ConvertRectToView(plain->GetBounds(), content);
  EXPECT_EQ(r, AKRect(15, 25, 40, 30));
  // Screen: the content's bottom-left sits at the window frame's origin.
  EXPECT_EQ(window->ConvertPointToScreen({0, 0}), (AKPoint{100, 100}));
  EXPECT_EQ(window->GetFrame().Height(), 300 + kAKTitleBarHeight);
  EXPECT_EQ(content->HitTest({20, 280 - 1}), child.Get());
  EXPECT_EQ(content->HitTest({399, 1}), content);
}

// A main window stored at x = 200 and grown to 1,143 points on a 1,280-point screen lost its
// right side; a dialog reached below the screen; nothing kept a window above its least size.
TEST_F(AppKitModel, WindowsOpenInsideTheVisibleAreaAndAboveTheirMinimum) {
  host()->SetSingleScreen(1280, 900, 1.0);  // visible: 0..875 high
  const double T = kAKTitleBarHeight;
  const uint64_t sizable = kAKWindowStyleTitled | kAKWindowStyleResizable;
  struct Case {
    const char* what;
    AKRect content;
    uint64_t style;
    AKSize minimum;
    AKRect frame;  // once shown
  } cases[] = {
      {"wide main window", {200, 300, 1143, 500}, sizable, {1, 1}, {137, 300, 1143, 500 + T}},
      {"too tall, resizable", {100, -300, 600, 1000}, sizable, {1, 1}, {100, 0, 600, 875}},
      {"below its minimum", {10, 10, 300, 200}, sizable, {800, 600}, {10, 10, 800, 600 + T}},
      {"minimum beyond the screen", {0, 0, 300, 200}, sizable, {2000, 600}, {0, 0, 1280, 600 + T}},
      {"fixed, too tall",
       {900, 100, 600, 1100},
       kAKWindowStyleTitled,
       {1, 1},
       {680, 875 - 1100 - T, 600, 1100 + T}},
      {"borderless, left alone",
       {1200, -50, 200, 100},
       kAKWindowStyleBorderless,
       {1, 1},
       {1200, -50, 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto window = AKMake<AKWindow>(c.content, c.style);
    window->SetMinSize(c.minimum);
    window->OrderFront();
    EXPECT_EQ(window->GetFrame(), c.frame);
    window->Close();
  }
  // An open window that the program grows past the right edge moves back inside.
  auto window = AKMake<AKWindow>(AKRect(600, 100, 400, 300), sizable);
  window->OrderFront();
  window->SetFrame(AKRect(600, 100, 1000, 300 + T), true);
  EXPECT_EQ(window->GetFrame(), AKRect(280, 100, 1000, 300 + T));
  // What the user or the window manager does is not undone.
  window->HostDidMoveOrResize(AKRect(1000, 100, 600, 300));
  EXPECT_EQ(window->GetFrame(), AKRect(1000, 100, 600, 300 + T));
  window->Close();
}

TEST_F(AppKitModel, DrawsViewsIntoTheWindowAtItsScale) {
  host()->SetSingleScreen(1440, 900, 2.0);
  auto window = MakeWindow(100, 80);
  auto red = AKMake<ProbeView>(AKRect(10, 10, 30, 20), 1, 0, 0);
  auto blue = AKMake<ProbeView>(AKRect(5, 5, 10, 10), 0, 0, 1);
  window->GetContentView()->AddSubview(red.Get());
  red->AddSubview(blue.Get());
  cairo_surface_t* s = host()->RenderWindow(window.Get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(s), 200);
  EXPECT_EQ(cairo_image_surface_get_height(s), 160);
  EXPECT_EQ(PixelAt(s, 2 * 12, 2 * 12), 0xFF0000u);   // red, left of blue
  EXPECT_EQ(PixelAt(s, 2 * 16, 2 * 16), 0x0000FFu);   // blue at (15, 15) points
  EXPECT_EQ(PixelAt(s, 2 * 50, 2 * 50), PixelAt(s, 1, 1));  // background
  cairo_surface_destroy(s);
  // Showing the window draws it on the next pass of the loop; an invalidation draws again.
  window->OrderFront();
  LRunLoop::RunPending();
  EXPECT_EQ(host()->GetDisplayCount(window.Get()), 1);
  red->SetNeedsDisplay(true);
  LRunLoop::RunPending();
  EXPECT_EQ(host()->GetDisplayCount(window.Get()), 2);
}

TEST_F(AppKitModel, RoutesClicksKeysAndTrackingAreas) {
  auto window = MakeWindow(200, 100);
  auto probe = AKMake<ProbeView>(AKRect(50, 20, 60, 40), 0, 1, 0);
  window->GetContentView()->AddSubview(probe.Get());
  auto area = AKMake<AKTrackingArea>(AKRect(0, 0, 60, 40),
                                     kAKTrackingMouseEnteredAndExited | kAKTrackingMouseMoved |
                                         kAKTrackingActiveAlways,
                                     probe.Get());
  probe->AddTrackingArea(area.Get());
  window->MakeKeyAndOrderFront();
  host()->Click(window.Get(), {60, 30});
  host()->PressKey(window.Get(), kAKKeyA, kAKEventModifierShift);
  host()->PostMouse(window.Get(), kAKEventMouseMoved, {70, 35});
  host()->PostMouse(window.Get(), kAKEventMouseMoved, {150, 90});
  LRunLoop::RunPending();
  EXPECT_EQ(probe->downs, 1);
  EXPECT_EQ(probe->ups, 1);
  EXPECT_EQ(probe->last, (AKPoint{10, 10}));
  EXPECT_EQ(window->GetFirstResponder(), probe.Get());  // a click makes it first responder
  EXPECT_EQ(probe->keys, "A");
  EXPECT_EQ(probe->entered, 1);
  EXPECT_EQ(probe->moved, 1);
  EXPECT_EQ(probe->exited, 1);
}

TEST_F(AppKitModel, ModalSessionDropsInputOfOtherWindowsAndReturnsItsCode) {
  auto main = MakeWindow(200, 100);
  auto probe = AKMake<ProbeView>(AKRect(0, 0, 200, 100), 0, 0, 0);
  main->GetContentView()->AddSubview(probe.Get());
  main->MakeKeyAndOrderFront();
  auto dialog = MakeWindow(100, 50);
  LRunLoop::Post([&] {
    host()->Click(main.Get(), {10, 10});  // filtered: the dialog is modal
    LRunLoop::Post([] { AKApplication::GetShared()->StopModalWithCode(42); });
  });
  int code = AKApplication::GetShared()->RunModalForWindow(dialog.Get());
  EXPECT_EQ(code, 42);
  EXPECT_EQ(probe->downs, 0);
  EXPECT_EQ(AKApplication::GetShared()->GetModalWindow(), nullptr);
  host()->Click(main.Get(), {10, 10});
  LRunLoop::RunPending();
  EXPECT_EQ(probe->downs, 1);
}

TEST_F(AppKitModel, NestedSessionsStopByWindow) {
  auto outer = MakeWindow(100, 50);
  auto inner = MakeWindow(100, 50);
  AKApplication* app = AKApplication::GetShared();
  int innerCode = 0;
  LRunLoop::Post([&] {
    // The outer window is told to stop first; its loop returns only after the inner one ends.
    LRunLoop::Post([&] {
      EXPECT_TRUE(app->StopModalForWindow(outer.Get(), 7));
      LRunLoop::Post([&] { app->StopModalForWindow(inner.Get(), 9); });
    });
    innerCode = app->RunModalForWindow(inner.Get());
  });
  int outerCode = app->RunModalForWindow(outer.Get());
  EXPECT_EQ(innerCode, 9);
  EXPECT_EQ(outerCode, 7);
  EXPECT_EQ(app->GetModalDepth(), 0);
}

TEST_F(AppKitModel, ScrollViewScrollsItsDocumentAndClampsAtTheEnds) {
  auto window = MakeWindow(200, 100);
  auto scroll = AKMake<AKScrollView>(AKRect(0, 0, 200, 100));
  auto doc = AKMake<ProbeView>(AKRect(0, 0, 200, 1000), 1, 1, 0);
  scroll->SetHasVerticalScroller(true);
  scroll->SetDocumentView(doc.Get());
  window->GetContentView()->AddSubview(scroll.Get());
  EXPECT_EQ(scroll->GetContentSize().width, 200 - AKScroller::ScrollerWidth());
  doc->ScrollPoint({0, 240});
  EXPECT_EQ(scroll->GetDocumentVisibleRect().MinY(), 240);
  window->MakeKeyAndOrderFront();
  host()->PostScroll(window.Get(), {50, 50}, 0, -3, false);  // three lines down
  LRunLoop::RunPending();
  EXPECT_EQ(scroll->GetDocumentVisibleRect().MinY(), 270);
  doc->ScrollPoint({0, 5000});
  EXPECT_EQ(scroll->GetDocumentVisibleRect().MinY(), 900);
  EXPECT_DOUBLE_EQ(scroll->GetVerticalScroller()->GetDoubleValue(), 1.0);
}


// Both scrollers and the header tile the frame without overlapping, flipped or not: the
// horizontal scroller at the bottom edge under the clip view, the header above it.
class FlippedScrollView : public AKScrollView {
 public:
  using AKScrollView::AKScrollView;
  bool IsFlipped() const override { return true; }
};

TEST_F(AppKitModel, ScrollViewsTileHeaderClipAndScrollersWithoutOverlap) {
  for (bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    AKRef<AKScrollView> scroll = flipped ? AKRef<AKScrollView>(AKMake<FlippedScrollView>(AKRect(0, 0, 300, 200)))
                                         : AKMake<AKScrollView>(AKRect(0, 0, 300, 200));
    auto doc = AKMake<ProbeView>(AKRect(0, 0, 600, 1000), 1, 1, 0);
    auto header = AKMake<ProbeView>(AKRect(0, 0, 600, 24), 1, 1, 0);
    scroll->SetHasVerticalScroller(true);
    scroll->SetHasHorizontalScroller(true);
    scroll->SetHeaderView(header.Get());
    scroll->SetDocumentView(doc.Get());
    scroll->Tile();
    const double w = AKScroller::ScrollerWidth();
    const AKRect clip = scroll->GetContentView()->GetFrame();
    const AKRect h = scroll->GetHorizontalScroller()->GetFrame();
    const AKRect v = scroll->GetVerticalScroller()->GetFrame();
    EXPECT_EQ(clip.Height(), 200 - 24 - w);
    EXPECT_EQ(h.Height(), w);
    EXPECT_FALSE(h.Intersects(clip));
    EXPECT_FALSE(v.Intersects(h));
    EXPECT_EQ(v.MinY(), clip.MinY());
    // The horizontal scroller lies on the frame's bottom edge.
    EXPECT_EQ(flipped ? h.MaxY() : h.MinY(), flipped ? 200 : 0);
  }
}

}  // namespace

namespace {

std::vector<int> gEndingSignalsAnswered;

// A signal that ends the program is known the moment it arrives, before the main loop answers
// it (start-up steps ask and give way); the loop answers each one once, and stopping gives the
// signals their default handling back. A terminal's hang-up and quit key end it as kill does.
TEST(EndingSignals, NotedAtOnceAndAnsweredOnTheMainLoop) {
  const std::vector<int> ending = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  gEndingSignalsAnswered.clear();
  AKHandleEndingSignals([](int signalNumber) { gEndingSignalsAnswered.push_back(signalNumber); });
  EXPECT_EQ(AKPendingEndingSignal(), 0);
  for (int signalNumber : ending) {
    ASSERT_EQ(raise(signalNumber), 0);
    EXPECT_EQ(AKPendingEndingSignal(), signalNumber);
  }
  EXPECT_TRUE(gEndingSignalsAnswered.empty()) << "answered outside the main loop";
  LRunLoop::RunPending();
  EXPECT_EQ(gEndingSignalsAnswered, ending);
  LRunLoop::RunPending();
  EXPECT_EQ(gEndingSignalsAnswered.size(), ending.size()) << "answered twice";
  AKStopHandlingEndingSignals();
  EXPECT_EQ(AKPendingEndingSignal(), 0);
  for (int signalNumber : ending) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(signalNumber, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signalNumber;
  }
  EXPECT_EQ(AKEndingSignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(AKEndingSignalName(SIGQUIT), "SIGQUIT");
}

// A run started under nohup (SIGHUP ignored) outlives its terminal: the hang-up stays ignored
// while the program runs and after.
TEST(EndingSignals, AHangUpIgnoredAtStartStaysIgnored) {
  struct sigaction saved {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &saved), 0);
  gEndingSignalsAnswered.clear();
  AKHandleEndingSignals([](int signalNumber) { gEndingSignalsAnswered.push_back(signalNumber); });
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_EQ(AKPendingEndingSignal(), 0);
  LRunLoop::RunPending();
  EXPECT_TRUE(gEndingSignalsAnswered.empty());
  AKStopHandlingEndingSignals();
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &saved, nullptr);
}

}  // namespace
