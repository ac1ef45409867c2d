/*
 * Waits for another process to end, letting a handler cancel the wait. The constructor checks that
 * the process runs and starts a watcher thread, which raises quitSignal at the end; Wait blocks on
 * that signal, or polls itself when no thread could be started.
 */
#include "base/system/LWaitApplicationToQuit.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"

LWaitApplicationToQuit::LWaitApplicationToQuit(LProgressHandler* handler, const char* name,
                                               int processId)
    : handler(handler), process(processId) {
  CopyStringBounded(this->name, sizeof this->name, name ? name : "");
  processFd = OpenProcessFd(processId);
  if (processId <= 0 || HasProcessEnded(processId, processFd)) {
    notRunning = true;
    if (handler) handler->ShowMessageFormatted("%s is not running.", this->name);
    return;
  }
  // The thread starts last, once the process id and descriptor it reads are set.
  watching = pthread_create(&watcher, nullptr, Watch, this) == 0;
}

LWaitApplicationToQuit::~LWaitApplicationToQuit() {
  if (watching) {
    stopWatching.Set();
    // The join must come before the close below, since the watcher may still be polling processFd.
    pthread_join(watcher, nullptr);
  }
  if (processFd >= 0) close(processFd);
}

void* LWaitApplicationToQuit::Watch(void* data) {
  auto* self = static_cast<LWaitApplicationToQuit*>(data);
  for (;;) {
    // With a process descriptor the wait is for the end itself; without, a look every 100 ms.
    pollfd fds[2] = {{self->stopWatching.ReadFd(), POLLIN, 0}, {self->processFd, POLLIN, 0}};
    // Without a descriptor, poll ignores the entry of -1 and the 100 ms limit paces the checks;
    // stopWatching wakes it either way.
    int n = poll(fds, 2, self->processFd >= 0 ? -1 : 100);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if (HasProcessEnded(self->process, self->processFd)) {
      self->quitSignal.Set();
      break;
    }
  }
  return nullptr;
}

int LWaitApplicationToQuit::Wait() {
  if (notRunning) return 2;
  LDefaultProgressHandler idle;
  LProgressHandler* waiter = handler ? handler : &idle;
  if (watching) return waiter->WaitForSignalInfinite(quitSignal);
  // No watcher thread could be started: look for the end between short sleeps.
  while (!HasProcessEnded(process, processFd)) {
    if (waiter->Sleep(100) == 1 || waiter->IsCancelled()) return 1;
  }
  return 0;
}
