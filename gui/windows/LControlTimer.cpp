/*
 * Runs a callback after a delay, timed by a run-loop timer or, in manual mode, by due times
 * compared with a shared counter. Each timer enters a static list on construction and leaves it on
 * destruction; the manual clock walks that list to find what to cancel or fire.
 */
#include "gui/windows/LControlTimer.h"

#include <algorithm>
#include <vector>

#include "platform/LRunLoop.h"

namespace {

bool manualClock = false;
uint64_t manualNow = 0;
// A function-local static exists from first use, so timers that are themselves static can
// register.
std::vector<LControlTimer*>& Timers() {
  static std::vector<LControlTimer*> timers;
  return timers;
}

}  // namespace

LControlTimer::LControlTimer(std::function<void()> onFire) : onFire_(std::move(onFire)) {
  Timers().push_back(this);
}

LControlTimer::~LControlTimer() {
  Cancel();
  auto& timers = Timers();
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void LControlTimer::Fire(void* self) {
  auto* timer = static_cast<LControlTimer*>(self);
  if (timer->onFire_) timer->onFire_();
}

void LControlTimer::Arm(uint32_t delayMs) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (manualClock) {
    manualArmed_ = true;
    manualDue_ = manualNow + delayMs;
    return;
  }
  if (!timer_) timer_ = std::make_unique<LRunLoopTimer>(&LControlTimer::Fire, this);
  timer_->Schedule(delayMs);
}

void LControlTimer::Cancel() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  manualArmed_ = false;
  if (timer_) timer_->Cancel();
}

bool LControlTimer::IsArmed() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return manualArmed_ || (timer_ && timer_->IsScheduled());
}

void LControlTimer::UseManualClock(bool on) {
  manualClock = on;
  manualNow = 0;
  // Cancelling here keeps a delay begun on one clock from firing on the other.
  for (LControlTimer* t : Timers()) t->Cancel();
}

// A timer due at 10 that re-arms for 10 fires at 10 and 20 when advanced by 25, and stays armed
// for 30.
void LControlTimer::AdvanceManualClock(uint32_t ms) {
  const uint64_t end = manualNow + ms;
  for (;;) {
    LControlTimer* next = nullptr;
    // Searched afresh each round, since a callback may arm, cancel or destroy timers.
    for (LControlTimer* t : Timers()) {
      if (t->manualArmed_ && t->manualDue_ <= end && (!next || t->manualDue_ < next->manualDue_)) next = t;
    }
    if (!next) break;
    manualNow = next->manualDue_;
    // Cleared before the callback, which may arm the timer again.
    next->manualArmed_ = false;
    Fire(next);
  }
  manualNow = end;
}
