#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "SignalInterrupter.h"
#include "base/threads/LThread.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Generous on a loaded machine: every wait that must end is also checked to end at all.
constexpr uint32_t kPatienceMs = 20000;

bool WaitFor(const LSignalObject& signal) {
  LDefaultProgressHandler handler;
  return handler.WaitForSignal(signal, kPatienceMs) == 0;
}

bool Eventually(const std::function<bool()>& condition) {
  const Clock::time_point start = Clock::now();
  while (!condition()) {
    if (MillisecondsBetween(start, Clock::now()) > kPatienceMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A thread whose body is given by the test.
class BodyThread : public LThread {
 public:
  explicit BodyThread(std::function<void(BodyThread&)> body) : body(std::move(body)) {}
  ~BodyThread() override { StopAndWait(); }
  void Run() override {
    runs++;
    body(*this);
  }

  std::function<void(BodyThread&)> body;
  std::atomic<int> runs{0};
};

TEST(Thread, RunsRestartsAndIgnoresAStartWhileRunning) {
  LSignalObject release;
  std::atomic<bool> onMainThread{true};
  BodyThread thread([&](BodyThread& self) {
    onMainThread = IsMainThread();
    self.WaitForSignalInfinite(release);
  });
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.Start(0));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.Start(kTimeConstraintPriority));  // running: nothing changes
  release.Set();
  ASSERT_TRUE(WaitFor(thread.exitedSignal));
  EXPECT_EQ(thread.runs.load(), 1);
  EXPECT_FALSE(onMainThread.load());
  EXPECT_TRUE(IsMainThread());
  EXPECT_TRUE(Eventually([&] { return !thread.IsRunning(); }));

  thread.RequestStop();  // forgotten by the next start
  thread.Start(0);
  ASSERT_TRUE(WaitFor(thread.exitedSignal));
  EXPECT_EQ(thread.runs.load(), 2);
  EXPECT_FALSE(thread.IsCancelled());
}

// Start does not wait for the new thread to begin, so whatever a caller does right after it
// must still reach that run: a stop is seen by its body, a wait waits for its end, a second
// start adds no run, a restart waits for the previous end. Repeated, so that some of the
// requests come before the thread has begun and some after.
TEST(Thread, WhatFollowsAStartAtOnceReachesThatRun) {
  struct Case {
    const char* name;
    std::function<bool(BodyThread&)> afterStart;  // false: the run did not end
  };
  const Case cases[] = {
      {"stop and wait", [](BodyThread& t) { t.StopAndWait(); return true; }},
      {"stop, then wait for the end signal",
       [](BodyThread& t) {
         t.RequestStop();
         return WaitFor(t.exitedSignal);
       }},
      {"start again, then stop and wait",
       [](BodyThread& t) {
         if (!t.Start(0)) return false;
         t.StopAndWait();
         return true;
       }},
      {"priority changed, then stop and wait",
       [](BodyThread& t) {
         t.SetPriority(kDefaultThreadPriority);
         t.StopAndWait();
         return true;
       }},
  };
  constexpr int kRuns = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> stopsSeen{0};
    BodyThread thread([&](BodyThread& self) {
      if (self.SleepInfinite() == 1) stopsSeen++;
    });
    for (int i = 0; i < kRuns; ++i) {
      ASSERT_TRUE(thread.Start(0));
      ASSERT_TRUE(c.afterStart(thread));
      ASSERT_FALSE(thread.IsRunning());
      ASSERT_EQ(thread.runs.load(), i + 1);
      ASSERT_EQ(stopsSeen.load(), i + 1);
    }
  }
  // An object destroyed right after its start waits for that run, which sees the stop.
  std::atomic<int> ended{0};
  for (int i = 0; i < kRuns; ++i) {
    BodyThread thread([&](BodyThread& self) {
      if (self.SleepInfinite() == 1) ended++;
    });
    ASSERT_TRUE(thread.Start(0));
  }
  EXPECT_EQ(ended.load(), kRuns);
}

TEST(Thread, WaitResultsAndStopPrecedence) {
  BodyThread thread([](BodyThread&) {});  // never started: its waits work from any thread
  LSignalObject set, unset;
  set.Set();
  LSignalSet members;
  members.Add(unset);
  members.Add(set);
  struct Case {
    const char* name;
    std::function<int()> wait;
    int beforeStop;
    int afterStop;
  };
  const Case cases[] = {
      {"Sleep(0)", [&] { return thread.Sleep(0); }, 0, 1},
      {"WaitForSignal unset", [&] { return thread.WaitForSignal(unset, 0); }, 2, 1},
      {"WaitForSignal set", [&] { return thread.WaitForSignal(set, 0); }, 0, 1},
      {"WaitForMultiple", [&] { return thread.WaitForMultiple(&members, 0); }, 0, 1},
      {"WaitForMultiple none", [&] { return thread.WaitForMultiple(nullptr, 0); }, 2, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.wait(), c.beforeStop) << c.name;
  EXPECT_FALSE(thread.IsCancelled());
  thread.RequestStop();
  for (const Case& c : cases) EXPECT_EQ(c.wait(), c.afterStop) << c.name;
  EXPECT_TRUE(thread.IsCancelled());
}

// A stop request must end a wait with no limit at once, whatever the thread waits for; a wait
// that polled would show its period, one that missed the stop would never end.
TEST(Thread, StopEndsABlockedWaitAtOnce) {
  LSignalObject never;
  std::vector<LSignalObject> many(LSignalSet::kMaxMembers);
  LSignalSet full;
  for (auto& s : many) full.Add(s);
  LSignalSet one;
  one.Add(never);
  struct Case {
    const char* name;
    std::function<int(LThread&)> wait;
  };
  const Case cases[] = {
      {"SleepInfinite", [](LThread& t) { return t.SleepInfinite(); }},
      {"WaitForSignalInfinite", [&](LThread& t) { return t.WaitForSignalInfinite(never); }},
      {"WaitForMultipleInfinite", [&](LThread& t) { return t.WaitForMultipleInfinite(&one); }},
      {"WaitForMultipleInfinite full set",
       [&](LThread& t) { return t.WaitForMultipleInfinite(&full); }},
  };
  int64_t fastest = INT64_MAX;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> result{-1};
    std::atomic<bool> waiting{false};
    BodyThread thread([&](BodyThread& self) {
      waiting = true;
      result = c.wait(self);
    });
    thread.Start(0);
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it block
    const Clock::time_point stop = Clock::now();
    thread.RequestStop();
    ASSERT_TRUE(WaitFor(thread.exitedSignal));
    const int64_t latency = MillisecondsBetween(stop, Clock::now());
    EXPECT_EQ(result.load(), 1);
    // Each wake must come at once; a loaded machine may delay one of them, so the tight bound
    // holds for the fastest and a loose one for every case.
    EXPECT_LT(latency, 1000);
    fastest = std::min(fastest, latency);
  }
  EXPECT_LT(fastest, 50);
}

TEST(Thread, DestructionWaitsOnlyForABodyThatRuns) {
  {
    BodyThread neverStarted([](BodyThread&) {});
  }
  {
    BodyThread endedLongAgo([](BodyThread&) {});
    endedLongAgo.Start(0);
    ASSERT_TRUE(WaitFor(endedLongAgo.exitedSignal));
  }
  std::atomic<bool> finished{false};
  {
    BodyThread lingering([&](BodyThread& self) {
      self.SleepInfinite();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // ignores the stop a while
      finished = true;
    });
    lingering.Start(0);
  }
  EXPECT_TRUE(finished.load());
}

TEST(Thread, TimeConstraintPriorityIsReported) {
  struct Case {
    int start;
    int setWhileRunning;  // -1: keep
    bool timeConstrained;
  };
  const Case cases[] = {{kTimeConstraintPriority, -1, true},
                        {0, -1, false},
                        {kDefaultThreadPriority, -1, false},
                        {kTimeConstraintPriority, 0, false},
                        {0, kTimeConstraintPriority, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " set " << c.setWhileRunning);
    LSignalObject changed;
    std::atomic<int> reported{-1};
    BodyThread thread([&](BodyThread& self) {
      if (c.setWhileRunning >= 0) self.WaitForSignalInfinite(changed);
      reported = GetThreadPriority(pthread_self());
    });
    thread.Start(c.start);
    if (c.setWhileRunning >= 0) {
      thread.SetPriority(c.setWhileRunning);
      changed.Set();
    }
    ASSERT_TRUE(WaitFor(thread.exitedSignal));
    EXPECT_EQ(reported.load() == kTimeConstraintPriority, c.timeConstrained) << reported.load();
  }
  EXPECT_NE(GetThreadPriority(pthread_self()), kTimeConstraintPriority);
}

// Without real-time rights the kernel refuses the real-time policy; the thread then runs
// time-sharing but still reports the priority it was given, so that workers it starts get it too.
TEST(Thread, TimeConstraintPriorityWithoutRealTimeRights) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit none = {0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0) _exit(10);
    if (getuid() == 0 && setuid(65534) != 0) _exit(11);
    std::atomic<int> reported{-1};
    std::atomic<int> policy{-1};
    BodyThread thread([&](BodyThread&) {
      reported = GetThreadPriority(pthread_self());
      int current = 0;
      sched_param param;
      pthread_getschedparam(pthread_self(), &current, &param);
      policy = current & ~SCHED_RESET_ON_FORK;
    });
    thread.Start(kTimeConstraintPriority);
    if (!WaitFor(thread.exitedSignal)) _exit(12);
    if (policy.load() != SCHED_OTHER) _exit(13);
    _exit(reported.load() == kTimeConstraintPriority ? 0 : 14);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Clocks, FollowTheWallClockModulo32Bits) {
  using namespace std::chrono;
  const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const int32_t msDiff = int32_t(GetMilliseconds() - uint32_t(ms));
  const int64_t us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const int32_t usDiff = int32_t(GetMicroseconds() - uint32_t(us));
  EXPECT_LE(std::abs(msDiff), 1000);
  EXPECT_LE(std::abs(usDiff), 1000000);
}

class SystemSemaphore : public testing::Test {
 protected:
  void SetUp() override {
    semaphore.semId = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    ASSERT_GE(semaphore.semId, 0);
    ASSERT_EQ(semctl(semaphore.semId, 0, SETVAL, 1), 0);
  }
  void TearDown() override { semctl(semaphore.semId, 0, IPC_RMID); }
  int Value() { return semctl(semaphore.semId, 0, GETVAL); }
  void Release() {
    sembuf give = {0, 1, 0};
    semop(semaphore.semId, &give, 1);
  }

  LSystemSemaphore semaphore;
};

TEST_F(SystemSemaphore, TakesAndIsGivenBackWhenTheHolderEnds) {
  EXPECT_FALSE(LSystemSemaphore{}.Lock());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(semaphore.Lock() && Value() == 0 ? 0 : 1);  // ends holding it
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Value(), 1);
  EXPECT_TRUE(semaphore.Lock());
  EXPECT_EQ(Value(), 0);
}

// A process signal during the blocking wait must not end it without the semaphore.
TEST_F(SystemSemaphore, KeepsWaitingThroughProcessSignals) {
  ASSERT_TRUE(semaphore.Lock());
  std::atomic<int> result{-1};
  std::atomic<pthread_t> waiter{0};
  std::thread contender([&] {
    waiter = pthread_self();
    result = semaphore.Lock() ? 1 : 0;
  });
  ASSERT_TRUE(Eventually([&] { return waiter.load() != 0; }));
  {
    const int before = SignalInterrupter::Delivered().load();
    SignalInterrupter interrupter(waiter.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1) << "returned while the semaphore was held";
    interrupter.Stop();
    EXPECT_GT(SignalInterrupter::Delivered().load(), before);
  }
  Release();
  contender.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(Value(), 0);
}

std::atomic<int> gDetachedDeleted{0};
std::atomic<int> gDeletedWhileRunning{0};

class TestDetached : public LDetachedThread {
 public:
  enum Mode { kReturnAtOnce, kUntilStop, kUntilStopThenLinger, kShortWork };
  explicit TestDetached(Mode mode, int workUs = 0) : mode(mode), workUs(workUs) {}
  ~TestDetached() override {
    if (!bodyReturned.load()) gDeletedWhileRunning++;
    gDetachedDeleted++;
  }
  void Run() override {
    switch (mode) {
      case kReturnAtOnce:
        break;
      case kUntilStop:
        SleepInfinite();
        break;
      case kUntilStopThenLinger:
        SleepInfinite();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        break;
      case kShortWork:
        if (Sleep(0) == 0) std::this_thread::sleep_for(std::chrono::microseconds(workUs));
        break;
    }
    bodyReturned = true;
  }

  const Mode mode;
  const int workUs;
  std::atomic<bool> bodyReturned{false};
};

void StartListed(LDetachedThreadOwner* owner, TestDetached* thread) {
  owner->lock.Lock();
  owner->threads.AddHead(thread);
  owner->lock.Unlock();
  thread->StartDetached(owner, kDefaultThreadPriority);
}

bool ListEmpty(LDetachedThreadOwner& owner) {
  LAutoLock hold(owner.lock);
  return owner.threads.IsEmpty();
}

TEST(DetachedThread, EndedThreadsLeaveTheListAndDeleteThemselves) {
  const int deletedBefore = gDetachedDeleted.load();
  LDetachedThreadOwner owner;
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  auto* withSocket = new TestDetached(TestDetached::kReturnAtOnce);
  withSocket->socketFd = sockets[0];
  StartListed(&owner, withSocket);
  constexpr int kWaiting = 40;
  for (int i = 0; i < kWaiting; ++i)
    StartListed(&owner, new TestDetached(TestDetached::kUntilStop));
  ASSERT_TRUE(Eventually([&] {
    LAutoLock hold(owner.lock);
    return owner.threads.Count() == kWaiting;
  }));
  StopAllThreads(&owner);
  ASSERT_TRUE(Eventually([&] { return ListEmpty(owner); }));
  ASSERT_TRUE(Eventually([&] { return gDetachedDeleted.load() == deletedBefore + kWaiting + 1; }));
  EXPECT_EQ(gDeletedWhileRunning.load(), 0);
  char byte;
  EXPECT_EQ(read(sockets[1], &byte, 1), 0) << "the thread's socket was not closed";
  close(sockets[1]);
}

TEST(DetachedThread, OwnerDeletesEachThreadOnlyAfterItsBody) {
  const int deletedBefore = gDetachedDeleted.load();
  LDetachedThreadOwner owner;
  constexpr int kThreads = 30;
  for (int i = 0; i < kThreads; ++i) {
    StartListed(&owner, new TestDetached(TestDetached::kUntilStopThenLinger));
  }
  auto* neverStarted = new TestDetached(TestDetached::kReturnAtOnce);
  neverStarted->bodyReturned = true;  // it has no body to wait for
  owner.lock.Lock();
  owner.threads.AddHead(neverStarted);
  owner.lock.Unlock();
  StopAndDeleteAllThreads(&owner);
  EXPECT_TRUE(owner.threads.IsEmpty());
  // A thread that left the list on its own before the owner took it deletes itself, and may
  // still be doing so when the call returns.
  EXPECT_TRUE(Eventually([&] { return gDetachedDeleted.load() == deletedBefore + kThreads + 1; }));
  EXPECT_EQ(gDeletedWhileRunning.load(), 0);
}

// Many short threads ending on their own while their owner deletes all of them, and the owner
// itself gone right afterwards: each object must be deleted once, never while its body runs,
// and no thread may touch the owner's list or lock after the owner is gone (the sanitizer
// build turns any such use into a failure).
TEST(DetachedThread, HandOverBetweenEndingThreadsAndADeletingOwner) {
  const int deletedBefore = gDetachedDeleted.load();
  std::mt19937 random(12345);
  constexpr int kRounds = 40;
  constexpr int kThreadsPerRound = 25;
  for (int round = 0; round < kRounds; ++round) {
    auto* owner = new LDetachedThreadOwner;
    for (int i = 0; i < kThreadsPerRound; ++i) {
      const int kind = int(random() % 3);
      auto* thread = new TestDetached(kind == 0   ? TestDetached::kReturnAtOnce
                                      : kind == 1 ? TestDetached::kShortWork
                                                  : TestDetached::kUntilStop,
                                      int(random() % 300));
      StartListed(owner, thread);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    if (round % 2) StopAndDeleteAllThreads(owner);
    delete owner;  // also deletes whatever is still listed
  }
  const int expected = deletedBefore + kRounds * kThreadsPerRound;
  EXPECT_TRUE(Eventually([&] { return gDetachedDeleted.load() == expected; }))
      << gDetachedDeleted.load() - deletedBefore << " of " << kRounds * kThreadsPerRound;
  EXPECT_EQ(gDeletedWhileRunning.load(), 0);
}

}  // namespace
