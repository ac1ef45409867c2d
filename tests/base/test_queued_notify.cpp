#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/threads/LQueuedNotifyDataHandler.h"
#include "base/threads/LThreadNotifyInterface.h"
#include "platform/LRunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

bool IsTrue(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }
bool RunUntilSet(std::atomic<bool>& flag) { return LRunLoop::RunUntil(IsTrue, &flag, 20000) == 1; }

struct Delivery {
  int receiver;
  uint32_t code;
  bool hasBytes;
  std::string bytes;
  uint64_t lengthOrValue;
};

// Receivers append to one shared log, so the order across receivers is visible.
struct Receiver : LQueuedNotifyDataHandler {
  Receiver(int id, std::vector<Delivery>* log) : id(id), log(log) {}
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t lengthOrValue) override {
    EXPECT_TRUE(LRunLoop::IsMainThread());
    log->push_back({id, code, bytes != nullptr,
                    bytes ? std::string(static_cast<const char*>(bytes), lengthOrValue) : "",
                    lengthOrValue});
    if (onNotify) onNotify(code);
  }
  int id;
  std::vector<Delivery>* log;
  std::function<void(uint32_t)> onNotify;
};

// Posts a marker through the same queue and runs the loop until it arrived: everything posted
// before it has been delivered by then.
void Flush() {
  std::atomic<bool> done{false};
  LRunLoop::Post([&] { done = true; });
  ASSERT_TRUE(RunUntilSet(done));
}

TEST(QueuedNotify, TwoThreadsKeepTheirOrderAcrossReceiversAndBytesAreCopied) {
  constexpr uint32_t kPerThread = 1000;
  std::vector<Delivery> log;
  Receiver a(0, &log), b(1, &log);
  LQueuedNotifyDataHandler* receivers[2] = {&a, &b};
  std::vector<std::thread> posters;
  for (uint32_t t = 0; t < 2; ++t) {
    posters.emplace_back([&, t] {
      char buffer[16];
      for (uint32_t i = 0; i < kPerThread; ++i) {
        std::snprintf(buffer, sizeof buffer, "%u:%u", t, i);
        PostBytes(receivers[i % 2], t, buffer, std::strlen(buffer));
        std::memset(buffer, '#', sizeof buffer);  // the post must have taken its own copy
      }
    });
  }
  for (auto& p : posters) p.join();
  Flush();
  ASSERT_EQ(log.size(), size_t(2 * kPerThread));
  uint32_t next[2] = {0, 0};
  for (const Delivery& d : log) {
    ASSERT_LT(d.code, 2u);
    uint32_t i = next[d.code]++;
    EXPECT_EQ(d.receiver, int(i % 2));
    EXPECT_EQ(d.bytes, std::to_string(d.code) + ":" + std::to_string(i));
  }
}

TEST(QueuedNotify, PacedReportsArriveInFewTurnsInOrderAndACallQueuedAfterThemFollowsThem) {
  // A worker that paces its reports, reporting every two milliseconds as a batch of small files
  // does, then queueing a plain call: the loop takes the reports a batch a turn.
  constexpr int kReports = 100;
  std::vector<Delivery> log;
  Receiver receiver(0, &log);
  std::atomic<bool> last{false};
  size_t deliveredBeforeLast = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread poster([&] {
    const LPacedNotifications paced(true);
    for (int i = 0; i < kReports; ++i) {
      PostCodeValue(&receiver, 1, uint64_t(i));
      usleep(2000);
    }
    LRunLoop::Post([&] {
      deliveredBeforeLast = log.size();
      last = true;
    });
  });
  int turns = 0;
  while (!last && turns < 10 * kReports) {
    LRunLoop::RunOnce(20000);
    ++turns;
  }
  const uint64_t elapsedMs = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  poster.join();
  EXPECT_EQ(deliveredBeforeLast, size_t(kReports));
  ASSERT_EQ(log.size(), size_t(kReports));
  for (int i = 0; i < kReports; ++i) EXPECT_EQ(log[i].lengthOrValue, uint64_t(i));
  // A turn each hold at most, and one more as a hold ends with nothing queued (a slow machine
  // stretches the stream, not the turns a report); waking for each report took a turn each.
  EXPECT_LE(uint64_t(turns), 3 + 2 * elapsedMs / LRunLoop::kReportHoldMs)
      << "in " << elapsedMs << " ms";
}

TEST(QueuedNotify, HeldReportsArriveAtRunPendingOrWhenTheHoldEnds) {
  std::vector<Delivery> log;
  Receiver receiver(0, &log);
  const auto post = [&](uint64_t value) {
    std::thread([&] {
      const LPacedNotifications paced(true);
      PostCodeValue(&receiver, 1, value);
    }).join();
  };
  // The first report starts a hold once it has run; the second waits in it.
  post(0);
  std::atomic<bool> first{false};
  receiver.onNotify = [&](uint32_t) { first = true; };
  ASSERT_TRUE(RunUntilSet(first));
  post(1);
  LRunLoop::RunPending();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].lengthOrValue, 1u);
  // Held again; with nothing more coming the hold ends by itself.
  post(2);
  std::atomic<bool> third{false};
  receiver.onNotify = [&](uint32_t) { third = log.size() == 3; };
  ASSERT_TRUE(RunUntilSet(third));
}

TEST(QueuedNotify, DestroyedReceiverGetsNothingMoreAndOthersStillDo) {
  std::vector<Delivery> log;
  auto* doomed = new Receiver(0, &log);
  Receiver survivor(1, &log);
  LQueuedNotifyDataHandler* doomedPointer = doomed;
  std::atomic<bool> postedSome{false}, stop{false};
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) PostCode(doomedPointer, 1);
    postedSome = true;
    while (!stop) PostCode(&survivor, 2);
  });
  while (!postedSome) std::this_thread::yield();
  delete doomed;  // three notifications for it are still queued; ASan sees any late delivery
  doomedPointer = nullptr;
  stop = true;
  poster.join();
  Flush();
  for (const Delivery& d : log) EXPECT_EQ(d.receiver, 1);
  EXPECT_FALSE(log.empty());

  // Posting to a handler after DestroyNotify, or to null, does nothing.
  log.clear();
  survivor.DestroyNotify();
  survivor.DestroyNotify();
  PostCode(&survivor, 3);
  PostCode(nullptr, 3);
  Flush();
  EXPECT_TRUE(log.empty());
}

TEST(QueuedNotify, DestroyOffTheMainThreadWaitsForARunningDelivery) {
  std::vector<Delivery> log;
  Receiver receiver(0, &log);
  std::atomic<bool> entered{false}, left{false}, destroyed{false};
  bool leftWhenDestroyReturned = false;
  receiver.onNotify = [&](uint32_t) {
    entered = true;
    usleep(100 * 1000);
    left = true;
  };
  std::thread worker([&] {
    while (!entered) std::this_thread::yield();
    receiver.DestroyNotify();
    leftWhenDestroyReturned = left;
    LRunLoop::Post([&] { destroyed = true; });  // a plain store would not wake the loop
  });
  PostCode(&receiver, 1);
  ASSERT_TRUE(RunUntilSet(destroyed));
  worker.join();
  EXPECT_TRUE(leftWhenDestroyReturned);
}

TEST(QueuedNotify, PayloadFormsAndDeliveryInsideANestedLoop) {
  std::vector<Delivery> log;
  Receiver receiver(0, &log);
  receiver.onNotify = [&](uint32_t code) {
    if (code == 10) {
      // A modal loop opened by a delivery: the next notification arrives inside it.
      PostCode(&receiver, 11);
      LRunLoop::Run();
    } else if (code == 11) {
      LRunLoop::Quit();
    }
  };
  PostCodeValue(&receiver, 1, 42);
  PostBytes(&receiver, 2, "", 0);
  PostBytes(&receiver, 3, nullptr, 5);
  PostCode(&receiver, 10);
  Flush();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_FALSE(log[0].hasBytes);
  EXPECT_EQ(log[0].lengthOrValue, 42u);
  EXPECT_TRUE(log[1].hasBytes);
  EXPECT_EQ(log[1].lengthOrValue, 0u);
  EXPECT_FALSE(log[2].hasBytes);
  EXPECT_EQ(log[2].lengthOrValue, 0u);
  EXPECT_EQ(log[3].code, 10u);
  EXPECT_EQ(log[4].code, 11u);
}

// Records what reaches a display.
struct RecordingDisplay : LDefaultProgressHandler {
  std::vector<std::string> calls;
  void ShowMessage(const char* text) override { calls.push_back(std::string("msg:") + text); }
  void SetStatusText(const char* text, int line) override {
    calls.push_back("status" + std::to_string(line) + ":" + text);
  }
  void SetProgress(double fraction) override {
    char text[32];
    std::snprintf(text, sizeof text, "progress:%.4f", fraction);
    calls.push_back(text);
  }
  void BeginIndeterminateProgress() override { calls.push_back("begin"); }
  void EndIndeterminateProgress() override { calls.push_back("end"); }
};

TEST(QueuedNotify, ProgressRelayReportsToTargetAndPostsToOwner) {
  std::vector<Delivery> log;
  Receiver owner(0, &log);
  RecordingDisplay target;
  LProgressRelay relay(&target, &owner);
  std::string longText(300, 'x');
  relay.ShowMessage("oops");
  relay.SetStatusText(longText.c_str(), 1);
  relay.SetProgress(0.5);
  relay.BeginIndeterminateProgress();
  relay.EndIndeterminateProgress();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"msg:oops", "status1:" + longText,
                                                    "progress:0.5000", "begin", "end"}));
  Flush();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].code, 0u);
  EXPECT_EQ(log[0].bytes, std::string("oops", 5));  // with its NUL
  EXPECT_EQ(log[1].code, 1u);
  ASSERT_EQ(log[1].bytes.size(), 264u);
  EXPECT_EQ(std::string(log[1].bytes.c_str()), std::string(259, 'x'));
  int32_t line;
  std::memcpy(&line, log[1].bytes.data() + 260, 4);
  EXPECT_EQ(line, 1);
  double fraction;
  ASSERT_EQ(log[2].bytes.size(), 8u);
  std::memcpy(&fraction, log[2].bytes.data(), 8);
  EXPECT_EQ(fraction, 0.5);
  EXPECT_EQ(log[3].code, 3u);
  EXPECT_FALSE(log[3].hasBytes);
  EXPECT_EQ(log[4].code, 4u);
}

class ReportingThread : public LThreadNotifyInterface {
 public:
  ~ReportingThread() override { StopAndWait(); }
  void Run() override {
    SetStatusText("first", 0);
    SetStatusText("ignored", 2);
    SetStatusText("detail", 1);
    SetProgress(0.257);
    SetProgress(-1.0);
    ShowMessage("hello");
    BeginIndeterminateProgress();
    EndIndeterminateProgress();
    LRunLoop::Post([this] { finished = true; });
  }
  std::atomic<bool> finished{false};
};

TEST(ThreadNotifyInterface, WorkerReportsReachTheDisplayOnTheMainThread) {
  RecordingDisplay display;
  ReportingThread thread;
  thread.display = &display;
  thread.Start(kDefaultThreadPriority);
  ASSERT_TRUE(RunUntilSet(thread.finished));
  Flush();
  EXPECT_EQ(display.calls,
            (std::vector<std::string>{"status0:first", "status1:detail", "progress:0.2500",
                                      "progress:0.0000", "msg:hello", "begin", "end"}));
}

TEST(ThreadNotifyInterface, StatusBurstShowsTheNewestText) {
  RecordingDisplay display;
  struct Burst : LThreadNotifyInterface {
    ~Burst() override { StopAndWait(); }
    void Run() override {}
  } burst;
  burst.display = &display;
  burst.SetStatusText("one", 0);
  burst.SetStatusText("two", 0);
  Flush();
  EXPECT_EQ(display.calls, (std::vector<std::string>{"status0:two", "status0:two"}));
}

}  // namespace
