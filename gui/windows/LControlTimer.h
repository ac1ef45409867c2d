// The one-shot timers of painted controls (auto-repeat, settling animations, look resets): the
// callback runs on the main thread after the delay; arming an armed timer moves its firing.
// Tests switch every control timer to a manual clock and advance it themselves, so that timed
// behaviour is exact and needs no waiting. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class LRunLoopTimer;

class LControlTimer {
 public:
  explicit LControlTimer(std::function<void()> onFire);
  ~LControlTimer();
  LControlTimer(const LControlTimer&) = delete;
  LControlTimer& operator=(const LControlTimer&) = delete;

  void Arm(uint32_t delayMs);
  void Cancel();
  bool IsArmed() const;

  // Manual clock: while on, armed timers wait for AdvanceManualClock, which fires every timer
  // whose time has come, in time order (re-arming from a callback counts from its firing time).
  static void UseManualClock(bool on);
  static void AdvanceManualClock(uint32_t ms);

 private:
  static void Fire(void* self);

  std::function<void()> onFire_;
  std::unique_ptr<LRunLoopTimer> timer_;
  mutable std::recursive_mutex lock_;
  bool manualArmed_ = false;
  uint64_t manualDue_ = 0;
};
