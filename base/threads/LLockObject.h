// The process's recursive mutex: the thread that holds it may lock it again and unlocks it as
// often. Header-only so that every library can hold one without linking more than pthreads.
#pragma once

#include <pthread.h>

class LLockObject {
 public:
  LLockObject() = default;
  ~LLockObject() { pthread_mutex_destroy(&mutex); }
  LLockObject(const LLockObject&) = delete;
  LLockObject& operator=(const LLockObject&) = delete;

  void Lock() { pthread_mutex_lock(&mutex); }
  void Unlock() { pthread_mutex_unlock(&mutex); }

 private:
  pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// Holds a lock for the lifetime of a scope.
class LAutoLock {
 public:
  explicit LAutoLock(LLockObject& lock) : lock(lock) { lock.Lock(); }
  ~LAutoLock() { lock.Unlock(); }
  LAutoLock(const LAutoLock&) = delete;
  LAutoLock& operator=(const LAutoLock&) = delete;

 private:
  LLockObject& lock;
};
