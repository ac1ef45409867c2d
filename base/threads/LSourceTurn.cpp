#include "base/threads/LSourceTurn.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "base/threads/LProgressHandler.h"

namespace {

struct Turns {
  std::mutex lock;
  std::condition_variable freed;
  std::set<std::string> held;
};

Turns& AllTurns() {
  static Turns* const turns = new Turns;  // lives until exit: threads may hold turns then
  return *turns;
}

}  // namespace

LSourceTurn::LSourceTurn(const std::string& file, LProgressHandler* progress) : path(file) {
  Turns& turns = AllTurns();
  std::unique_lock<std::mutex> hold(turns.lock);
  while (turns.held.count(path) != 0) {
    // Cancellation is asked outside the lock: a handler may post to the main thread.
    hold.unlock();
    if (progress && progress->IsCancelled()) return;
    hold.lock();
    if (turns.held.count(path) == 0) break;
    turns.freed.wait_for(hold, std::chrono::milliseconds(50));
  }
  turns.held.insert(path);
  held = true;
}

LSourceTurn::~LSourceTurn() {
  if (!held) return;
  Turns& turns = AllTurns();
  {
    std::lock_guard<std::mutex> hold(turns.lock);
    turns.held.erase(path);
  }
  turns.freed.notify_all();
}
