/*
 * A background thread asks the main loop numbered questions, one at a time: each posted call
 * stores its number in an atomic, and the thread polls until that number has arrived. The start
 * and stop calls share the thread handle and the stop flag under one mutex, and a second start is
 * refused until a stop has joined the thread.
 */
#include "services/crash/HangWatchdog.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/LRunLoop.h"
#include "services/crash/CrashReports.h"
#include "services/crash/ThreadTags.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr auto kPause = std::chrono::seconds(1);

std::mutex gLock;
std::condition_variable gWake;
bool gStop = false;
std::thread gThread;
// The last question the main thread answered; questions are numbered from 1.
std::atomic<uint64_t> gAnswered{0};

// Waits for up to span or until stopped; true when stopped.
bool WaitOrStop(Clock::duration span) {
  std::unique_lock<std::mutex> hold(gLock);
  // The predicate covers a stop set before the wait began, and spurious wake-ups too.
  return gWake.wait_for(hold, span, [] { return gStop; });
}

void Watch(int limitSeconds) {
  RegisterThreadTag("HANG");
  for (uint64_t question = 1;; ++question) {
    LRunLoop::Post([question] { gAnswered.store(question); });
    const Clock::time_point asked = Clock::now();
    std::string report;
    while (gAnswered.load() < question) {
      if (WaitOrStop(kTick)) {
        // Whoever stopped us runs on the main thread: it answers again.
        if (!report.empty()) unlink(report.c_str());
        return;
      }
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - asked).count();
      // The path doubles as the mark that this hang is already reported, so later ticks write no
      // second report.
      if (report.empty() && waited >= limitSeconds) {
        report = WriteHangReport(int(waited));
        fprintf(stderr, "quorvanta: the main thread has not answered for %d seconds\n", int(waited));
      }
    }
    if (!report.empty()) unlink(report.c_str());
    if (WaitOrStop(kPause)) return;
  }
}

}  // namespace

bool StartHangWatchdog(int limitSeconds) {
  std::lock_guard<std::mutex> hold(gLock);
  if (gThread.joinable()) return false;
  // An earlier stop leaves the flag set; without the reset a new thread would end at its first
  // wait.
  gStop = false;
  gThread = std::thread(Watch, limitSeconds > 0 ? limitSeconds : kHangLimitSeconds);
  return true;
}

void StopHangWatchdog() {
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gThread.joinable()) return;
    gStop = true;
  }
  gWake.notify_all();
  // Joined with gLock released, because the thread must take it again to leave its wait; joining
  // inside the block above would deadlock.
  gThread.join();
}
