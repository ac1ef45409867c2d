// Worker threads. An LThread is its own progress handler: code running in it passes the thread
// object to long operations, so that a stop request cancels them and ends their waits at once.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "base/strings/LList.h"
#include "base/threads/LLockObject.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LSignalObject.h"

// Asks for the platform's time-constraint (real-time) scheduling; other values mean the
// standard time-sharing policy.
constexpr int kTimeConstraintPriority = 91;
// The priority of detached connection threads, and the answer when a priority cannot be read.
constexpr int kDefaultThreadPriority = 20;

class LThread : public LProgressHandler {
 public:
  LThread();
  // The name is informational and not kept.
  explicit LThread(const char* name);
  // Stops the thread and waits for its body to return. The subclass part is already gone by
  // then, so a subclass whose Run uses its own members calls StopAndWait in its own destructor.
  virtual ~LThread();

  // Launches Run on a new thread and returns without waiting for it to be scheduled: a loaded
  // machine may take tens of milliseconds to give it a processor, and the main loop must not
  // wait for that. A stop or wait right after the start reaches the new run; a priority set
  // before the thread has begun is the one it begins with. Does nothing while a thread runs for
  // the object. Every start resets the three signals, so a stop requested before it is
  // forgotten. True when a thread runs (or is about to) for the object on return; false when
  // none could be made, and the caller may then do the work itself.
  bool Start(int priority);
  // Sets the stop signal; does not wait.
  void RequestStop();
  // What every stop request does: the flag IsCancelled reads first, then the signal.
  void SignalStop();
  // Requests a stop and, when a thread was started, waits without limit for its body to end.
  void StopAndWait();
  // Applies a priority to the running thread, or to one started that has not begun yet;
  // nothing when none runs.
  void SetPriority(int priority);
  // True from the start request until the body has returned.
  bool IsRunning() const;

  // Cancellation is the stop signal.
  bool IsCancelled() override;
  // 1 when a stop arrives within ms, else 0.
  int Sleep(uint32_t ms) override;
  // 0 the signal is set, 1 a stop was requested (a stop wins when both are), 2 time-out.
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override;
  // 0 a member is set, 1 a stop was requested, 2 time-out or failure.
  int WaitForMultiple(LSignalSet* set, uint32_t ms) override;

  virtual void Run() = 0;

  LSignalObject stopSignal;     // set by a stop request, through SignalStop
  LSignalObject exitedSignal;   // set when the body has returned
  LSignalObject startedSignal;  // set by the new thread before it calls Run

 protected:
  pthread_t thread = 0;  // 0 while no thread runs for the object
  int machThread = -1;   // kernel thread id of the running thread
  int priority = 0;      // given to the last start or set since
  bool running = false;  // read and written atomically
  // Set before the stop signal, cleared before a start resets it: a worker asks whether it was
  // cancelled thousands of times per picture, and the signal's query is a system call.
  bool stopRequested = false;  // read and written atomically
  LLockObject lock;      // guards thread, machThread, running and priority

  // Resets the signals and marks the object running for a new start; false when the signals
  // have no pipes (a thread could then be neither stopped nor waited for).
  bool PrepareStart(int startPriority);

 private:
  friend struct LThreadEntry;
  // Whether a thread was launched by the last start: its end is then signalled, or will be.
  bool HasLaunchedThread() const;
};

class LDetachedThread;
struct LStartHandshake;

// The owner's record of its detached threads: the list and the lock that guards it.
struct LDetachedThreadOwner {
  LDetachedThreadOwner() = default;
  // Stops and deletes the threads still listed, so none outlives the list and lock it uses.
  ~LDetachedThreadOwner();

  LList<LDetachedThread> threads;
  LLockObject lock;
};

// A thread that belongs to its owner's list and deletes itself when its body returns, unless
// the owner has taken it off the list to delete it.
class LDetachedThread : public LThread {
 public:
  LDetachedThread();
  explicit LDetachedThread(const char* name);
  // Closes the connection's socket when one is held.
  ~LDetachedThread() override;

  // The owner links the thread at the head of its list, under its lock, before calling this,
  // and must not be deleting its threads at the same time (stop whatever starts them first).
  // Returns once the thread has begun; the object may be gone as soon as this returns.
  void StartDetached(LDetachedThreadOwner* owner, int priority);

  LDetachedThread* next = nullptr;
  LDetachedThreadOwner* owner = nullptr;
  int socketFd = -1;  // the accepted connection, owned by the thread

 private:
  friend struct LThreadEntry;
  friend void StopAndDeleteAllThreads(LDetachedThreadOwner* owner);
  bool launched = false;                 // guarded by the owner's lock
  LStartHandshake* handshake = nullptr;  // the starter's, until the thread has begun
};

// Under the owner's lock, sets the stop signal of every listed thread.
void StopAllThreads(LDetachedThreadOwner* owner);
// Stops every listed thread, waits for each one's body to end and deletes it. A thread that
// left the list on its own before the owner took it deletes itself and may still be doing so
// when this returns; it no longer touches the owner's list or lock.
void StopAndDeleteAllThreads(LDetachedThreadOwner* owner);

// A System V semaphore shared between processes, used as a mutual-exclusion count of 1.
// Creating, initialising and releasing it belong to its owning code.
struct LSystemSemaphore {
  int key = 0;
  int semId = -1;
  // Takes the semaphore, waiting without limit; the kernel gives it back if the process ends
  // holding it. False when semId is -1 or the semaphore cannot be taken.
  bool Lock();
};

bool IsMainThread();
// kTimeConstraintPriority for a thread started or set with it; otherwise its scheduling
// priority; kDefaultThreadPriority when that cannot be read.
int GetThreadPriority(pthread_t thread);
// Wall-clock milliseconds kept to 32 bits (wraps in about 49.7 days): compare differences.
uint32_t GetMilliseconds();
// Wall-clock microseconds kept to 32 bits (wraps in about 71.6 minutes): short timings only.
uint32_t GetMicroseconds();
