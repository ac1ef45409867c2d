// One-shot timers of the main loop, identified by small integers: the owner's OnTimer gets the
// identifier when one fires (on the main thread). Timers may be set and killed from any thread and
// from within OnTimer; re-arming an identifier reschedules its existing timer.
#pragma once

#include <cstdint>

#include "base/strings/LMap.h"
#include "base/threads/LLockObject.h"

class LRunLoopTimer;
class LWindow;

class LTimerHandler {
 public:
  LTimerHandler() = default;
  virtual ~LTimerHandler();
  LTimerHandler(const LTimerHandler&) = delete;
  LTimerHandler& operator=(const LTimerHandler&) = delete;

  virtual void OnTimer(int32_t id) = 0;

  // Negative identifiers are ignored by every operation.
  void SetTimer(int32_t id, uint32_t milliseconds);
  void KillTimer(int32_t id);
  void KillAllTimers();
  void Attach(LWindow*) {}
  void Detach(LWindow*) { KillAllTimers(); }

  struct Timer;
  LLockObject lock;
  LMap<int32_t, Timer*> timers;
};
