// The main run loop: the process's GLib main context driven from the main thread, a queue of
// calls that any thread hands to the main thread, timers and descriptor watches. Windows, modal
// dialogs and queued notifications all run on it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

// One piece of work for the main thread. The queue owns it from the post on and deletes it after
// `Run` has returned.
class LMainThreadCall {
 public:
  LMainThreadCall() = default;
  LMainThreadCall(const LMainThreadCall&) = delete;
  LMainThreadCall& operator=(const LMainThreadCall&) = delete;
  virtual ~LMainThreadCall() = default;
  virtual void Run() = 0;

 private:
  friend struct LMainThreadQueue;
  LMainThreadCall* queueNext = nullptr;
  bool mayWait = false;  // a report posted by a thread that paces its reports
};

template <class Fn>
class LMainThreadFunction final : public LMainThreadCall {
 public:
  explicit LMainThreadFunction(Fn&& fn) : fn(std::forward<Fn>(fn)) {}
  void Run() override { fn(); }

 private:
  std::decay_t<Fn> fn;
};

class LRunLoop {
 public:
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  // True on the process's main thread, the only thread that runs the loop.
  static bool IsMainThread();

  // Queues a call for the main thread; callable from any thread, never blocks. Calls run first in,
  // first out, also from inside nested loops (modal dialogs, waits), never before the poster has
  // returned to the loop.
  static void PerformOnMainThread(LMainThreadCall* call);
  template <class Fn>
  static void Post(Fn&& fn) {
    PerformOnMainThread(new LMainThreadFunction<Fn>(std::forward<Fn>(fn)));
  }
  // The same for a report (a file's status, a progress figure). From a thread that paces its
  // reports it may wait a moment: while such reports keep coming, the main thread takes them in
  // one turn every kReportHoldMs rather than waking for each (workers that keep every core busy
  // and report every file had it waking twice a file, each time taking a worker's core). From
  // any other thread it is PerformOnMainThread. A call queued any other way runs at once, after
  // everything queued before it, held reports too.
  static void PerformReportOnMainThread(LMainThreadCall* call);
  static constexpr uint32_t kReportHoldMs = 100;
  // Whether the reports the calling thread posts may wait (see PerformReportOnMainThread).
  static void SetThreadPacesReports(bool paces);
  static bool ThreadPacesReports();
  // The same, returning once the call has run; on the main thread it runs at once. The main
  // thread must be running the loop, or the caller waits until it does.
  static void PerformOnMainThreadAndWait(LMainThreadCall* call);
  // Queues the call onto the main thread once ms have passed.
  static void PerformAfter(uint32_t ms, LMainThreadCall* call);

  // Runs one nested level of the loop until `Quit` ends it; returns the code given to `Quit`.
  // Main thread only (elsewhere it returns -1 at once).
  static int Run();
  // Ends the innermost running level with a code. From another thread it is queued.
  static void Quit(int code = 0);
  // Number of levels of `Run` active now (0 outside every level).
  static int GetNestingLevel();

  // Runs the loop until predicate(context) holds: 1 when it held (also when it held before
  // anything ran), 2 when ms passed first; with ms 0 one pass that does not wait. Main thread
  // only (elsewhere 2 at once).
  static int RunUntil(bool (*predicate)(void* context), void* context, uint32_t ms);
  // One pass of the loop that waits at most ms for something to happen; true when something other
  // than the time limit ended the wait. Main thread only.
  static bool RunOnce(uint32_t ms);
  // Runs every call and timer that is due now, without waiting (held reports too).
  static void RunPending();
};

// A timer of the main loop: the callback runs on the main thread after a delay, and then every
// interval when one is given. Scheduling, rescheduling and cancelling may happen on any thread.
// A repeating timer whose callback is still running further up the stack (a nested loop) is not
// entered again; its next firing is simply moved on.
class LRunLoopTimer {
 public:
  using Callback = void (*)(void* context);
  LRunLoopTimer(Callback callback, void* context);
  ~LRunLoopTimer();  // cancels; a firing that already runs on the main thread finishes
  LRunLoopTimer(const LRunLoopTimer&) = delete;
  LRunLoopTimer& operator=(const LRunLoopTimer&) = delete;

  // Arms the timer, or moves its next firing to delayMs from now. intervalMs 0: fires once.
  void Schedule(uint32_t delayMs, uint32_t intervalMs = 0);
  void Cancel();
  bool IsScheduled() const;

 private:
  struct Source;
  Source* source;
};

// Watches a descriptor from the main loop: the callback runs on the main thread whenever the
// descriptor is ready for the events asked for (POLLIN, POLLOUT as in poll). A null callback only
// wakes the loop, which is what a wait that then tests the descriptor itself needs.
class LRunLoopFdWatch {
 public:
  using Callback = void (*)(void* context, int fd, short revents);
  LRunLoopFdWatch(int fd, short events, Callback callback = nullptr, void* context = nullptr);
  ~LRunLoopFdWatch();
  LRunLoopFdWatch(const LRunLoopFdWatch&) = delete;
  LRunLoopFdWatch& operator=(const LRunLoopFdWatch&) = delete;
  // The events seen by the last pass of the loop (0 when none).
  short GetReadyEvents() const;

 private:
  struct Source;
  Source* source;
};
