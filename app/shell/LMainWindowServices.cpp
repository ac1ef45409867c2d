/*
 * Holds the process-wide table of service hooks and the window's small helpers: a one-shot timer,
 * the low-disk check and the reading of usage counts. For the disk check, FreeMegabytesAt supplies
 * the figure that DecideLowDisk judges and LowDiskMessage puts into words.
 */
#include "app/shell/LMainWindowServices.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include "base/files/LFileSystem.h"
#include "base/files/LStandardFolders.h"

// Created on the first call with its hooks empty; calling an empty std::function throws, so test a
// hook before use.
LMainWindowServices& MainWindowServices() {
  static LMainWindowServices services;
  return services;
}

namespace {
constexpr int32_t kWeekTimerId = 1;
}  // namespace

void LThanksForTheWeekTimerHelper::Arm(uint32_t ms) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The minimum also keeps armedMs_ nonzero, since 0 means not armed.
  armedMs_ = std::max<uint32_t>(ms, 2);
  SetTimer(kWeekTimerId, armedMs_);
}

void LThanksForTheWeekTimerHelper::Stop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  KillTimer(kWeekTimerId);
  // A tick that arrives after this finds 0 and is ignored by OnTimer.
  armedMs_ = 0;
}

void LThanksForTheWeekTimerHelper::OnTimer(int32_t id) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (id != kWeekTimerId || armedMs_ == 0) return;
    KillTimer(kWeekTimerId);
    armedMs_ = 0;
  }
  // Runs outside the lock and after the state is cleared, so the callback can arm the timer again.
  if (fire_) fire_();
}

LLowDiskDecision DecideLowDisk(uint32_t freeMegabytes, uint32_t storedThreshold) {
  LLowDiskDecision d;
  const uint32_t threshold = std::max<uint32_t>(storedThreshold, 500);
  if (freeMegabytes >= threshold) return d;
  d.warn = true;
  // Finds the largest power of two strictly below the free space: 300 gives 256, 256 gives 128,
  // and 0 or 1 leaves newThreshold at 0.
  for (uint32_t step = 1024; step > 0; step /= 2) {
    if (step < freeMegabytes) {
      d.newThreshold = step;
      break;
    }
  }
  return d;
}

uint32_t FreeMegabytesAt(const char* path) {
  const char* where = path && FolderExists(path) ? path : (path && FileExists(path) ? path : "/");
  struct statvfs st {};
  if (statvfs(where, &st) != 0) return 0;
  // The product is taken in 128 bits so that it cannot overflow; shifting by 20 turns bytes into
  // megabytes.
  const unsigned __int128 bytes = (unsigned __int128)st.f_bavail * st.f_frsize;
  return uint32_t(uint64_t(bytes >> 20));
}

std::string LowDiskMessage(uint32_t freeMegabytes, const char* path) {
  char text[300];
  snprintf(text, sizeof text,
           "There is only %u MB of space remaining on the '%c' drive. Do you want to empty the Recycle Bin to "
           "create more space?",
           freeMegabytes, path && *path ? path[0] : '/');
  return text;
}

std::string UsageCountsPath() { return GetCachesFolder() + "/QuorvantaCounts.txt"; }

void LoadUsageCounts(const char* path, std::vector<uint64_t>& table) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (FlockWithTimeout(fd, LOCK_SH, 1000) == 0) {
    uint32_t count = 0;
    if (read(fd, &count, sizeof count) == ssize_t(sizeof count)) {
      count = std::min<uint32_t>(count, 256);
      // The table only grows; entries beyond the count keep their values.
      if (table.size() < count) table.resize(count, 0);
      for (uint32_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        if (read(fd, &v, sizeof v) != ssize_t(sizeof v)) break;
        table[i] = v;
      }
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
}
