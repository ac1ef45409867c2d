// The single-instance pipe: the running instance listens on a local stream socket; a second
// launch connects, hands over its command line and quits. The sockets live in a folder that only
// the user can enter, and both sides check that the peer runs as the same user.
#pragma once

#include <atomic>
#include <string>

#include "base/threads/LThread.h"

// The private folder of the sockets: "$XDG_RUNTIME_DIR/quorvanta", or "run" in the
// program's caches folder when there is no usable runtime folder. It is created 0700 and used
// only when it is a real folder of the user's that nobody else may enter; empty otherwise.
std::string GetPipeFolder();
// The folder joined with ".spipe." and the name; empty for an empty name, a name holding "/", or
// when there is no safe folder. A socket address holds at most 107 bytes: a longer path is
// refused when listening or connecting, never cut.
std::string GetPipePath(const char* name);
// Connects to the pipe of the name. *socketFd gets a non-blocking, close-on-exec socket, or -1
// when nobody listens (no socket file, a refused connection, a listener of another user), or
// the negative result of socket() when no socket could be made.
void ConnectToPipe(int* socketFd, const char* name);

class LPipeListener : public LThread {
 public:
  LPipeListener();
  // Stops the thread and waits for it.
  ~LPipeListener() override;

  // Listens at path until a stop is requested; the socket file exists while it listens and is
  // removed when it ends. A socket at path that a live listener answers on is left to it: Run
  // then ends at once with pathInUse set.
  void Run() override;
  // On the listener's thread, for each accepted connection of the same user: an implementation
  // that keeps the socket stores -1 through the pointer; otherwise it is closed on return.
  virtual void OnConnection(int* socketFd) = 0;

  std::string path;  // set by the owner before Start
  std::atomic<bool> pathInUse{false};
};
