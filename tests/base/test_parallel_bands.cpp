// Row bands on the process-wide worker pool.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/threads/LParallelBands.h"

namespace {

struct Recorder {
  std::vector<std::atomic<int>> visits;
  std::mutex mutex;
  std::vector<std::pair<int, int>> bands;
  std::set<std::thread::id> threads;

  explicit Recorder(int rows) : visits(rows) {}
  void operator()(int first, int end) {
    for (int y = first; y < end; ++y) visits[y]++;
    std::lock_guard<std::mutex> lock(mutex);
    bands.emplace_back(first, end);
    threads.insert(std::this_thread::get_id());
  }
};

class ParallelBandsTest : public testing::Test {
 protected:
  void TearDown() override { LParallelBands::SetThreadLimit(0); }
};

constexpr int kOnlyThreadLeft = 42;

// Registered before the pool exists, so it runs after the pool's own exit handler.
void ExitWithThreadCount() {
  int threads = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++threads;
    }
    closedir(dir);
  }
  _exit(threads == 1 ? kOnlyThreadLeft : 100 + threads);
}

TEST_F(ParallelBandsTest, EveryRowRunsOnceInAlignedBands) {
  struct Case {
    int rows, minRows, align, threadLimit;
  };
  const Case cases[] = {{1, 1, 1, 0},      {1000, 1, 1, 0}, {1001, 7, 2, 0}, {999, 10, 16, 0},
                        {5000, 100, 2, 2}, {64, 1, 1, 1},   {3, 1, 2, 0},    {100000, 1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, min " << c.minRows << ", align " << c.align
                                    << ", limit " << c.threadLimit);
    LParallelBands::SetThreadLimit(c.threadLimit);
    Recorder recorder(c.rows);
    LParallelBands::Run(c.rows, c.minRows, c.align,
                        [&](int first, int end) { recorder(first, end); });
    for (int y = 0; y < c.rows; ++y) ASSERT_EQ(recorder.visits[y].load(), 1) << "row " << y;
    for (const auto& [first, end] : recorder.bands) {
      EXPECT_EQ(first % c.align, 0);
      EXPECT_LT(first, end);
      // Every band but the last holds at least the minimum.
      if (end != c.rows) {
        EXPECT_GE(end - first, c.minRows);
      }
    }
    if (c.threadLimit == 1) {
      EXPECT_EQ(recorder.bands.size(), 1u);
    }
  }
}

TEST_F(ParallelBandsTest, SmallWorkStaysOnTheCallingThread) {
  Recorder recorder(100);
  LParallelBands::Run(100, LParallelBands::MinRowsForBytes(1024), 1,
                      [&](int first, int end) { recorder(first, end); });
  ASSERT_EQ(recorder.bands.size(), 1u);
  EXPECT_EQ(*recorder.threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(LParallelBands::MinRowsForBytes(0), 1 << 30);
  EXPECT_EQ(LParallelBands::MinRowsForBytes(LParallelBands::kDefaultMinBandBytes + 1), 1);
}

TEST_F(ParallelBandsTest, KeptRunsStayWholeOnTheirThreadWhileTheScopeLives) {
  const auto bandsOfRun = [](std::set<std::thread::id>* threads) {
    Recorder recorder(100000);
    LParallelBands::Run(100000, 1, 1, [&](int first, int end) { recorder(first, end); });
    for (int y = 0; y < 100000; ++y) EXPECT_EQ(recorder.visits[y].load(), 1);
    if (threads) *threads = recorder.threads;
    return recorder.bands.size();
  };
  const bool pooled = LParallelBands::GetThreadCount() > 1;
  {
    const LParallelBands::KeepOnThisThread keep(true);
    {
      const LParallelBands::KeepOnThisThread notKept(false);
      std::set<std::thread::id> threads;
      EXPECT_EQ(bandsOfRun(&threads), 1u);
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    EXPECT_EQ(bandsOfRun(nullptr), 1u);
    // Another thread's runs are not held.
    if (pooled) {
      size_t other = 0;
      std::thread([&] { other = bandsOfRun(nullptr); }).join();
      EXPECT_GT(other, 1u);
    }
  }
  if (pooled) {
    EXPECT_GT(bandsOfRun(nullptr), 1u);
  }
  {
    const LParallelBands::KeepOnThisThread notKept(false);
    if (pooled) {
      EXPECT_GT(bandsOfRun(nullptr), 1u);
    }
  }
}

TEST_F(ParallelBandsTest, RunsFromInsideBandsAndFromManyThreadsFinish) {
  // A band that starts a run of its own, while other threads start runs too: every row of
  // every run is done and nobody waits for ever.
  constexpr int kOuter = 64, kInner = 500, kCallers = 4, kRepeats = 20;
  std::atomic<long> done{0};
  auto outerRun = [&] {
    LParallelBands::Run(kOuter, 1, 1, [&](int first, int end) {
      for (int i = first; i < end; ++i) {
        LParallelBands::Run(kInner, 1, 1, [&](int a, int b) { done += b - a; });
      }
    });
  };
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&] {
      for (int r = 0; r < kRepeats; ++r) outerRun();
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(done.load(), long{kCallers} * kRepeats * kOuter * kInner);
}

TEST_F(ParallelBandsTest, RunsInsideABandSplitOnlyWhileItLends) {
  // Two outer bands, each starting inner runs: inline (one band on the outer band's thread)
  // unless the outer band lends them, then split over the pool, the bands of those runs running
  // their own runs inline, and after the inner run the outer band is still inside a band.
  if (LParallelBands::GetThreadCount() < 3) GTEST_SKIP() << "needs three threads";
  for (const bool lend : {false, true}) {
    SCOPED_TRACE(lend);
    std::atomic<int> innerBands{0}, nestedBands{0}, afterBands{0};
    std::atomic<bool> foreignThread{false};
    LParallelBands::Run(2, 1, 1, [&](int, int) {
      const LParallelBands::SplitInsideBand split(lend);
      const std::thread::id outer = std::this_thread::get_id();
      LParallelBands::Run(100000, 1, 1, [&](int, int) {
        ++innerBands;
        if (std::this_thread::get_id() != outer) foreignThread = true;
        LParallelBands::Run(100000, 1, 1, [&](int, int) { ++nestedBands; });
      });
      const LParallelBands::SplitInsideBand notSplit(false);
      {
        // A scope that does not split leaves the lending one in force.
        LParallelBands::Run(100000, 1, 1, [&](int, int) { ++afterBands; });
      }
    });
    EXPECT_EQ(innerBands.load() > 2, lend);
    EXPECT_EQ(afterBands.load() > 2, lend);
    // Runs inside the inner runs' bands stay whole.
    EXPECT_EQ(nestedBands.load(), innerBands.load());
    if (!lend) {
      EXPECT_FALSE(foreignThread.load());
    }
  }
  // Without a scope the outer band's runs are inline again.
  std::atomic<int> bands{0};
  LParallelBands::Run(2, 1, 1, [&](int, int) {
    LParallelBands::Run(100000, 1, 1, [&](int, int) { ++bands; });
  });
  EXPECT_EQ(bands.load(), 2);
}

TEST(ParallelBandsExit, WorkersAreJoinedAtExit) {
  // A process of its own, in which the pool starts with this test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(ExitWithThreadCount);
        std::atomic<int> rows{0};
        LParallelBands::Run(1000, 1, 1, [&](int first, int end) { rows += end - first; });
        if (rows != 1000) _exit(1);
        std::exit(0);
      },
      testing::ExitedWithCode(kOnlyThreadLeft), "");
}

}  // namespace
