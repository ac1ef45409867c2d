// Waits, through a progress handler, until another program has ended: the component installer
// pauses this way while a program it started runs.
#pragma once

#include <pthread.h>

#include "base/threads/LSignalObject.h"

class LProgressHandler;

class LWaitApplicationToQuit {
 public:
  // Starts watching the process; when it is not running, reports "%s is not running." with the
  // name through the handler.
  LWaitApplicationToQuit(LProgressHandler* handler, const char* name, int processId);
  ~LWaitApplicationToQuit();
  LWaitApplicationToQuit(const LWaitApplicationToQuit&) = delete;
  LWaitApplicationToQuit& operator=(const LWaitApplicationToQuit&) = delete;

  // 0 the program ended, 1 the wait was cancelled, 2 it was not running at the start.
  int Wait();

  LProgressHandler* handler;
  int process;
  LSignalObject quitSignal;  // set when the process ends
  bool notRunning = false;
  char name[260];

 private:
  LSignalObject stopWatching;
  pthread_t watcher = 0;
  bool watching = false;
  int processFd = -1;  // readable once the process has ended; -1 where the kernel has none
  static void* Watch(void* self);
};
