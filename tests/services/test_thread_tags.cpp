// The thread-tag table: a tag or the thread's number, one entry per thread, tags replaced in place,
// at most 64 threads, and registration from many threads at once keeping every entry apart.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/crash/ThreadTags.h"

namespace {

TEST(ThreadTags, TagsNumbersAndReplacement) {
  std::thread([] {
    EXPECT_EQ(GetThreadTag(), "");
    EXPECT_FALSE(SetThreadTag("LATE"));  // not listed yet
    ASSERT_TRUE(RegisterThreadTag());
    char number[8];
    snprintf(number, sizeof number, "%.4d", int(syscall(SYS_gettid)) % 10000);
    EXPECT_EQ(GetThreadTag(), number);
    EXPECT_TRUE(SetThreadTag("conversion"));
    EXPECT_EQ(GetThreadTag(), "conv");  // four characters at most
    ASSERT_TRUE(RegisterThreadTag("LPNC"));  // the same entry again
    EXPECT_EQ(GetThreadTag(), "LPNC");
    UnregisterThreadTag();
    EXPECT_EQ(GetThreadTag(), "");
  }).join();
}

TEST(ThreadTags, AFullTableTakesNoMoreAndEntriesStayApart) {
  // Threads held alive together, so that each has a number of its own.
  constexpr int kThreads = kThreadTagSlots + 6;
  std::atomic<int> ready{0}, taken{0};
  std::atomic<bool> release{false};
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      char tag[8];
      snprintf(tag, sizeof tag, "T%03d", i);
      if (RegisterThreadTag(tag)) ++taken;
      ++ready;
      while (!release) std::this_thread::yield();
      seen[size_t(i)] = GetThreadTag();
      UnregisterThreadTag();
    });
  }
  while (ready < kThreads) std::this_thread::yield();
  release = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(taken.load(), kThreadTagSlots);
  int listed = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (seen[size_t(i)].empty()) continue;
    ++listed;
    char tag[8];
    snprintf(tag, sizeof tag, "T%03d", i);
    EXPECT_EQ(seen[size_t(i)], tag);  // each thread sees its own tag
  }
  EXPECT_EQ(listed, kThreadTagSlots);
  // Freed entries are taken again.
  std::thread([] { EXPECT_TRUE(RegisterThreadTag("AGN")); UnregisterThreadTag(); }).join();
}

}  // namespace
