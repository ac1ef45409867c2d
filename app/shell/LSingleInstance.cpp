#include "app/shell/LSingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "app/shell/LCommandLineRecord.h"
#include "app/shell/LHandedOverRun.h"
#include "app/shell/QVCommandLine.h"
#include "platform/LRunLoop.h"

namespace {

LReceivedCommandLineHandler gHandler = nullptr;

void LogDroppedRecord(const std::string& reason) {
  std::fprintf(stderr, "quorvanta: a command line from another launch was dropped: %s\n",
               reason.c_str());
}

// Keeps the descriptors a message carried (a launch's standard streams), closing any beyond three.
void TakeDescriptors(msghdr* message, std::vector<int>* streams) {
  for (cmsghdr* c = CMSG_FIRSTHDR(message); c; c = CMSG_NXTHDR(message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (streams->size() < 3)
        streams->push_back(fd);
      else
        close(fd);
    }
  }
}

void CloseDescriptors(std::vector<int>* streams) {
  for (int fd : *streams) close(fd);
  streams->clear();
}

// Reads one message, up to one byte more than a message may be, until the peer closes, the
// thread is stopped or the time runs out, and the descriptors sent with it. The buffer grows as
// bytes come, never by what a peer claims. 0 done, 1 cancelled, 2 failed.
int ReceiveRecord(LThread* thread, int fd, std::vector<char>* bytes, std::vector<int>* streams,
                  int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  constexpr size_t kMost = kCommandLineMessageMaxSize + 1;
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
    iovec part = {bytes->data() + got, bytes->size() - got};
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (n > 0) TakeDescriptors(&message, streams);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) break;  // the peer closed (or failed): what came is all there is
    got += size_t(n);
    if (got == kMost) break;  // longer than any message: no need to read on
    if (got == bytes->size()) bytes->resize(std::min(kMost, bytes->size() * 2));
  }
  bytes->resize(got);
  return 0;
}

class LMainWindowPipeListenerThread final : public LDetachedThread {
 public:
  LMainWindowPipeListenerThread(int fd, int timeoutMs, std::string scriptedRunProgram)
      : LDetachedThread("LMainWindowPipeListenerThread"),
        timeoutMs(timeoutMs),
        scriptedRunProgram(std::move(scriptedRunProgram)) {
    socketFd = fd;
  }
  ~LMainWindowPipeListenerThread() override { StopAndWait(); }

  void Run() override {
    std::vector<char> bytes;
    std::vector<int> streams;
    const int received = ReceiveRecord(this, socketFd, &bytes, &streams, timeoutMs);
    // Nothing sent: another start checking that this instance answers, not a lost launch.
    if (received != 0 || bytes.empty()) {
      CloseDescriptors(&streams);
      return;
    }
    auto args = std::make_shared<std::vector<std::string>>();
    std::string reason;
    if (!ReadCommandLineMessage(bytes.data(), bytes.size(), args.get(), &reason)) {
      CloseDescriptors(&streams);
      LogDroppedRecord(reason + " (" + std::to_string(bytes.size()) + " bytes)");
      return;
    }
    // A line that ends its run by itself is no work for the window: it runs apart, as it would
    // with no copy running. One that cannot be used goes to the window, which says why.
    if (CommandLineQuitsByItself(*args) && CheckConversionCommandLine(*args).empty()) {
      RunHandedOverCommandLine(this, socketFd, scriptedRunProgram, *args, streams);
      return;
    }
    CloseDescriptors(&streams);
    LRunLoop::Post([args] {
      if (gHandler) gHandler(*args);
    });
  }

  int timeoutMs;
  std::string scriptedRunProgram;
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
    thread = new LMainWindowPipeListenerThread(*socketFd, receiveTimeoutMs, scriptedRunProgram);
    *socketFd = -1;
    connections.threads.AddHead(thread);
  }
  thread->StartDetached(&connections, kDefaultThreadPriority);
}
