/*
 * Keeps one heap-allocated Timer per identifier in a map guarded by the lock. When the loop fires
 * one, Fired looks up its identifier and passes it to OnTimer. The entry stays in the map
 * afterwards, so a later SetTimer reuses it until a kill removes it.
 */
#include "gui/framework/LTimerHandler.h"

#include "platform/LRunLoop.h"

// One armed identifier: the main loop's timer and the handler it calls back.
struct LTimerHandler::Timer {
  // The loop's timer holds this address as its context, so a Timer must stay where it was
  // allocated.
  Timer(LTimerHandler* owner) : owner(owner), timer(Fired, this) {}
  static void Fired(void* context);

  LTimerHandler* owner;
  LRunLoopTimer timer;
};

void LTimerHandler::Timer::Fired(void* context) {
  auto* fired = static_cast<Timer*>(context);
  LTimerHandler* handler = fired->owner;
  // Stays -1 when no entry matches; SetTimer refuses negative identifiers, so it cannot clash with
  // a real one.
  int32_t id = -1;
  {
    LAutoLock guard(handler->lock);
    for (auto* node = handler->timers.First(); node; node = node->next) {
      if (node->value == fired) {
        id = node->key;
        break;
      }
    }
  }
  // Called outside the lock: OnTimer may set or kill timers, this one included.
  if (id >= 0) handler->OnTimer(id);
}

LTimerHandler::~LTimerHandler() { KillAllTimers(); }

void LTimerHandler::SetTimer(int32_t id, uint32_t milliseconds) {
  if (id < 0) return;
  LAutoLock guard(lock);
  Timer** slot = timers.GetOr(id, nullptr);
  if (slot && *slot) {
    (*slot)->timer.Schedule(milliseconds);
    return;
  }
  auto* timer = new Timer(this);
  timers.Set(id, timer);
  timer->timer.Schedule(milliseconds);
}

void LTimerHandler::KillTimer(int32_t id) {
  if (id < 0) return;
  Timer* timer = nullptr;
  {
    LAutoLock guard(lock);
    Timer** slot = timers.GetOr(id, nullptr);
    if (!slot || !*slot) return;
    timer = *slot;
    timers.Remove(id);
  }
  delete timer;
}

void LTimerHandler::KillAllTimers() {
  LAutoLock guard(lock);
  // Starts from the first node again each time, because Remove takes away the node just read.
  while (auto* node = timers.First()) {
    Timer* timer = node->value;
    timers.Remove(node->key);
    delete timer;
  }
}
