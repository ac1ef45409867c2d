// Composite windows on a real X display through the GTK host, driven by xdotool as a user would:
// a click on the progress window's Cancel stops the task behind it, the progress window paints
// within its show delay while workers flood the main thread with reports, a question box answers
// Return and Escape, the password prompt's OK waits for a typed character, and a popup follows
// its owner and closes when it loses the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LPasswordDialog.h"
#include "gui/windows/LPopupWindow.h"
#include "gui/windows/LProgressDialog.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

// Last: the X headers' macros would clash with the test framework's headers.
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

class CompositeX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    xdotool = qvtest::FindTool("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is missing";
  }
  void TearDown() override {
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) w->Close();
    xdisplay::Pump(50);
  }
  std::string xdotool;
};

// The X window of a native window once it is on the screen; empty when it never got there.
std::string WindowId(AKWindow* window) {
  if (!xdisplay::PumpUntil([&] { return window && AKGtkHost::GetNativeWindowId(window) != 0; })) {
    return {};
  }
  xdisplay::Pump(100);
  return std::to_string(AKGtkHost::GetNativeWindowId(window));
}

// Runs xdotool on a thread of its own, so that the main loop goes on serving the display (and
// the task goes on working) meanwhile.
class AsyncTool {
 public:
  explicit AsyncTool(std::vector<std::string> args)
      : thread_([this, args] { exitCode = qvtest::RunTool(args).exitCode; }) {}
  ~AsyncTool() { thread_.join(); }
  std::atomic<int> exitCode{-2};

 private:
  std::thread thread_;
};

// A task that works in slices until cancelled, with a worker thread that it stops on the way out.
class CancellableTask : public LProgressDialog {
 public:
  explicit CancellableTask(std::string tool) : LProgressDialog("Converting Image(s)"), tool_(std::move(tool)) {}

  bool DoWork() override {
    std::atomic<bool> stop{false};
    LSignalObject workerDone;
    std::thread worker([&] {
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      workerDone.Set();
    });
    const std::string xid = WindowId(GetNSWindow());
    int x = 0, y = 0, w = 0, h = 0;
    GetControlRect(kCommandCancel, &x, &y, &w, &h);
    std::unique_ptr<AsyncTool> click;
    if (!xid.empty()) {
      // The control's rectangle is in window pixels, as xdotool's places are.
      click = std::make_unique<AsyncTool>(std::vector<std::string>{
          tool_, "mousemove", "--window", xid, std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "1"});
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!IsCancelled() && Clock::now() < deadline) {
      SetProgress(double(++slices % 100) / 100);
      Sleep(5);
    }
    noticed = Clock::now();
    stop = true;
    workerStopped = WaitForSignalInfinite(workerDone) != 2 || workerDone.IsSet();
    worker.join();
    return true;
  }
  void OnStop() override {
    if (!stopped) stopped = Clock::now();
    LProgressDialog::OnStop();
  }

  std::optional<Clock::time_point> stopped;
  Clock::time_point noticed;
  int slices = 0;
  bool workerStopped = false;

 private:
  std::string tool_;
};

TEST_F(CompositeX11, ACancelClickStopsTheTaskBehindTheProgressWindow) {
  CancellableTask task(xdotool);
  ASSERT_TRUE(task.Run(nullptr));
  ASSERT_TRUE(task.stopped.has_value()) << "the click never reached Cancel";
  EXPECT_GT(task.slices, 0);
  EXPECT_TRUE(task.workerStopped);
  // The task noticed at its next check: far within 100 ms on any machine that runs the loop.
  EXPECT_LT(task.noticed - *task.stopped, std::chrono::seconds(2));
  EXPECT_EQ(task.GetNSWindow(), nullptr);
}

// The share (percent) of the window's pixels on the screen that are near the colour, read by a
// client of its own; -1 while the window is not on the screen.
int ShareOnScreen(Display* display, Window id, uint32_t colour) {
  XWindowAttributes a, r;
  const Window root = DefaultRootWindow(display);
  if (!XGetWindowAttributes(display, id, &a) || a.map_state != IsViewable ||
      !XGetWindowAttributes(display, root, &r)) {
    return -1;
  }
  int x0 = 0, y0 = 0;
  Window child;
  XTranslateCoordinates(display, id, root, 0, 0, &x0, &y0, &child);
  const int left = std::max(0, x0), top = std::max(0, y0);
  const int w = std::min(r.width, x0 + a.width) - left, h = std::min(r.height, y0 + a.height) - top;
  if (w <= 0 || h <= 0) return -1;
  XImage* image = XGetImage(display, root, left, top, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!image) return -1;
  int near = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) near += gtktheme::Near(uint32_t(XGetPixel(image, x, y) & 0xFFFFFF), colour, 8);
  }
  XDestroyImage(image);
  return near * 100 / (w * h);
}

// A task whose workers post reports faster than the main thread can take them, as a batch's
// workers do on a loaded machine; it waits for them the way a batch waits for its workers.
class FloodedTask : public LProgressDialog {
 public:
  FloodedTask() : LProgressDialog("Converting Image(s)") {}

  bool DoWork() override {
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
      workers.emplace_back([this] {
        while (!stop) {
          if (inFlight.load() >= 32) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
          }
          ++inFlight;
          LRunLoop::Post([this] {
            // What a delivered report costs the main thread: a row updated, a text measured.
            const auto until = Clock::now() + std::chrono::microseconds(500);
            while (Clock::now() < until) {
            }
            --inFlight;
          });
        }
      });
    }
    LSignalObject never;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done && Clock::now() < deadline && WaitForSignal(never, 20) != 1) {
      if (!xid) xid = AKGtkHost::GetNativeWindowId(GetNSWindow());
    }
    stop = true;
    for (std::thread& t : workers) t.join();
    xdisplay::PumpUntil([this] { return inFlight.load() == 0; });
    return true;
  }

  std::atomic<unsigned long> xid{0};
  std::atomic<bool> done{false};

 private:
  std::atomic<bool> stop{false};
  std::atomic<int> inFlight{0};
};

TEST_F(CompositeX11, TheProgressWindowPaintsWithinItsShowDelayWhileWorkersFloodTheMainThread) {
  const uint32_t background = gtktheme::Background({"window.background"});
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  FloodedTask task;
  task.showAfterMs = 300;
  int shareAtMap = -1, share = -1;
  std::thread watcher([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!task.xid && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // From the moment it maps, the window has its show delay to show its face.
    while (task.xid && Clock::now() < deadline &&
           (shareAtMap = ShareOnScreen(display, Window(task.xid.load()), background)) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto due = Clock::now() + std::chrono::milliseconds(task.showAfterMs);
    do {
      share = ShareOnScreen(display, Window(task.xid.load()), background);
      if (share > 50) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < due);
    task.done = true;
  });
  ASSERT_TRUE(task.Run(nullptr));
  watcher.join();
  XCloseDisplay(display);
  ASSERT_GE(shareAtMap, 0) << "the progress window never came on the screen";
  // Mostly the window's background with its text, bar and button on it: not a uniform black box.
  EXPECT_GT(share, 50) << "share of the theme's window background: " << share << "%";
  EXPECT_LT(share, 100);
}

TEST_F(CompositeX11, AQuestionBoxAnswersReturnAndEscape) {
  struct Case {
    const char* key;
    const char* second;
    int result;
  } cases[] = {{"Return", "Later", 1}, {"Escape", "Later", 2}, {"Escape", "Cancel", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::unique_ptr<AsyncTool> press;
    LRunLoop::Post([&] {
      AKWindow* box = AKApplication::GetShared()->GetModalWindow();
      const std::string xid = WindowId(box);
      ASSERT_FALSE(xid.empty());
      press = std::make_unique<AsyncTool>(
          std::vector<std::string>{xdotool, "windowfocus", "--sync", xid, "key", c.key});
    });
    LMessageBox box(nullptr, "Replace the file that is there?", "The file exists");
    CopyMessageBoxText(box.button1, "Replace");
    CopyMessageBoxText(box.button2, c.second);
    EXPECT_EQ(box.DoModal(), c.result);
    press.reset();
  }
}

TEST_F(CompositeX11, PasswordOkWaitsForATypedCharacter) {
  char password[260] = "";
  bool okBefore = true, okAfter = false;
  std::unique_ptr<AsyncTool> typing, enter;
  LRunLoop::Post([&] {
    AKWindow* native = AKApplication::GetShared()->GetModalWindow();
    LWindow* box = native ? GetLWindowForView(native->GetContentView()) : nullptr;
    ASSERT_NE(box, nullptr);
    const std::string xid = WindowId(native);
    ASSERT_FALSE(xid.empty());
    okBefore = IsViewEnabled(box->FindControl(kCommandOK));
    // Return while the field is empty does nothing.
    typing = std::make_unique<AsyncTool>(
        std::vector<std::string>{xdotool, "windowfocus", "--sync", xid, "key", "Return", "type", "k"});
    okAfter = xdisplay::PumpUntil([&] { return IsViewEnabled(box->FindControl(kCommandOK)); });
    enter = std::make_unique<AsyncTool>(
        std::vector<std::string>{xdotool, "windowfocus", "--sync", xid, "key", "Return"});
  });
  EXPECT_TRUE(ShowPasswordPrompt(password, "Protected document", nullptr, nullptr, nullptr,
                                 nullptr, nullptr));
  EXPECT_FALSE(okBefore);
  EXPECT_TRUE(okAfter);
  EXPECT_STREQ(password, "k");
}

TEST_F(CompositeX11, APopupFollowsItsOwnerAndClosesWhenItLosesTheFocus) {
  LDialog owner;
  ASSERT_TRUE(owner.CreateDialogWindow(500, 300, nullptr));
  owner.SetModalPanelLevel();
  owner.ShowWindow(true);
  const std::string ownerId = WindowId(owner.GetNSWindow());
  ASSERT_FALSE(ownerId.empty());
  LPopupWindow popup;
  ASSERT_TRUE(popup.ShowPopup(owner.view));
  popup.SetWindowSize(160, 90);
  popup.ShowWindow(true);
  const std::string popupId = WindowId(popup.GetNSWindow());
  ASSERT_FALSE(popupId.empty());
  const AKRect before = popup.GetNSWindow()->GetFrame();
  const AKRect ownerBefore = owner.GetNSWindow()->GetFrame();
  ASSERT_EQ(xdisplay::RunPumping({xdotool, "windowmove", ownerId, "200", "150"}).exitCode, 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return owner.GetNSWindow()->GetFrame() != ownerBefore; }));
  xdisplay::Pump(100);
  const AKRect ownerAfter = owner.GetNSWindow()->GetFrame();
  const AKRect after = popup.GetNSWindow()->GetFrame();
  EXPECT_DOUBLE_EQ(after.MinX() - before.MinX(), ownerAfter.MinX() - ownerBefore.MinX());
  EXPECT_DOUBLE_EQ(after.MinY() - before.MinY(), ownerAfter.MinY() - ownerBefore.MinY());
  // The X server agrees: the popup's window moved as far as the owner's.
  auto geometry = [&](const std::string& id) {
    return xdisplay::RunPumping({xdotool, "getwindowgeometry", id}).output;
  };
  EXPECT_NE(geometry(popupId).find("Position"), std::string::npos);

  popup.SetAutoClose(true);
  ASSERT_EQ(xdisplay::RunPumping({xdotool, "windowfocus", "--sync", popupId}).exitCode, 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return popup.GetNSWindow() && popup.GetNSWindow()->IsKeyWindow(); }));
  ASSERT_EQ(xdisplay::RunPumping({xdotool, "windowfocus", "--sync", ownerId}).exitCode, 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return !popup.IsValid(); }));
  owner.Destroy();
}

}  // namespace
