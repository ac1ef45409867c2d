#include "app/shell/LSingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/shell/LCommandLineRecord.h"
#include "platform/LRunLoop.h"

namespace {

LReceivedCommandLineHandler gHandler = nullptr;

void LogDroppedRecord(const std::string& reason) {
  std::fprintf(stderr, "quorvanta: a command line from another launch was dropped: %s\n",
               reason.c_str());
}

// Reads one record and whatever follows it up to one byte more than a record, until the peer
// closes, the thread is stopped or the time runs out. 0 done, 1 cancelled, 2 failed.
int ReceiveRecord(LThread* thread, int fd, std::vector<char>* bytes, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bytes->resize(kCommandLineRecordSize + 1);
  size_t got = 0;
  for (;;) {
    if (thread->IsCancelled()) return 1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {thread->stopSignal.ReadFd(), POLLIN, 0}};
    int ready = poll(fds, 2, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (fds[1].revents) return 1;
    if (!fds[0].revents) continue;
    ssize_t n = recv(fd, bytes->data() + got, bytes->size() - got, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) break;  // the peer closed (or failed): what came is all there is
    got += size_t(n);
    if (got == bytes->size()) break;  // more than one record: no need to read on
  }
  bytes->resize(got);
  return 0;
}

class LMainWindowPipeListenerThread final : public LDetachedThread {
 public:
  LMainWindowPipeListenerThread(int fd, int timeoutMs)
      : LDetachedThread("LMainWindowPipeListenerThread"), timeoutMs(timeoutMs) {
    socketFd = fd;
  }
  ~LMainWindowPipeListenerThread() override { StopAndWait(); }

  void Run() override {
    std::vector<char> bytes;
    if (ReceiveRecord(this, socketFd, &bytes, timeoutMs) != 0) return;
    // Nothing sent: another start checking that this instance answers, not a lost launch.
    if (bytes.empty()) return;
    auto args = std::make_shared<std::vector<std::string>>();
    std::string reason;
    if (!ReadCommandLineRecord(bytes.data(), bytes.size(), args.get(), &reason)) {
      LogDroppedRecord(reason + " (" + std::to_string(bytes.size()) + " bytes)");
      return;
    }
    LRunLoop::Post([args] {
      if (gHandler) gHandler(*args);
    });
  }

  int timeoutMs;
};

}  // namespace

void SetReceivedCommandLineHandler(LReceivedCommandLineHandler handler) { gHandler = handler; }

LMainWindowPipeListener::~LMainWindowPipeListener() { Shutdown(); }

bool LMainWindowPipeListener::StartListening(const char* name) {
  StopAndWait();
  path = GetPipePath(name);
  if (path.empty()) return false;
  Start(kDefaultThreadPriority);
  return true;
}

void LMainWindowPipeListener::Shutdown() {
  StopAllThreads(&connections);
  StopAndWait();
  StopAndDeleteAllThreads(&connections);
}

uint64_t LMainWindowPipeListener::OpenConnections() {
  LAutoLock guard(connections.lock);
  return connections.threads.Count();
}

void LMainWindowPipeListener::OnConnection(int* socketFd) {
  LMainWindowPipeListenerThread* thread = nullptr;
  {
    LAutoLock guard(connections.lock);
    // Peers that connect and send nothing would otherwise hold a thread each until they time out.
    if (connections.threads.Count() >= uint64_t(maxConnections)) {
      LogDroppedRecord("too many launches at once");
      return;  // the listener closes the connection
    }
    thread = new LMainWindowPipeListenerThread(*socketFd, receiveTimeoutMs);
    *socketFd = -1;
    connections.threads.AddHead(thread);
  }
  thread->StartDetached(&connections, kDefaultThreadPriority);
}
