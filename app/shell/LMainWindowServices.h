// The main window's ties to the services around it: the one-shot week timer armed at the first
// activation, the low-disk warning in the info bar, the usage counts read at start, and the
// services wired in by the program (push notifications, the survey and thank-you scheduling, the
// end-of-run bookkeeping, the check a week after installation). Unwired services do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/framework/LTimerHandler.h"

class LMainWindow;

// The push-notification client as the main window drives it.
class LMainWindowPushClient {
 public:
  virtual ~LMainWindowPushClient() = default;
  // Called once the window exists; runRecord is the number of earlier runs.
  virtual void Start(LMainWindow* owner, int earlierRuns) = 0;
  // Asked at shutdown; the window does not wait for it.
  virtual void RequestStop() = 0;
  // Commands 810-813 of its info-bar buttons; false for any other.
  virtual bool OnCommand(int command) = 0;
};

struct LMainWindowServices {
  std::function<std::unique_ptr<LMainWindowPushClient>()> createPushClient;
  std::function<void()> weekAfterInstallCheck;
  // Both get the two run-end flags (set when the system ended the session); the second is also
  // set for endOfRun when the run was scripted to quit by itself.
  std::function<void(bool, bool)> scheduleSurveyAndThanks;
  std::function<void(bool, bool)> endOfRun;
  // The start-up version check, given whether a check on a new system was asked for; false ends
  // the start.
  std::function<bool(bool)> startupVersionCheck;
  // A launch with "-surveysched": true ends the start (the argument may be taken out).
  std::function<bool(std::vector<std::string>*)> surveyLaunch;
  // "-surveysched" handed over by a second launch while the window runs.
  std::function<void()> receivedSurveyLaunch;
};
// The process's wiring; main.cpp fills it before the window is created.
LMainWindowServices& MainWindowServices();

// A one-shot timer on the main loop, re-armed by arming it again, guarded by its own lock.
class LThanksForTheWeekTimerHelper : private LTimerHandler {
 public:
  static constexpr uint32_t kFirstActivationMs = 1800000;  // 30 minutes
  explicit LThanksForTheWeekTimerHelper(std::function<void()> fire) : fire_(std::move(fire)) {}
  ~LThanksForTheWeekTimerHelper() override { Stop(); }
  // n ms from now (at least 2); an armed timer moves.
  void Arm(uint32_t ms);
  void Stop();
  bool IsArmed() const { return armedMs_ != 0; }
  uint32_t ArmedMs() const { return armedMs_; }

 private:
  void OnTimer(int32_t id) override;
  std::function<void()> fire_;
  std::recursive_mutex lock_;
  uint32_t armedMs_ = 0;
};

// What a free-space check decides: warn or not, and the threshold stored after a warning.
struct LLowDiskDecision {
  bool warn = false;
  uint32_t newThreshold = 0;
};
// The stored threshold is never taken below 500 MB; after a warning the next one comes only
// below the largest power of two (from 1024 down) under what is free.
LLowDiskDecision DecideLowDisk(uint32_t freeMegabytes, uint32_t storedThreshold);
// Free megabytes of the volume holding the path ("/" when nothing is there), cut to 32 bits;
// 0 when the volume cannot be read.
uint32_t FreeMegabytesAt(const char* path);
std::string LowDiskMessage(uint32_t freeMegabytes, const char* path);
constexpr int kCommandEmptyTrash = 9110;

// The usage counts the previous run left: a 32-bit count then that many 64-bit values (at most
// 256 are read), under a shared lock taken within 1000 ms. The table keeps what was read.
void LoadUsageCounts(const char* path, std::vector<uint64_t>& table);
std::string UsageCountsPath();
