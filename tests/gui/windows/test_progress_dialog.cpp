// The progress window over the headless host: its geometry at scale 1 and 2, the waits that keep
// its modal session alive (early return on a worker's signal, timers and queued calls delivered
// while waiting), cancelling with a click on Cancel, status lines, and the "Continue" message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/windows/LProgressDialog.h"
#include "platform/appkit/AKSimpleControls.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

using wintest::Host;

class ProgressDialog : public wintest::WindowTest {};

struct Rect {
  int x, y, w, h;
};

Rect ControlRect(LWindow& w, int id) {
  // Zeroed first, so that a lookup that writes nothing still compares defined values.
  Rect r{};
  w.GetControlRect(id, &r.x, &r.y, &r.w, &r.h);
  return r;
}

TEST_F(ProgressDialog, GeometryFollowsTheCharacterSize) {
  // The numbers at scale 1: the text column starts at 16 + 64 + 10 = 90 and is 440 - 90 - 16 = 334
  // wide, the second line starts at 16 + 21 = 37, and the bar at 37 + 21 + 10 = 68. Scale 2 is not
  // a plain doubling: the client height is 255, not 256, and the footer starts at 181, not 182.
  struct Case {
    double scale;
    Rect client, icon, line0, line1, bar;
    int footerY;
  } cases[] = {
      {1.0, {0, 0, 440, 128}, {16, 16, 64, 64}, {90, 16, 334, 21}, {90, 37, 334, 21},
       {90, 68, 334, 6}, 91},
      {2.0, {0, 0, 880, 255}, {32, 32, 128, 128}, {180, 32, 668, 42}, {180, 74, 668, 42},
       {180, 136, 668, 12}, 181},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    // The screen is set before the dialog is made, so that the dialog is laid out for this scale.
    UseScreen(c.scale);
    LProgressDialog progress("Converting Image(s)");
    ASSERT_TRUE(progress.Show(nullptr));
    int w = 0, h = 0;
    progress.GetClientSize(&w, &h);
    EXPECT_EQ(w, c.client.w);
    EXPECT_EQ(h, c.client.h);
    // Compares edge by edge, so that a failure names the control and the edge that moved.
    auto same = [&](int id, const Rect& want) {
      Rect got = ControlRect(progress, id);
      EXPECT_EQ(got.x, want.x) << id;
      EXPECT_EQ(got.y, want.y) << id;
      EXPECT_EQ(got.w, want.w) << id;
      EXPECT_EQ(got.h, want.h) << id;
    };
    same(LProgressDialog::kIconId, c.icon);
    same(LProgressDialog::kStatusLine0Id, c.line0);
    same(LProgressDialog::kStatusLine1Id, c.line1);
    same(LProgressDialog::kProgressBarId, c.bar);
    Rect footer = ControlRect(progress, LProgressDialog::kFooterId);
    Rect cancel = ControlRect(progress, kCommandCancel);
    EXPECT_EQ(footer.y, c.footerY);
    // The footer sits on the Cancel button's row, and Cancel at the bottom right, inside.
    EXPECT_EQ(footer.y, cancel.y);
    EXPECT_LE(cancel.x + cancel.w, w);
    EXPECT_LE(cancel.y + cancel.h, h);
    // The margin allowed grows with the scale: the right edge of Cancel must lie beyond 400 of 440
    // pixels at scale 1, and beyond 800 of 880 at scale 2.
    EXPECT_GT(cancel.x + cancel.w, w - 40 * c.scale);
    EXPECT_LT(footer.x + footer.w, cancel.x);
    EXPECT_EQ(Host()->GetPeerTitle(progress.GetNSWindow()), "Converting Image(s)");
    // Show alone starts the modal session and Close ends it, so each case leaves no modal window
    // behind for the next.
    EXPECT_EQ(AKApplication::GetShared()->GetModalWindow(), progress.GetNSWindow());
    progress.Close();
    EXPECT_EQ(AKApplication::GetShared()->GetModalWindow(), nullptr);
  }
}

// A window told to show late stays off screen while its session runs (work that ends sooner
// shows nothing), comes when a wait spans its time, and at once when asked (a message on it).
TEST_F(ProgressDialog, AWindowToShowLaterComesOnlyOnceTheWorkHasLasted) {
  LProgressDialog progress("Converting Image(s)");
  // Set before Show, which would otherwise bring the window up at once. The session starts in
  // either case.
  progress.showAfterMs = 300;
  ASSERT_TRUE(progress.Show(nullptr));
  EXPECT_EQ(AKApplication::GetShared()->GetModalWindow(), progress.GetNSWindow());
  EXPECT_FALSE(progress.IsVisible());
  // 20 ms end well before the 300, so the window stays hidden; the 400 ms sleep below passes that
  // mark and the window appears during it.
  EXPECT_EQ(progress.Sleep(20), 0);
  EXPECT_FALSE(progress.IsCancelled());
  EXPECT_FALSE(progress.IsVisible());
  EXPECT_EQ(progress.Sleep(400), 0);
  EXPECT_TRUE(progress.IsVisible());
  progress.Close();

  LProgressDialog asked("Converting Image(s)");
  // Over a quarter of an hour, so only ShowNow can have brought the window up.
  asked.showAfterMs = 1000000;
  ASSERT_TRUE(asked.Show(nullptr));
  EXPECT_FALSE(asked.IsVisible());
  asked.ShowNow();
  EXPECT_TRUE(asked.IsVisible());
  asked.Close();
}

TEST_F(ProgressDialog, WaitsReturnTheirResults) {
  // The waits answer 0 when the signal is set or the sleep has run its time, 1 when the dialog is
  // cancelled or closed, and 2 when the time runs out first. A timeout of 0 only polls.
  LProgressDialog progress("Waiting");
  ASSERT_TRUE(progress.Show(nullptr));
  LSignalObject signal;
  LSignalSet set;
  set.Add(signal);
  EXPECT_EQ(progress.Sleep(0), 0);
  EXPECT_EQ(progress.WaitForSignal(signal, 0), 2);
  EXPECT_EQ(progress.WaitForMultiple(&set, 0), 2);
  signal.Set();
  EXPECT_EQ(progress.WaitForSignal(signal, 0), 0);
  EXPECT_EQ(progress.WaitForMultiple(&set, 0), 0);
  // The wait does not reset the signal.
  EXPECT_TRUE(signal.IsSet());
  // With the signal reset, a wait after Close can no longer end because of it, so the 1 has to
  // come from the ended session.
  signal.Reset();
  EXPECT_FALSE(progress.IsCancelled());
  progress.Close();
  // After the end every wait reports cancellation at once.
  EXPECT_TRUE(progress.IsCancelled());
  // A wait that overlooked the ended session would last 100 seconds here.
  EXPECT_EQ(progress.Sleep(100000), 1);
  EXPECT_EQ(progress.WaitForSignal(signal, 100000), 1);
  EXPECT_EQ(progress.WaitForMultiple(&set, 100000), 1);
  progress.Close();  // a second close does nothing
}

TEST_F(ProgressDialog, AWorkersSignalEndsTheWaitEarlyWhileTimersAndQueuedCallsRun) {
  LProgressDialog progress("Waiting");
  ASSERT_TRUE(progress.Show(nullptr));
  struct Case {
    const char* name;
    bool multiple;
  } cases[] = {{"one signal", false}, {"a set", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LSignalObject signal;
    LSignalSet set;
    // Never set, and added ahead of the signal that is: the wait must end on one member of the
    // set, not on all or on the first. The result is still 0, so it is not the member's index.
    LSignalObject other;
    set.Add(other);
    set.Add(signal);
    // Atomic because the worker thread polls both counters while the callbacks write them.
    std::atomic<int> queued{0};
    std::atomic<int> timerFired{0};
    LRunLoopTimer timer([](void* n) { ++*static_cast<std::atomic<int>*>(n); }, &timerFired);
    timer.Schedule(10);
    // The worker signals only once the timer and its queued call have run: the wait can end
    // only if both are delivered while it waits.
    std::thread worker([&] {
      LRunLoop::Post([&queued] { queued = 1; });
      // Shorter than the 60 seconds of the wait: if a callback is never delivered, the worker
      // still signals after 20 seconds, and the counters fail the test instead of the wait's
      // timeout.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((queued == 0 || timerFired == 0) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      signal.Set();
    });
    const int result = c.multiple ? progress.WaitForMultiple(&set, 60000)
                                  : progress.WaitForSignal(signal, 60000);
    // The worker uses the signal and the counters of this iteration by reference, so it must end
    // before they go out of scope.
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(queued.load(), 1);
    EXPECT_EQ(timerFired.load(), 1);
  }
  // A sleep lets timers run too, and lasts its time.
  int fired = 0;
  LRunLoopTimer timer([](void* n) { ++*static_cast<int*>(n); }, &fired);
  timer.Schedule(5);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(progress.Sleep(60), 0);
  // Whole milliseconds of the wait's clock: a little under 60 of another clock may pass.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
  // A timer of 5 ms fires once in a sleep of 60, so Schedule sets up a single shot, not a
  // repeating one.
  EXPECT_EQ(fired, 1);
  progress.Close();
}

TEST_F(ProgressDialog, CancelStopsTheTaskAndDisablesTheButton) {
  class Task : public LProgressDialog {
   public:
    Task() : LProgressDialog("Task") {}
    bool DoWork() override {
      // The click is queued before the loop starts. The loop does nothing but count and call
      // IsCancelled, so the click has to be delivered through that call, or the loop would not
      // end.
      boxtest::ClickButtonLater("Cancel");
      while (!IsCancelled()) ++turns;
      // Read while DoWork still runs, because the window is gone once Run returns.
      cancelButtonEnabled = IsViewEnabled(FindControl(kCommandCancel));
      waitAfterCancel = Sleep(100000);
      return true;
    }
    // Counts the stops and passes the call on, so that the dialog's own handling still takes
    // place.
    void OnStop() override {
      ++stops;
      LProgressDialog::OnStop();
    }
    int turns = 0;
    int stops = 0;
    // This and the next field start at values the test does not expect, so a DoWork that never got
    // that far fails the checks.
    int waitAfterCancel = -1;
    bool cancelButtonEnabled = true;
  } task;
  // Run gives true here although the task was cancelled: cancelling does not by itself turn the
  // result false.
  EXPECT_TRUE(task.Run(nullptr));
  EXPECT_GT(task.turns, 0);
  EXPECT_EQ(task.stops, 1);
  EXPECT_FALSE(task.cancelButtonEnabled);
  EXPECT_EQ(task.waitAfterCancel, 1);
  EXPECT_EQ(task.GetNSWindow(), nullptr);
  EXPECT_EQ(AKApplication::GetShared()->GetModalWindow(), nullptr);
  EXPECT_EQ(GetModalMenuDepth(), 0);
}

TEST_F(ProgressDialog, StatusLinesProgressAndTheOwner) {
  LDialog owner;
  ASSERT_TRUE(owner.CreateDialogWindow(800, 600, nullptr));
  owner.created = true;
  owner.ShowWindow(true);
  LProgressDialog progress("Status");
  // Show is given a view, not a dialog, and works out from it the owner whose window becomes the
  // parent.
  ASSERT_TRUE(progress.Show(owner.view));
  EXPECT_EQ(progress.owner, &owner);
  EXPECT_EQ(progress.GetNSWindow()->GetParentWindow(), owner.GetNSWindow());
  progress.SetStatusText("first", 0);
  progress.SetStatusText("second", 1);
  progress.SetStatusText("ignored", 2);
  char text[260];
  progress.GetControlText(LProgressDialog::kStatusLine0Id, text);
  EXPECT_STREQ(text, "first");
  progress.GetControlText(LProgressDialog::kStatusLine1Id, text);
  EXPECT_STREQ(text, "second");
  EXPECT_FALSE(dynamic_cast<AKProgressIndicator*>(progress.FindControl(LProgressDialog::kProgressBarId))
                   ->IsIndeterminate());
  progress.SetProgress(0.25);
  auto* bar = dynamic_cast<AKProgressIndicator*>(progress.FindControl(LProgressDialog::kProgressBarId));
  ASSERT_NE(bar, nullptr);
  // SetProgress takes a fraction and the bar counts to 100, so 0.25 becomes 25.
  EXPECT_DOUBLE_EQ(bar->GetDoubleValue(), 25);
  // The bar shows the fraction: blue a little inside its start, the empty track near its end.
  int bx, by, bw, bh;
  progress.GetControlRect(LProgressDialog::kProgressBarId, &bx, &by, &bw, &bh);
  cairo_surface_t* shown = Host()->RenderWindow(progress.GetNSWindow());
  // Pending drawing must reach the surface's memory before the pixels are read directly.
  cairo_surface_flush(shown);
  auto pixel = [shown](int x, int y) {
    // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels. The
    // mask drops the top byte and leaves red, green and blue, with blue lowest.
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shown) +
                                             y * cairo_image_surface_get_stride(shown))[x] & 0xFFFFFF;
  };
  // With a quarter filled, the two samples fall on either side of the blue's end as long as the
  // bar is wider than 40 pixels.
  const uint32_t filled = pixel(bx + 10, by + bh / 2), empty = pixel(bx + bw - 10, by + bh / 2);
  EXPECT_GT(int(filled & 0xFF), 200) << std::hex << filled;
  EXPECT_LT(int((filled >> 16) & 0xFF), 100) << std::hex << filled;
  EXPECT_GT(int((empty >> 16) & 0xFF), int((filled >> 16) & 0xFF) + 20) << std::hex << empty;
  cairo_surface_destroy(shown);
  progress.BeginIndeterminateProgress();
  EXPECT_TRUE(bar->IsIndeterminate());
  progress.EndIndeterminateProgress();
  EXPECT_FALSE(bar->IsIndeterminate());
  // Kept from before Close for the search below, which compares the address and does not use the
  // window.
  AKWindow* native = progress.GetNSWindow();
  progress.Close();
  EXPECT_EQ(progress.owner, nullptr);
  for (const auto& child : owner.GetNSWindow()->GetChildWindows()) EXPECT_NE(child.Get(), native);
  owner.Destroy();
}

TEST_F(ProgressDialog, AMessageWaitsForContinue) {
  class Task : public LProgressDialog {
   public:
    Task() : LProgressDialog("Copying") {}
    bool DoWork() override {
      // Queued before ShowMessage, which does not return until the box is answered; the call runs
      // while the box waits, and finds it as the modal window in place of the progress dialog.
      LRunLoop::Post([this] {
        LWindow* box = boxtest::ModalBox();
        alertOverProgress = box && box != this;
        boxtest::ClickButtonLater("Continue");
      });
      ShowMessage("The file could not be read.");
      // Continue dismisses the message only, so the task goes on uncancelled.
      resumed = !IsCancelled();
      return true;
    }
    bool alertOverProgress = false;
    bool resumed = false;
  } task;
  EXPECT_TRUE(task.Run(nullptr));
  EXPECT_TRUE(task.alertOverProgress);
  EXPECT_TRUE(task.resumed);
}

TEST_F(ProgressDialog, AHandlerWithoutAWindowReportsCancellation) {
  // Without a window there is no session to run, so the handler counts as cancelled from the
  // start, and a loop that runs until IsCancelled ends at once. The begin and end calls must still
  // leave the menu depth at 0.
  LModalWaitHandler handler(nullptr);
  handler.BeginModalSession();
  EXPECT_TRUE(handler.IsCancelled());
  LSignalObject signal;
  EXPECT_EQ(handler.WaitForSignal(signal, 100000), 1);
  handler.EndModalSession();
  EXPECT_EQ(GetModalMenuDepth(), 0);
}

TEST_F(ProgressDialog, ASecondHandlerAdoptsTheWindowsSession) {
  LProgressDialog progress("Shared");
  ASSERT_TRUE(progress.Show(nullptr));
  {
    LModalWaitHandler second(&progress);
    second.BeginModalSession();
    // The handler takes over the session that is already running instead of nesting another, so
    // the modal depth stays 1. It drops to 0 only when the dialog itself closes.
    EXPECT_EQ(second.session, progress.session);
    EXPECT_EQ(AKApplication::GetShared()->GetModalDepth(), 1);
    EXPECT_EQ(second.Sleep(0), 0);
    second.EndModalSession();  // the session stays the dialog's
  }
  EXPECT_FALSE(progress.IsCancelled());
  progress.Close();
  EXPECT_EQ(AKApplication::GetShared()->GetModalDepth(), 0);
}

}  // namespace
