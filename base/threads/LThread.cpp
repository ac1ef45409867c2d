#include "base/threads/LThread.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/threads/LDetachedStart.h"

namespace {

// Threads given the time-constraint priority. The kernel may refuse real-time scheduling to an
// unprivileged process; such threads still report the priority they were given.
struct TimeConstrainedThread {
  pthread_t thread;
  int restoreNice;  // the nice value before it was lowered, when it was
  bool niceLowered;
  bool used;
};

constexpr int kMaxTimeConstrained = 256;
TimeConstrainedThread gTimeConstrained[kMaxTimeConstrained];
pthread_mutex_t gTimeConstrainedLock = PTHREAD_MUTEX_INITIALIZER;

TimeConstrainedThread* FindTimeConstrained(pthread_t thread) {
  for (TimeConstrainedThread& entry : gTimeConstrained) {
    if (entry.used && pthread_equal(entry.thread, thread)) return &entry;
  }
  return nullptr;
}

// Real-time round robin at the lowest real-time level is the nearest to a time-constraint
// thread: above every time-sharing thread, and children spawned from it start time-sharing.
bool ApplyRealTime(pthread_t thread) {
  sched_param param = {};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  return pthread_setschedparam(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

void ApplyPriority(pthread_t thread, int tid, int priority) {
  pthread_mutex_lock(&gTimeConstrainedLock);
  TimeConstrainedThread* entry = FindTimeConstrained(thread);
  if (priority == kTimeConstraintPriority) {
    if (!entry) {
      for (TimeConstrainedThread& free : gTimeConstrained) {
        if (!free.used) {
          free = {thread, 0, false, true};
          entry = &free;
          break;
        }
      }
    }
    if (!ApplyRealTime(thread) && entry && !entry->niceLowered && tid > 0) {
      // Without real-time rights, a lower nice value where the limits allow one.
      errno = 0;
      int nice = getpriority(PRIO_PROCESS, id_t(tid));
      if (errno == 0 && setpriority(PRIO_PROCESS, id_t(tid), nice - 5) == 0) {
        entry->restoreNice = nice;
        entry->niceLowered = true;
      }
    }
  } else {
    sched_param param = {};  // the time-sharing policy knows only level 0 here
    pthread_setschedparam(thread, SCHED_OTHER, &param);
    if (entry) {
      if (entry->niceLowered && tid > 0) setpriority(PRIO_PROCESS, id_t(tid), entry->restoreNice);
      entry->used = false;
    }
  }
  pthread_mutex_unlock(&gTimeConstrainedLock);
}

void ForgetTimeConstrained(pthread_t thread) {
  pthread_mutex_lock(&gTimeConstrainedLock);
  if (TimeConstrainedThread* entry = FindTimeConstrained(thread)) entry->used = false;
  pthread_mutex_unlock(&gTimeConstrainedLock);
}

bool SignalUsable(const LSignalObject& signal) {
  return signal.filedes[0] >= 0 && signal.filedes[1] >= 0;
}

// Waits without limit; only a broken pipe ends it early, and threads are not started without
// working signals.
void WaitUntilSet(const LSignalObject& signal) {
  pollfd fd = {signal.ReadFd(), POLLIN, 0};
  if (fd.fd >= 0) PollReadable(&fd, 1, kWaitInfinite);
}

}  // namespace

// Lets a detached starter return only once the new thread has begun, without touching the
// thread object afterwards (it may delete itself at any time from then on).
struct LStartHandshake {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  bool begun = false;

  ~LStartHandshake() {
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
  }
  void Signal() {
    pthread_mutex_lock(&mutex);
    begun = true;
    pthread_cond_signal(&cond);
    pthread_mutex_unlock(&mutex);
  }
  void Wait() {
    pthread_mutex_lock(&mutex);
    while (!begun) pthread_cond_wait(&cond, &mutex);
    pthread_mutex_unlock(&mutex);
  }
};

struct LThreadEntry {
  static void Begin(LThread* self) {
    const int tid = int(gettid());
    {
      // Under the lock, so that a priority set between the start and here is not lost: it is
      // either stored before this reads it or applied by SetPriority to the thread made known.
      // Applied here rather than by the starter, which does not wait for the thread (and may
      // not touch a detached object again).
      LAutoLock hold(self->lock);
      __atomic_store_n(&self->thread, pthread_self(), __ATOMIC_RELEASE);
      __atomic_store_n(&self->machThread, tid, __ATOMIC_RELEASE);
      ApplyPriority(pthread_self(), tid, self->priority);
    }
    self->startedSignal.Set();
  }

  static void End(LThread* self) {
    LAutoLock hold(self->lock);
    ForgetTimeConstrained(pthread_self());
    __atomic_store_n(&self->running, false, __ATOMIC_RELEASE);
    __atomic_store_n(&self->thread, pthread_t(0), __ATOMIC_RELEASE);
    __atomic_store_n(&self->machThread, -1, __ATOMIC_RELEASE);
  }

  static void* Owned(void* argument) {
    LThread* self = static_cast<LThread*>(argument);
    Begin(self);
    self->Run();
    End(self);
    self->exitedSignal.Set();  // the owner may delete the object from here on
    return nullptr;
  }

  // The hand-over with an owner that deletes all its threads: the thread leaves the list (and
  // is done with the owner's list and lock) before it signals its end, and the owner, once it
  // has taken a launched thread off the list, deletes it only after that signal. So the object
  // is deleted exactly once, by whichever side unlinked it, and never while its body runs.
  static void* Detached(void* argument) {
    LDetachedThread* self = static_cast<LDetachedThread*>(argument);
    Begin(self);
    LStartHandshake* handshake = self->handshake;
    self->handshake = nullptr;
    handshake->Signal();
    self->Run();
    End(self);
    LDetachedThreadOwner* owner = self->owner;
    owner->lock.Lock();
    const bool selfDeletes = owner->threads.Unlink(self);
    owner->lock.Unlock();
    self->exitedSignal.Set();
    if (selfDeletes) delete self;
    return nullptr;
  }
};

bool CreateDetachedThread(void* (*entry)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t created;
  const bool ok = pthread_create(&created, &attributes, entry, argument) == 0;
  pthread_attr_destroy(&attributes);
  return ok;
}

LThread::LThread() {}

LThread::LThread(const char*) {}

LThread::~LThread() { StopAndWait(); }

bool LThread::IsRunning() const { return __atomic_load_n(&running, __ATOMIC_ACQUIRE); }

bool LThread::HasLaunchedThread() const {
  // A thread that was created but has not begun yet also counts: it will signal its end.
  return IsRunning() || startedSignal.IsSet();
}

bool LThread::PrepareStart(int startPriority) {
  if (!SignalUsable(stopSignal) || !SignalUsable(exitedSignal) || !SignalUsable(startedSignal)) {
    return false;
  }
  __atomic_store_n(&stopRequested, false, __ATOMIC_SEQ_CST);
  stopSignal.Reset();
  exitedSignal.Reset();
  startedSignal.Reset();
  __atomic_store_n(&running, true, __ATOMIC_RELEASE);
  priority = startPriority;
  return true;
}

bool LThread::Start(int startPriority) {
  LAutoLock hold(lock);
  if (IsRunning()) return true;
  // The previous body has returned but may not have signalled its end yet; that late signal
  // must not reach the new run. (Not running means the previous thread, if any, has begun:
  // it clears the flag only after its body, under this lock.)
  if (startedSignal.IsSet()) WaitUntilSet(exitedSignal);
  if (!PrepareStart(startPriority)) return false;
  // From here IsRunning holds, so a stop and wait right after this return wait for the new
  // thread's end; its stop flag was cleared before it exists, so a stop now is not forgotten.
  if (!CreateDetachedThread(&LThreadEntry::Owned, this)) {
    __atomic_store_n(&running, false, __ATOMIC_RELEASE);
    return false;
  }
  return true;
}

void LThread::SignalStop() {
  __atomic_store_n(&stopRequested, true, __ATOMIC_SEQ_CST);
  stopSignal.Set();
}

void LThread::RequestStop() { SignalStop(); }

void LThread::StopAndWait() {
  SignalStop();
  if (HasLaunchedThread()) WaitUntilSet(exitedSignal);
}

void LThread::SetPriority(int newPriority) {
  LAutoLock hold(lock);
  if (!IsRunning()) return;
  priority = newPriority;  // what a thread launched but not yet begun begins with
  const pthread_t current = __atomic_load_n(&thread, __ATOMIC_ACQUIRE);
  if (current != 0) ApplyPriority(current, __atomic_load_n(&machThread, __ATOMIC_ACQUIRE), newPriority);
}

bool LThread::IsCancelled() {
  return __atomic_load_n(&stopRequested, __ATOMIC_SEQ_CST) && stopSignal.IsSet();
}

int LThread::Sleep(uint32_t ms) {
  pollfd fd = {stopSignal.ReadFd(), POLLIN, 0};
  return PollReadable(&fd, 1, ms) > 0 ? 1 : 0;
}

int LThread::WaitForSignal(const LSignalObject& signal, uint32_t ms) {
  pollfd fds[2] = {{stopSignal.ReadFd(), POLLIN, 0}, {signal.ReadFd(), POLLIN, 0}};
  if (PollReadable(fds, 2, ms) <= 0) return 2;
  return fds[0].revents ? 1 : 0;
}

int LThread::WaitForMultiple(LSignalSet* set, uint32_t ms) {
  // The stop signal always joins the wait, even beside a full set.
  pollfd fds[LSignalSet::kMaxMembers + 1];
  uint64_t count = 0;
  if (set) {
    for (; count < set->count && count < LSignalSet::kMaxMembers; ++count) {
      fds[count].fd = set->members[count];
    }
  }
  fds[count].fd = stopSignal.ReadFd();
  if (PollReadable(fds, count + 1, ms) <= 0) return 2;
  return fds[count].revents ? 1 : 0;
}

LDetachedThread::LDetachedThread() : LThread("LDetachedThread") {}

LDetachedThread::LDetachedThread(const char* name) : LThread(name) {}

LDetachedThread::~LDetachedThread() {
  StopAndWait();
  if (socketFd >= 0) close(socketFd);
}

void LDetachedThread::StartDetached(LDetachedThreadOwner* newOwner, int startPriority) {
  if (!newOwner) return;
  owner = newOwner;
  if (!PrepareStart(startPriority)) return;
  LStartHandshake begun;
  handshake = &begun;
  newOwner->lock.Lock();
  launched = true;  // from here on an owner deleting its threads waits for this one's end
  newOwner->lock.Unlock();
  if (!CreateDetachedThread(&LThreadEntry::Detached, this)) {
    __atomic_store_n(&running, false, __ATOMIC_RELEASE);
    handshake = nullptr;
    exitedSignal.Set();  // the owner may delete the object from here on
    return;
  }
  begun.Wait();
}

LDetachedThreadOwner::~LDetachedThreadOwner() { StopAndDeleteAllThreads(this); }

void StopAllThreads(LDetachedThreadOwner* owner) {
  LAutoLock hold(owner->lock);
  for (LDetachedThread* thread = owner->threads.head; thread; thread = thread->next) {
    thread->SignalStop();
  }
}

void StopAndDeleteAllThreads(LDetachedThreadOwner* owner) {
  StopAllThreads(owner);
  for (;;) {
    owner->lock.Lock();
    LDetachedThread* thread = owner->threads.head;
    bool launched = false;
    if (thread) {
      owner->threads.Unlink(thread);
      launched = thread->launched;
    }
    owner->lock.Unlock();
    if (!thread) break;
    thread->SignalStop();
    if (launched) WaitUntilSet(thread->exitedSignal);
    delete thread;
  }
}

bool LSystemSemaphore::Lock() {
  if (semId == -1) return false;
  sembuf take = {0, -1, SEM_UNDO};
  for (;;) {
    if (semop(semId, &take, 1) == 0) return true;
    // An interrupted wait has not taken the semaphore: waiting on is the only safe answer.
    if (errno != EAGAIN && errno != EINTR) return false;
  }
}

bool IsMainThread() { return gettid() == getpid(); }

int GetThreadPriority(pthread_t thread) {
  pthread_mutex_lock(&gTimeConstrainedLock);
  const bool timeConstrained = FindTimeConstrained(thread) != nullptr;
  pthread_mutex_unlock(&gTimeConstrainedLock);
  if (timeConstrained) return kTimeConstraintPriority;
  int policy = 0;
  sched_param param = {};
  if (pthread_getschedparam(thread, &policy, &param) != 0) return kDefaultThreadPriority;
  policy &= ~SCHED_RESET_ON_FORK;
  if (policy == SCHED_RR || policy == SCHED_FIFO) return kTimeConstraintPriority;
  return param.sched_priority;
}

uint32_t GetMilliseconds() {
  timeval now;
  gettimeofday(&now, nullptr);
  return uint32_t(uint64_t(now.tv_sec) * 1000 + (uint64_t(now.tv_usec) + 500) / 1000);
}

uint32_t GetMicroseconds() {
  timeval now;
  gettimeofday(&now, nullptr);
  return uint32_t(uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_usec));
}
