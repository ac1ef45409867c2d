// The main window's service ties without a window: the low-disk thresholds, the warning's text,
// the usage counts left by the previous run, and the week timer's arming, moving and firing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "app/shell/LMainWindowServices.h"
#include "platform/LRunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ShellLowDisk, ThresholdsFollowWhatIsFree) {
  struct Case {
    // A warning comes when the free space is below the larger of the stored threshold and 500. The
    // next threshold is the largest of 1024, 512, 256 and so on that is still below what is free:
    // 800 gives 512, 2 gives 1, and 1 gives 0. Read as signed, 0xFFFFFFFF would be -1, and 600 MB
    // free would not warn.
    uint32_t free, stored;
    bool warn;
    uint32_t next;
  };
  const Case cases[] = {
      {300, 1024, true, 256},  // the warning shows 300; the next threshold is 256 ...
      {499, 256, true, 256},   // ... but never below 500 when checked
      {500, 256, false, 0},
      {800, 1024, true, 512},
      {511, 512, true, 256},
      {512, 512, false, 0},
      {1, 1024, true, 0},
      {0, 1024, true, 0},
      {2, 1024, true, 1},
      {5000, 1024, false, 0},
      {600, 0xFFFFFFFFu, true, 512},  // a huge stored value compares unsigned
  };
  for (const Case& c : cases) {
    const LLowDiskDecision d = DecideLowDisk(c.free, c.stored);
    EXPECT_EQ(d.warn, c.warn) << c.free << " free, threshold " << c.stored;
    // The new threshold is checked only with a warning; the 0 in the other rows is a filler.
    if (c.warn) {
      EXPECT_EQ(d.newThreshold, c.next) << c.free;
    }
  }
  EXPECT_EQ(LowDiskMessage(300, "/home/user"),
            "There is only 300 MB of space remaining on the '/' drive. Do you want to empty the Recycle Bin to "
            "create more space?");
  EXPECT_GT(FreeMegabytesAt("/no/such/folder/at/all"), 0u) << "a missing path measures the root volume";
}

TEST(ShellUsageCounts, CountCutTo256AndShortFilesKeepWhatWasRead) {
  qvtest::TempDir dir;
  // Writes a 4-byte count and then 8-byte values from 1000 upwards. The count is given separately
  // so that it can promise more than the file holds.
  auto write = [&](const std::string& name, uint32_t count, uint32_t values) {
    std::string bytes(reinterpret_cast<const char*>(&count), sizeof count);
    for (uint64_t i = 0; i < values; ++i) {
      const uint64_t v = 1000 + i;
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    EXPECT_TRUE(qvtest::WriteFile(dir.file(name), bytes));
    return dir.file(name);
  };
  std::vector<uint64_t> table;
  LoadUsageCounts(write("big", 1000, 300).c_str(), table);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[255], 1255u);
  // The table is filled with 7 beforehand so that entries the file does not reach can be
  // recognised after it grows to 10.
  std::vector<uint64_t> shortTable(4, 7);
  LoadUsageCounts(write("short", 10, 2).c_str(), shortTable);
  ASSERT_EQ(shortTable.size(), 10u);
  EXPECT_EQ(shortTable[0], 1000u);
  EXPECT_EQ(shortTable[1], 1001u);
  EXPECT_EQ(shortTable[2], 7u) << "values not in the file stay as they were";
  std::vector<uint64_t> untouched(3, 9);
  LoadUsageCounts(dir.file("missing").c_str(), untouched);
  EXPECT_EQ(untouched, std::vector<uint64_t>(3, 9));
  // Held exclusively by another process for longer than the time-out: nothing is read.
  const std::string locked = write("locked", 2, 2);
  const int fd = open(locked.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  if (fork() == 0) {
    // An flock lock belongs to the open file, not to the process, so the child opens its own
    // instead of using the inherited descriptor. It leaves through _exit so that it does not run
    // the parent's clean-up, such as that of dir.
    const int child = open(locked.c_str(), O_RDONLY);
    flock(child, LOCK_EX);
    sleep(2);
    _exit(0);
  }
  // Gives the child time to take the lock, which it then holds for about 2 seconds.
  usleep(300000);
  std::vector<uint64_t> waited;
  LoadUsageCounts(locked.c_str(), waited);
  EXPECT_TRUE(waited.empty());
  close(fd);
  int status = 0;
  wait(&status);
}

TEST(ShellWeekTimer, ArmedOnceMovedByArmingAgainAndFiredOnce) {
  int fired = 0;
  LThanksForTheWeekTimerHelper timer([&] { ++fired; });
  EXPECT_EQ(LThanksForTheWeekTimerHelper::kFirstActivationMs, 1800000u);
  timer.Arm(0);
  EXPECT_EQ(timer.ArmedMs(), 2u) << "at least 2 ms";
  timer.Arm(60000);  // moved far away: nothing fires soon
  // The condition never holds, so the loop runs for the full 200 ms. The earlier 2 ms setting
  // would fire in that time if arming again added a second timer instead of moving the first.
  LRunLoop::RunUntil([](void*) { return false; }, nullptr, 200);
  EXPECT_EQ(fired, 0);
  timer.Arm(50);
  auto done = [](void* c) { return *static_cast<int*>(c) > 0; };
  LRunLoop::RunUntil(done, &fired, 5000);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.IsArmed());
  LRunLoop::RunUntil([](void*) { return false; }, nullptr, 200);
  EXPECT_EQ(fired, 1) << "one shot";
  timer.Arm(50);
  // Stopping comes well before the 50 ms are over, and the 300 ms that follow would show a timer
  // that was still running.
  timer.Stop();
  LRunLoop::RunUntil([](void*) { return false; }, nullptr, 300);
  EXPECT_EQ(fired, 1);
}

}  // namespace
