// The worker pool and the job's answers: how many workers, every item run once, a stop answer
// dropping what is queued, cancellation, and the job's counters and posts per status.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "JobTestSupport.h"
#include "conversion/job/QVBatchWorkerPool.h"
#include "conversion/job/QVConversionJob.h"
#include "options/ConversionOptions.h"
#include "platform/LRunLoop.h"

namespace {

struct CountingItem : QVBatchWorkItem {
  int runs = 0;
};

// Runs items, answering a scripted result per sequence.
class ScriptedPool : public QVBatchWorkerPool {
 public:
  explicit ScriptedPool(uint32_t maxThreads) : QVBatchWorkerPool(maxThreads) {}

  int ProcessItem(QVBatchConvertThread& worker, QVBatchWorkItem* item) override {
    static_cast<CountingItem*>(item)->runs++;
    {
      LAutoLock guard(logLock);
      ranOn.insert(std::this_thread::get_id());
    }
    if (LRunLoop::ThreadPacesReports()) pacedItems++;
    if (blockUntilCancelled && item->sequence == 0) {
      while (!worker.IsCancelled()) worker.Sleep(5);
    }
    worker.SetProgress(0.5);
    worker.SetProgress(1.0);
    return 0;
  }
  void OnItemStarted(int32_t sequence, QVBatchWorkItem*) override {
    LAutoLock guard(logLock);
    started.push_back(sequence);
  }
  void OnItemDropped(int32_t sequence, QVBatchWorkItem*, QVBatchWorkItem*) override {
    LAutoLock guard(logLock);
    dropped.push_back(sequence);
  }
  int OnItemFinished(int32_t sequence, int, QVBatchWorkItem* item) override {
    LAutoLock guard(logLock);
    finished.push_back(sequence);
    if (sequence == retrySequence && static_cast<CountingItem*>(item)->runs < 3) return 2;
    return sequence == stopSequence ? 0 : 1;
  }

  LLockObject logLock;
  std::vector<int32_t> started, finished, dropped;
  std::set<std::thread::id> ranOn;
  int32_t stopSequence = -1;
  int32_t retrySequence = -1;
  bool blockUntilCancelled = false;
  std::atomic<int> pacedItems{0};
};

// Starts threads as the pool would, except the calls (counted from 0) listed, which make none.
struct FailingStarter {
  std::set<int> failing;
  bool failAll = false;
  int calls = 0;
  void InstallOn(QVBatchWorkerPool& pool) {
    pool.workerStarter = [this](LThread& worker, int priority) {
      const int call = calls++;
      return failAll || failing.count(call) ? false : worker.Start(priority);
    };
  }
};

void Fill(QVBatchWorkerPool& pool, int count) {
  for (int i = 0; i < count; ++i) {
    auto* item = new CountingItem;
    item->sequence = i;
    pool.Append(item);
  }
}

// The pool follows the processors the process may run on (as `taskset` limits it), not the
// machine's: a 2-core limit on an 8-core machine must not start 8 workers.
TEST(BatchWorkerPool, ThreadCountFollowsAllowedProcessorsAndCap) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const long cpus = CPU_COUNT(&saved);
  {
    ScriptedPool one(1), capped(16), uncapped(0);
    EXPECT_EQ(one.GetThreadCount(), 1u);
    EXPECT_EQ(capped.GetThreadCount(), uint32_t(std::min<long>(cpus, 16)));
    EXPECT_EQ(uncapped.GetThreadCount(), uint32_t(cpus));
  }
  if (cpus < 2) GTEST_SKIP() << "one allowed processor: nothing to narrow";
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const uint32_t narrowed = ScriptedPool(0).GetThreadCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(narrowed, 1u);
}

// Workers that fill every allowed core have the main thread take their reports a batch at a
// time (its every wake would take one of their cores); with a core to spare, or fewer files than
// workers, each report wakes it at once.
TEST(BatchWorkerPool, WorkersOnEveryCorePaceTheirReports) {
  const uint32_t cores = ScriptedPool(0).GetThreadCount();
  struct Case {
    uint32_t maxThreads;
    int items;
    bool paced;
  } const cases[] = {
      {0, int(cores) + 3, true},
      {0, int(cores) - 1, false},
      {1, 4, cores == 1},
  };
  for (const Case& c : cases) {
    if (c.items <= 0) continue;
    ScriptedPool pool(c.maxThreads);
    Fill(pool, c.items);
    qvtest::RecordingProgress progress;
    ASSERT_EQ(qvtest::RunWithMainLoop([&] { return pool.RunAndWait(&progress); }), 0);
    EXPECT_EQ(pool.pacedItems.load(), c.paced ? c.items : 0) << c.maxThreads << " " << c.items;
    EXPECT_FALSE(LRunLoop::ThreadPacesReports());
  }
}

TEST(BatchWorkerPool, RunsEveryItemOnceOrAgainWhenAsked) {
  for (int items : {0, 1, 37}) {
    ScriptedPool pool(8);
    pool.retrySequence = items > 5 ? 5 : -1;
    Fill(pool, items);
    qvtest::RecordingProgress progress;
    int result = qvtest::RunWithMainLoop([&] { return pool.RunAndWait(&progress); });
    EXPECT_EQ(result, 0) << items;
    std::multiset<int32_t> finished(pool.finished.begin(), pool.finished.end());
    EXPECT_EQ(finished.size(), size_t(items + (items > 5 ? 2 : 0)));
    for (int i = 0; i < items; ++i) EXPECT_EQ(finished.count(i), i == 5 && items > 5 ? 3u : 1u);
    EXPECT_TRUE(pool.dropped.empty());
    EXPECT_EQ(pool.doneItems, uint32_t(items));
    EXPECT_EQ(pool.GetQueuedCount(), 0u);
    // Batch progress: steps of at least 1 % upwards, ending at 1.
    for (size_t i = 1; i < progress.values.size(); ++i) {
      if (progress.values[i] >= progress.values[i - 1] && progress.values[i] < 1.0) {
        EXPECT_GE(progress.values[i] - progress.values[i - 1], 0.0099);
      }
    }
    if (items > 0) {
      ASSERT_FALSE(progress.values.empty());
      EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
    }
  }
}

// An item run again falls back a little: within the percent already shown, nothing is reported
// (it used to report that percent a second time); a whole percent is shown as such (0.57 is
// 56.99999999999999 a hundred times).
TEST(BatchWorkerPool, EachWholePercentIsReportedOnceInTurn) {
  class SteppingPool : public QVBatchWorkerPool {
   public:
    SteppingPool() : QVBatchWorkerPool(1) {}
    int ProcessItem(QVBatchConvertThread& worker, QVBatchWorkItem*) override {
      for (double fraction : runs[run]) worker.SetProgress(fraction);
      // The reports reach the main thread before the run ends and drops what is still queued.
      if (++run < runs.size()) return 0;
      for (int waited = 0; shown.load() < 1.0 && waited < 10000; waited += 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return 0;
    }
    int OnItemFinished(int32_t, int, QVBatchWorkItem*) override {
      return run < runs.size() ? 2 : 1;
    }
    std::vector<std::vector<double>> runs = {{0.5, 0.57, 0.705}, {0.702, 0.71, 1.0}};
    size_t run = 0;
    std::atomic<double> shown{0.0};
  };
  class WatchedProgress : public qvtest::RecordingProgress {
   public:
    explicit WatchedProgress(std::atomic<double>* shown) : shown(shown) {}
    void SetProgress(double fraction) override {
      RecordingProgress::SetProgress(fraction);
      shown->store(fraction);
    }
    std::atomic<double>* shown;
  };
  SteppingPool pool;
  Fill(pool, 1);
  WatchedProgress progress(&pool.shown);
  EXPECT_EQ(qvtest::RunWithMainLoop([&] { return pool.RunAndWait(&progress); }), 0);
  std::vector<int> percents;
  for (double value : progress.values) percents.push_back(int(std::lround(value * 100)));
  // The run's own 100 % at its end may follow.
  if (percents.size() == 6 && percents[5] == 100) percents.pop_back();
  EXPECT_EQ(percents, (std::vector<int>{50, 57, 70, 71, 100}));
}

// Threads that cannot be made: the items run on those that were, or on the caller's own thread
// when none was, and the run ends as a full one does (it used to wait for the missing workers
// until the user cancelled).
TEST(BatchWorkerPool, RunsOnTheThreadsMadeOrOnTheCallersWhenNoneIs) {
  struct Case {
    std::set<int> failing;
    bool failAll;
  };
  const Case cases[] = {{{}, false}, {{1, 3}, false}, {{0, 1, 2}, false}, {{}, true}};
  for (const Case& c : cases) {
    for (int items : {0, 1, 23}) {
      SCOPED_TRACE(testing::Message() << "items " << items << " failing " << c.failing.size() << " all " << c.failAll);
      ScriptedPool pool(4);
      pool.retrySequence = items > 5 ? 5 : -1;
      FailingStarter starter{c.failing, c.failAll};
      starter.InstallOn(pool);
      Fill(pool, items);
      qvtest::RecordingProgress progress;
      std::thread::id caller;
      int result = qvtest::RunWithMainLoop([&] {
        caller = std::this_thread::get_id();
        return pool.RunAndWait(&progress);
      });
      EXPECT_EQ(result, 0);
      EXPECT_EQ(starter.calls, int(pool.GetThreadCount()));
      std::multiset<int32_t> finished(pool.finished.begin(), pool.finished.end());
      EXPECT_EQ(finished.size(), size_t(items + (items > 5 ? 2 : 0)));
      for (int i = 0; i < items; ++i) EXPECT_EQ(finished.count(i), i == 5 ? 3u : 1u) << i;
      EXPECT_TRUE(pool.dropped.empty());
      EXPECT_EQ(pool.doneItems, uint32_t(items));
      if (items > 0) {
        ASSERT_FALSE(progress.values.empty());
        EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
      }
      size_t made = 0;
      for (int i = 0; i < int(pool.GetThreadCount()); ++i) made += !c.failAll && !c.failing.count(i);
      EXPECT_LE(pool.ranOn.size(), std::max<size_t>(made, 1));
      EXPECT_EQ(pool.ranOn.count(caller), made == 0 && items > 0 ? 1u : 0u);
    }
  }
}

// Waits up to ten seconds for the pool's log to hold n entries of list.
bool WaitForLog(ScriptedPool& pool, const std::vector<int32_t>& list, size_t n) {
  for (int waited = 0; waited < 10000; waited += 2) {
    {
      LAutoLock guard(pool.logLock);
      if (list.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// An open run: the workers start on the first item while the caller still appends the rest,
// and take each as it comes, once; on the caller's own thread when no thread could be made.
TEST(BatchWorkerPool, AnOpenRunTakesItemsAsTheyAreAppended) {
  for (bool threadsMade : {true, false}) {
    for (int items : {0, 1, 37}) {
      SCOPED_TRACE(testing::Message()
                   << "items " << items << (threadsMade ? " on threads" : " on the caller's"));
      ScriptedPool pool(4);
      FailingStarter starter;
      starter.failAll = !threadsMade;
      starter.InstallOn(pool);
      qvtest::RecordingProgress progress;
      bool startedBeforeTheRest = false;
      const int result = qvtest::RunWithMainLoop([&] {
        pool.OpenRun(&progress, uint32_t(items));
        for (int i = 0; i < items; ++i) {
          auto* item = new CountingItem;
          item->sequence = i;
          pool.Append(item);
          // The first is under way before the second is queued.
          if (i == 0 && threadsMade) startedBeforeTheRest = WaitForLog(pool, pool.started, 1);
        }
        return pool.RunAndWait(&progress);
      });
      EXPECT_EQ(result, 0);
      if (threadsMade && items > 0) {
        EXPECT_TRUE(startedBeforeTheRest);
      }
      std::multiset<int32_t> finished(pool.finished.begin(), pool.finished.end());
      EXPECT_EQ(finished.size(), size_t(items));
      for (int i = 0; i < items; ++i) EXPECT_EQ(finished.count(i), 1u) << i;
      EXPECT_TRUE(pool.dropped.empty());
      EXPECT_EQ(pool.doneItems, uint32_t(items));
      EXPECT_EQ(pool.GetQueuedCount(), 0u);
      if (items > 0) {
        ASSERT_FALSE(progress.values.empty());
        EXPECT_DOUBLE_EQ(progress.values.back(), 1.0);
      }
    }
  }
}

// A stop answered while the run is open: what was queued and what comes after is dropped, each
// once, so that no row stays "Scheduled".
TEST(BatchWorkerPool, AnOpenRunDropsWhatComesAfterAStop) {
  ScriptedPool pool(2);
  pool.stopSequence = 1;
  qvtest::RecordingProgress progress;
  const int result = qvtest::RunWithMainLoop([&] {
    pool.OpenRun(&progress, 6);
    for (int i = 0; i < 6; ++i) {
      auto* item = new CountingItem;
      item->sequence = i;
      pool.Append(item);
      // The stop is answered before the rest come.
      for (int waited = 0; i == 1 && !pool.stopFlag.load() && waited < 10000; waited += 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pool.RunAndWait(&progress);
  });
  EXPECT_EQ(result, 2);
  std::multiset<int32_t> finished(pool.finished.begin(), pool.finished.end());
  EXPECT_EQ(finished, (std::multiset<int32_t>{0, 1}));
  EXPECT_EQ(pool.dropped, (std::vector<int32_t>{2, 3, 4, 5}));
}

TEST(BatchWorkerPool, StopAnswerDropsTheQueueAndReturnsTwo) {
  ScriptedPool pool(1);
  pool.stopSequence = 2;
  Fill(pool, 6);
  qvtest::RecordingProgress progress;
  EXPECT_EQ(qvtest::RunWithMainLoop([&] { return pool.RunAndWait(&progress); }), 2);
  EXPECT_EQ(pool.finished, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(pool.dropped, (std::vector<int32_t>{3, 4, 5}));
}

// Also when the worker runs on the caller's own thread, no thread having been made: the
// caller's cancel reaches the item in hand there too.
TEST(BatchWorkerPool, CancellingTheCallerStopsWorkersAndDropsTheRest) {
  for (bool threadMade : {true, false}) {
    SCOPED_TRACE(threadMade ? "on a worker thread" : "on the caller's thread");
    ScriptedPool pool(1);
    pool.blockUntilCancelled = true;
    FailingStarter starter;
    starter.failAll = !threadMade;
    starter.InstallOn(pool);
    Fill(pool, 4);
    qvtest::RecordingProgress progress;
    std::thread canceller([&] {
      while (true) {
        {
          LAutoLock guard(pool.logLock);
          if (!pool.started.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      progress.cancelled = true;
    });
    EXPECT_EQ(qvtest::RunWithMainLoop([&] { return pool.RunAndWait(&progress); }), 1);
    canceller.join();
    EXPECT_EQ(pool.finished, (std::vector<int32_t>{0}));
    EXPECT_EQ(pool.dropped, (std::vector<int32_t>{1, 2, 3}));
  }
}

// The job's answers by status, without converting: items whose ProcessItem reports a scripted
// status.
class ScriptedJob : public QVConversionJob {
 public:
  ScriptedJob(ConversionOptions* options, uint32_t threads)
      : QVConversionJob(nullptr, options, nullptr, threads) {}
  int ProcessItem(QVBatchConvertThread&, QVBatchWorkItem* base) override {
    auto* item = static_cast<QVConversionJobItem*>(base);
    item->status = statusOf.at(item->sourcePath);
    item->outputFileCount = 2;
    if (IsConvertedStatus(item->status)) item->outputPath = item->sourcePath + ".out";
    return 0;
  }
  std::map<std::string, int32_t> statusOf;
};

TEST(BatchConversionJobAnswers, CountersPostsAndStopsFollowTheStatusTable) {
  struct Case {
    int32_t status;
    bool converted, failed, stops;
  };
  const Case cases[] = {
      {10, true, false, false}, {11, true, false, false},  {12, true, false, false},
      {21, true, false, true},  {4, false, true, false},   {5, false, true, false},
      {9, false, true, false},  {13, false, false, false}, {14, false, false, true},
      {15, false, true, true},  {16, false, true, true},   {17, false, true, false},
      {18, false, true, false}, {19, false, false, true},  {20, false, false, true},
      {22, false, true, false},  {23, false, true, false},
  };
  // The same answers when the job's one worker thread cannot be made and it runs on the caller's.
  for (bool threadMade : {true, false}) {
    for (const Case& c : cases) {
      ConversionOptions options;
      ScriptedJob job(&options, 1);
      FailingStarter starter;
      starter.failAll = !threadMade;
      starter.InstallOn(job);
      qvtest::StatusLog log;
      job.notifyTarget = &log;
      for (int i = 0; i < 3; ++i) {
        auto* item = new QVConversionJobItem;
        item->sequence = i;
        item->sourcePath = "/src/" + std::to_string(i) + ".png";
        job.statusOf[item->sourcePath] = i == 0 ? c.status : 10;
        job.Append(item);
      }
      qvtest::RecordingProgress progress;
      int result = qvtest::RunWithMainLoop([&] { return job.RunAndWait(&progress); });
      SCOPED_TRACE(testing::Message() << c.status << (threadMade ? "" : " on the caller's thread"));
      EXPECT_EQ(result, c.stops ? 2 : 0);
      EXPECT_EQ(log.StatusesOf("/src/0.png"), (std::vector<int32_t>{1, c.status}));
      // Files a full disk kept from their turn were not converted, and say so; others a stop
      // leaves are cancelled.
      const bool diskFull = c.status == 16;
      const int32_t unreached = diskFull ? 24 : 14;
      if (c.stops) {
        EXPECT_EQ(log.StatusesOf("/src/1.png"), (std::vector<int32_t>{unreached}));
        EXPECT_EQ(log.StatusesOf("/src/2.png"), (std::vector<int32_t>{unreached}));
      } else {
        EXPECT_EQ(log.StatusesOf("/src/2.png"), (std::vector<int32_t>{1, 10}));
      }
      uint64_t others = c.stops ? 0 : 2;
      EXPECT_EQ(job.convertedCount, (c.converted ? 1u : 0u) + others);
      EXPECT_EQ(job.failedCount, (c.failed ? 1u : 0u) + (diskFull ? 2u : 0u));
      EXPECT_EQ(job.convertedOutputs, 2 * job.convertedCount);
      EXPECT_EQ(job.failedOutputs, c.failed ? 2u : 0u);
      EXPECT_EQ(log.malformed, 0);
    }
  }
}

TEST(BatchConversionJobAnswers, OutputListKeepsOneEntryPerPathNewestFirst) {
  ConversionOptions options;
  QVConversionJob job(nullptr, &options, nullptr, 1);
  job.AddOutputFile("/o/a.jpg");
  job.AddOutputFile("/o/b.jpg");
  job.AddOutputFile("/o/a.jpg");
  EXPECT_EQ(job.GetOutputFiles(), (std::vector<std::string>{"/o/b.jpg", "/o/a.jpg"}));
}

TEST(BatchConversionJobAnswers, StatusRecordCutsLongPathsAndNamesLargeImageRefusals) {
  qvtest::StatusLog log;
  std::string longPath(400, 'x');
  qvtest::RunWithMainLoop([&] {
    PostFileStatusRecord(&log, longPath.c_str(), nullptr, 19);
    PostFileStatusRecord(nullptr, "/a", "/b", 10);  // nobody listening: nothing happens
    return 0;
  });
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(std::string(log.records[0].sourcePath), longPath.substr(0, 259));
  EXPECT_STREQ(log.records[0].outputPath, "");
  EXPECT_STREQ(GetFileStatusText(19), "");
  ASSERT_NE(GetFileStatusReason(19), nullptr);
  EXPECT_STRNE(GetFileStatusReason(19), "");
  EXPECT_STREQ(GetFileStatusReason(7), "Image dimensions are too large");
  EXPECT_STREQ(GetFileStatusText(14), "Canceled");
  EXPECT_EQ(GetFileStatusReason(10), nullptr);
}

}  // namespace
