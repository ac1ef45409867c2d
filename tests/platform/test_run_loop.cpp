#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/LRunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

bool IsTrue(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }

// Runs the loop until the flag is set; a generous limit keeps a broken loop from hanging CI.
bool RunUntilSet(std::atomic<bool>& flag, uint32_t ms = 20000) {
  return LRunLoop::RunUntil(IsTrue, &flag, ms) == 1;
}

TEST(RunLoop, CallsFromSeveralThreadsKeepEachThreadsOrder) {
  constexpr int kPerThread = 2000;
  std::vector<int> seen[2];
  std::atomic<int> finished{0};
  std::atomic<bool> allDone{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        LRunLoop::Post([&, t, i] {
          EXPECT_TRUE(LRunLoop::IsMainThread());
          seen[t].push_back(i);
        });
      }
      LRunLoop::Post([&] {
        if (++finished == 2) allDone = true;
      });
    });
  }
  ASSERT_TRUE(RunUntilSet(allDone));
  for (auto& p : posters) p.join();
  for (auto& list : seen) {
    ASSERT_EQ(list.size(), size_t(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(list[i], i);
  }
}

TEST(RunLoop, PostedCallRunsOnlyAfterThePosterReturnsToTheLoop) {
  bool ran = false;
  LRunLoop::Post([&] { ran = true; });
  EXPECT_FALSE(ran);
  LRunLoop::RunPending();
  EXPECT_TRUE(ran);
}

TEST(RunLoop, PerformAndWaitReturnsAfterTheCallRan) {
  std::atomic<bool> workerDone{false};
  int value = 0;
  std::thread worker([&] {
    LRunLoop::PerformOnMainThreadAndWait(new LMainThreadFunction([&] { value = 7; }));
    EXPECT_EQ(value, 7);                         // visible to the worker once the wait returned
    LRunLoop::Post([&] { workerDone = true; });  // a plain store would not wake the loop
  });
  ASSERT_TRUE(RunUntilSet(workerDone));
  worker.join();
  // On the main thread it runs at once.
  LRunLoop::PerformOnMainThreadAndWait(new LMainThreadFunction([&] { value = 8; }));
  EXPECT_EQ(value, 8);
}

TEST(RunLoop, NestedLevelsQuitInnermostFirstAndStillDeliverCalls) {
  std::vector<int> order;
  int innerCode = -1;
  LRunLoop::Post([&] {
    order.push_back(1);
    EXPECT_EQ(LRunLoop::GetNestingLevel(), 1);
    // A modal level opened from inside a call: later calls must still arrive in it.
    LRunLoop::Post([&] {
      order.push_back(2);
      LRunLoop::Quit(42);
    });
    innerCode = LRunLoop::Run();
    order.push_back(3);
    LRunLoop::Quit(5);
  });
  EXPECT_EQ(LRunLoop::Run(), 5);
  EXPECT_EQ(innerCode, 42);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(LRunLoop::GetNestingLevel(), 0);

  // Quit from a worker thread ends the level too.
  std::thread quitter([] { LRunLoop::Quit(9); });
  EXPECT_EQ(LRunLoop::Run(), 9);
  quitter.join();
}

TEST(RunLoop, RunUntilAnswersAtOnceOrAfterTheLimit) {
  std::atomic<bool> yes{true}, no{false};
  EXPECT_EQ(LRunLoop::RunUntil(IsTrue, &yes, 0), 1);
  EXPECT_EQ(LRunLoop::RunUntil(IsTrue, &no, 0), 2);
  EXPECT_EQ(LRunLoop::RunUntil(IsTrue, &no, 30), 2);
  // Off the main thread nothing runs.
  int offMain = 0;
  std::thread([&] { offMain = LRunLoop::RunUntil(IsTrue, &no, 1000); }).join();
  EXPECT_EQ(offMain, 2);
}

struct Counter {
  std::atomic<int> fired{0};
  std::atomic<bool> done{false};
  int stopAt = 1;
  static void Fire(void* context) {
    auto* self = static_cast<Counter*>(context);
    if (++self->fired >= self->stopAt) self->done = true;
  }
};

TEST(RunLoopTimer, OneShotRepeatingMovedAndCancelled) {
  Counter once;
  LRunLoopTimer oneShot(Counter::Fire, &once);
  oneShot.Schedule(5);
  EXPECT_TRUE(oneShot.IsScheduled());
  ASSERT_TRUE(RunUntilSet(once.done));
  LRunLoop::RunOnce(30);
  EXPECT_EQ(once.fired, 1);
  EXPECT_FALSE(oneShot.IsScheduled());

  // A fired one-shot timer can be armed again.
  once.stopAt = 2;
  once.done = false;
  oneShot.Schedule(1);
  ASSERT_TRUE(RunUntilSet(once.done));
  EXPECT_EQ(once.fired, 2);

  Counter repeat;
  repeat.stopAt = 3;
  LRunLoopTimer repeating(Counter::Fire, &repeat);
  repeating.Schedule(1, 2);
  ASSERT_TRUE(RunUntilSet(repeat.done));
  repeating.Cancel();
  int afterCancel = repeat.fired;
  LRunLoop::RunOnce(30);
  EXPECT_EQ(repeat.fired, afterCancel);

  // Moving a far firing closer, from another thread.
  Counter moved;
  LRunLoopTimer far(Counter::Fire, &moved);
  far.Schedule(3600000);
  std::thread([&] { far.Schedule(1); }).join();
  ASSERT_TRUE(RunUntilSet(moved.done));
}

struct Reentry {
  LRunLoopTimer* timer = nullptr;
  bool moveAfterFirst = false;  // moves the timer an hour ahead when the first loop has ended
  int depth = 0, maxDepth = 0, calls = 0;
  std::atomic<bool> done{false};
  static void Fire(void* context) {
    auto* self = static_cast<Reentry*>(context);
    ++self->calls;
    self->maxDepth = std::max(self->maxDepth, ++self->depth);
    if (self->calls == 1) {
      // A nested loop inside the callback, long enough for the timer to come due again.
      std::atomic<bool> never{false};
      LRunLoop::RunUntil(IsTrue, &never, 40);
      if (self->moveAfterFirst) {
        self->timer->Schedule(3600000);
        self->done = true;
      }
    } else {
      self->timer->Cancel();
      self->done = true;
    }
    --self->depth;
  }
};

// The firing that came due during the nested loop follows once the callback has returned,
// unless the timer was moved meanwhile.
TEST(RunLoopTimer, RepeatingTimerIsNotReenteredFromANestedLoop) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "moved" : "kept");
    Reentry reentry;
    reentry.moveAfterFirst = move;
    LRunLoopTimer timer(Reentry::Fire, &reentry);
    reentry.timer = &timer;
    timer.Schedule(1, 2);
    ASSERT_TRUE(RunUntilSet(reentry.done));
    std::atomic<bool> never{false};
    if (move) LRunLoop::RunUntil(IsTrue, &never, 100);
    EXPECT_EQ(reentry.maxDepth, 1);
    EXPECT_EQ(reentry.calls, move ? 1 : 2);
    EXPECT_EQ(timer.IsScheduled(), move);
  }
}

TEST(RunLoop, PerformAfterKeepsItsPlaceInTheQueue) {
  std::vector<int> order;
  std::atomic<bool> done{false};
  LRunLoop::PerformAfter(20, new LMainThreadFunction([&] {
                           order.push_back(2);
                           done = true;
                         }));
  LRunLoop::Post([&] { order.push_back(1); });
  ASSERT_TRUE(RunUntilSet(done));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(RunLoopFdWatch, WakesTheLoopWhenAnotherThreadWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Seen {
    std::atomic<bool> ready{false};
    short events = 0;
  } seen;
  {
    LRunLoopFdWatch watch(
        fds[0], POLLIN,
        [](void* context, int, short revents) {
          auto* s = static_cast<Seen*>(context);
          s->events = revents;
          s->ready = true;
        },
        &seen);
    std::thread writer([&] { EXPECT_EQ(write(fds[1], "x", 1), 1); });
    ASSERT_TRUE(RunUntilSet(seen.ready));
    writer.join();
    EXPECT_TRUE(seen.events & POLLIN);
    EXPECT_TRUE(watch.GetReadyEvents() & POLLIN);
    // Once drained, the next pass reports nothing.
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    LRunLoop::RunOnce(0);
    EXPECT_EQ(watch.GetReadyEvents(), 0);
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
