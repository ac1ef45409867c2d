/*
 * Checks what waits on signals, on sets of signals and on time report, and how progress ranges
 * pass reports and waits up to the handler above them. The waits run against real threads, a
 * filled pipe and process signals, so elapsed time is compared with a lower bound or a generous
 * upper one. In the handlers' waits 0 means signalled and 2 means timed out, while a set's own
 * Wait counts its signalled members and gives -1 when it has none. For forwarding, a recording
 * handler stands at the top, ranges are stacked on it, and the calls that reach it are compared
 * with an expected list.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SignalInterrupter.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LSignalObject.h"
#include "base/threads/LThread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so changes to the system time can't disturb a measurement. The cast cuts
// fractions: 149.9 ms counts as 149.
int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Records every call it receives; each wait answers with its own code so forwarding shows.
class RecordingHandler : public LProgressHandler {
 public:
  // The comma operator logs the call first and then yields the value on its right, which becomes
  // the result.
  bool IsCancelled() override { return Log("IsCancelled"), true; }
  int Sleep(uint32_t ms) override { return Log("Sleep " + std::to_string(ms)), 11; }
  // The descriptor number stands for the signal in the log, so a range that passed on a different
  // signal would be noticed.
  int WaitForSignal(const LSignalObject& s, uint32_t ms) override {
    return Log("WaitForSignal " + std::to_string(s.ReadFd()) + " " + std::to_string(ms)), 12;
  }
  int WaitForMultiple(LSignalSet* set, uint32_t ms) override {
    return Log("WaitForMultiple " + std::to_string(set->count) + " " + std::to_string(ms)), 13;
  }
  // The forms without a limit answer 21 to 23 where the timed ones answer 11 to 13, so a range
  // that turned one form into the other would give itself away.
  int SleepInfinite() override { return Log("SleepInfinite"), 21; }
  int WaitForSignalInfinite(const LSignalObject& s) override {
    return Log("WaitForSignalInfinite " + std::to_string(s.ReadFd())), 22;
  }
  int WaitForMultipleInfinite(LSignalSet* set) override {
    return Log("WaitForMultipleInfinite " + std::to_string(set->count)), 23;
  }
  void ShowMessage(const char* text) override { Log(std::string("ShowMessage ") + text); }
  void SetStatusText(const char* text, int line) override {
    Log("SetStatusText " + std::to_string(line) + " " + text);
  }
  // Fractions are kept as numbers in a list of their own, because they are compared with a
  // tolerance and not as text.
  void SetProgress(double fraction) override { progress.push_back(fraction); }
  void BeginIndeterminateProgress() override { Log("Begin"); }
  void EndIndeterminateProgress() override { Log("End"); }

  void Log(const std::string& call) { calls.push_back(call); }

  std::vector<std::string> calls;
  std::vector<double> progress;
};

TEST(SignalObject, StaysSetUntilResetAndEveryWaiterSeesIt) {
  LSignalObject signal;
  ASSERT_GE(signal.ReadFd(), 0);
  EXPECT_FALSE(signal.IsSet());
  signal.Set();
  signal.Set();
  EXPECT_TRUE(signal.IsSet());
  LDefaultProgressHandler handler;
  // A wait does not use the signal up: three in a row with no time to spare must each find it set.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(handler.WaitForSignal(signal, 0), 0);
  std::vector<std::thread> waiters;
  std::atomic<int> woken{0};
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      LDefaultProgressHandler own;
      // The limit of ten seconds lets a lost wake-up fail the count below instead of hanging the
      // join.
      if (own.WaitForSignal(signal, 10000) == 0) woken++;
    });
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
  signal.Reset();  // one reset clears any number of sets
  EXPECT_FALSE(signal.IsSet());
  EXPECT_EQ(handler.WaitForSignal(signal, 0), 2);
}

TEST(SignalObject, SetOnAFullPipeNeitherBlocksNorClears) {
  LSignalObject signal;
  // Nobody reads meanwhile, so a Set that blocked on a full pipe would hang the test in this loop.
  for (int i = 0; i < 200000; ++i) signal.Set();  // far beyond a pipe's capacity
  EXPECT_TRUE(signal.IsSet());
  // A single Reset has to empty the pipe completely; any byte left behind would still read as set.
  signal.Reset();
  EXPECT_FALSE(signal.IsSet());
}

TEST(SignalObject, SetWakesAWaitingThreadAtOnce) {
  LSignalObject signal;
  std::atomic<bool> waiting{false};
  int result = -1;
  Clock::time_point woke;
  std::thread waiter([&] {
    LDefaultProgressHandler handler;
    // Raised before the wait begins, so it only tells that the thread is about to block; the short
    // sleep in the main thread covers the rest.
    waiting = true;
    result = handler.WaitForSignalInfinite(signal);
    woke = Clock::now();
  });
  while (!waiting) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it block in the wait
  // Taken before Set, so the measured span includes the call itself. The waiter's result and wake
  // time are plain variables, and the join makes them safe to read afterwards.
  const Clock::time_point set = Clock::now();
  signal.Set();
  waiter.join();
  EXPECT_EQ(result, 0);
  // A polled wait would show its period here; generous for a loaded machine.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(woke - set).count(), 500);
}

TEST(SignalSet, CountsSetMembersAndKeepsAtMost256) {
  // Two more than a set holds. The vector gets its full size at once, so no signal moves after its
  // descriptor was added to a set.
  std::vector<LSignalObject> signals(258);
  LSignalSet set;
  EXPECT_EQ(set.Wait(kWaitInfinite), -1);  // empty: at once, whatever the time-out
  // Adding to a full set is ignored: signals 256 and 257 stay outside.
  for (auto& s : signals) set.Add(s);
  EXPECT_EQ(set.count, 256u);
  EXPECT_EQ(set.Wait(0), 0);
  signals[3].Set();
  signals[255].Set();
  signals[257].Set();  // not a member
  // Signals 3 and 255 are members and 257 is not, which makes two.
  EXPECT_EQ(set.Wait(kWaitInfinite), 2);

  LSignalSet copy;
  copy.Add(signals[257]);
  // One place is already taken, so only 255 of the 256 members fit: signal 0 lands at index 1,
  // signal 254 at index 255, and signal 255 is left out.
  copy.AddAll(set);
  EXPECT_EQ(copy.count, 256u);
  EXPECT_EQ(copy.members[0], signals[257].ReadFd());
  EXPECT_EQ(copy.members[1], signals[0].ReadFd());
  EXPECT_EQ(copy.members[255], signals[254].ReadFd());
}

TEST(DefaultProgressHandler, WaitsAndReports) {
  LDefaultProgressHandler handler;
  LSignalObject signal;
  LSignalSet empty;
  EXPECT_FALSE(handler.IsCancelled());
  EXPECT_EQ(handler.WaitForSignal(signal, 0), 2);
  // An empty set can never be signalled, so even the wait without a limit must return, and it
  // reports a time-out.
  EXPECT_EQ(handler.WaitForMultipleInfinite(&empty), 2);
  LSignalSet set;
  set.Add(signal);
  EXPECT_EQ(handler.WaitForMultiple(&set, 0), 2);
  signal.Set();
  // The handler reduces the set's count to its own codes: no member set gives 2, one set gives 0.
  EXPECT_EQ(handler.WaitForMultiple(&set, 0), 0);
  EXPECT_EQ(handler.WaitForSignalInfinite(signal), 0);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(handler.Sleep(30), 0);
  EXPECT_GE(MillisecondsSince(start), 30);
  // These have no visible result in the default handler; the calls only have to return.
  handler.ShowMessage("dropped");
  handler.SetProgress(0.5);
}

// Interrupted system calls are neither events nor the end of the time: each wait must report
// a plain time-out after the whole time, however many process signals arrive meanwhile.
TEST(Waits, ProcessSignalsNeitherSignalNorShortenAWait) {
  struct Idle : LThread {
    void Run() override {}
  } thread;  // never started: its waits work on its stop signal from any thread
  LDefaultProgressHandler handler;
  LSignalObject unset;
  LSignalSet set;
  set.Add(unset);
  constexpr uint32_t kMs = 150;
  struct Case {
    const char* name;
    std::function<int()> wait;
    // A full sleep reports 0 and a timed-out handler wait 2; for the set, 0 is its count of
    // signalled members.
    int timeout;
  };
  const Case cases[] = {
      {"set Wait", [&] { return set.Wait(kMs); }, 0},
      {"default Sleep", [&] { return handler.Sleep(kMs); }, 0},
      {"default WaitForSignal", [&] { return handler.WaitForSignal(unset, kMs); }, 2},
      {"default WaitForMultiple", [&] { return handler.WaitForMultiple(&set, kMs); }, 2},
      {"thread Sleep", [&] { return thread.Sleep(kMs); }, 0},
      {"thread WaitForSignal", [&] { return thread.WaitForSignal(unset, kMs); }, 2},
      {"thread WaitForMultiple", [&] { return thread.WaitForMultiple(&set, kMs); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A loaded machine may not run the sender during a wait at all: such a round proves nothing
    // and is tried again.
    bool interrupted = false;
    for (int round = 0; round < 10 && !interrupted; ++round) {
      // The counter outlives each interrupter, so the value from before this round is needed to
      // tell whether a signal arrived during it.
      const int before = SignalInterrupter::Delivered().load();
      SignalInterrupter interrupter;
      const Clock::time_point start = Clock::now();
      const int result = c.wait();
      const int64_t elapsed = MillisecondsSince(start);
      // Stopped before the counter is read again, and after the elapsed time was taken, so
      // stopping doesn't lengthen the measured wait.
      interrupter.Stop();
      interrupted = SignalInterrupter::Delivered().load() > before;
      EXPECT_EQ(result, c.timeout);
      // The millisecond of slack allows for rounding; a wait that an interruption had ended early
      // would fall far shorter.
      EXPECT_GE(elapsed, int64_t(kMs) - 1);
    }
    EXPECT_TRUE(interrupted) << "no signal was delivered";
  }
  SignalInterrupter interrupter;
  // IsSet is asked again and again while signals keep arriving: an interrupted check must not pass
  // for a set signal.
  for (int i = 0; i < 20000; ++i) ASSERT_FALSE(unset.IsSet());
  ASSERT_FALSE(thread.IsCancelled());
}

TEST(ProgressRange, MapsNestedProgressAndShiftsStatusLines) {
  RecordingHandler top;
  {
    LProgressRange phase(&top, 0.2, 0.8);
    struct {
      // The phase starts at 0.2 and spans 0.8, so 0.5 becomes 0.2 + 0.5 * 0.8 = 0.6. Values
      // outside 0 to 1 are not clamped: 1.5 gives 1.4 and -0.25 gives 0.0.
      double in, out;
    } const table[] = {{0.0, 0.2}, {0.5, 0.6}, {1.0, 1.0}, {1.5, 1.4}, {-0.25, 0.0}};
    for (auto row : table) phase.SetProgress(row.in);
    ASSERT_EQ(top.progress.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
      EXPECT_DOUBLE_EQ(top.progress[i], table[i].out) << "input " << table[i].in;
    }
    top.progress.clear();

    // A second phase [0.2, 1.0] holding a step [0.5, 0.75] of its own.
    LProgressRange inner(&phase, 0.5, 0.25);
    inner.SetProgress(0.0);
    inner.SetProgress(1.0);
    // Each value passes through both ranges: 0.5 becomes 0.5 + 0.5 * 0.25 = 0.625 in the phase and
    // 0.2 + 0.625 * 0.8 = 0.7 at the top. Sending it after 1.0 shows that progress may also go
    // back.
    inner.SetProgress(0.5);
    ASSERT_EQ(top.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(top.progress[0], 0.6);
    EXPECT_DOUBLE_EQ(top.progress[1], 0.8);
    EXPECT_DOUBLE_EQ(top.progress[2], 0.7);

    inner.SetStatusText("deep", 0);
    phase.SetStatusText("detail", 0);
    LProgressRangeSameLine same(&phase, 0.0, 1.0);
    same.SetStatusText("tool line", 0);
    inner.BeginIndeterminateProgress();
    phase.EndIndeterminateProgress();
  }
  const std::vector<std::string> expected = {"SetStatusText 2 deep", "SetStatusText 1 detail",
                                             "SetStatusText 1 tool line"};
  EXPECT_EQ(top.calls, expected);  // no Begin or End reached the top
}

TEST(ProgressRange, ForwardsCancellationWaitsAndMessagesUnchanged) {
  RecordingHandler top;
  LSignalObject signal;
  LSignalSet set;
  set.Add(signal);
  // Two levels of both kinds, so a call has to be handed on twice before it reaches the recorder.
  LProgressRangeSameLine outer(&top, 0.0, 0.5);
  LProgressRange range(&outer, 0.1, 0.2);
  EXPECT_TRUE(range.IsCancelled());
  EXPECT_EQ(range.Sleep(5), 11);
  EXPECT_EQ(range.WaitForSignal(signal, 6), 12);
  EXPECT_EQ(range.WaitForMultiple(&set, 7), 13);
  // The no-limit forms reach the target's own no-limit forms.
  EXPECT_EQ(range.SleepInfinite(), 21);
  EXPECT_EQ(range.WaitForSignalInfinite(signal), 22);
  EXPECT_EQ(range.WaitForMultipleInfinite(&set), 23);
  range.ShowMessage("note");
  const std::string fd = std::to_string(signal.ReadFd());
  const std::vector<std::string> expected = {"IsCancelled",
                                             "Sleep 5",
                                             "WaitForSignal " + fd + " 6",
                                             "WaitForMultiple 1 7",
                                             "SleepInfinite",
                                             "WaitForSignalInfinite " + fd,
                                             "WaitForMultipleInfinite 1",
                                             "ShowMessage note"};
  // Comparing the complete list also catches calls that arrive twice, in another order or in
  // addition.
  EXPECT_EQ(top.calls, expected);
}

TEST(ProgressHandler, FormattedReportsAreCutAt8191Bytes) {
  RecordingHandler handler;
  const std::string longText(10000, 'x');
  handler.ShowMessageFormatted("%s", longText.c_str());
  handler.SetStatusTextFormatted(1, "Decoding %s image (%d%%)", "PNG", 40);
  ASSERT_EQ(handler.calls.size(), 2u);
  // The cut applies to the formatted text alone; the recorder adds its prefix afterwards, so that
  // doesn't count towards the 8191.
  EXPECT_EQ(handler.calls[0], "ShowMessage " + longText.substr(0, 8191));
  EXPECT_EQ(handler.calls[1], "SetStatusText 1 Decoding PNG image (40%)");
}

}  // namespace
