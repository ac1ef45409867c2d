#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/shell/LCommandLineRecord.h"
#include "app/shell/LHandedOverRun.h"
#include "app/shell/LSingleInstance.h"
#include "app/shell/QVCommandLine.h"

// The second launch's side of the hand-over, kept apart from the listener so that the small
// launcher can send a command line without loading the program's libraries.
bool SendAllBytes(int socketFd, const void* bytes, size_t size) {
  const char* p = static_cast<const char*>(bytes);
  int budget = 5000;
  while (size > 0) {
    ssize_t n = send(socketFd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    pollfd fd = {socketFd, POLLOUT, 0};
    int ready = poll(&fd, 1, 200);
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0) {
      if (budget < 3) return false;
      budget -= 2;
    }
  }
  return true;
}

bool PrepareHandOverArguments(std::vector<std::string>* args, std::string* problem) {
  // The running copy has a folder of its own: relative paths are made absolute here.
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder) || !MakeCommandLinePathsAbsolute(args, folder)) {
    *problem = std::string("the current folder is unknown (") + std::strerror(errno) +
               "), so no path can be handed over";
    return false;
  }
  return true;
}

namespace {

volatile sig_atomic_t gRunPid = 0;
volatile sig_atomic_t gPendingSignal = 0;

void ForwardEndingSignal(int signalNumber) {
  if (gRunPid > 0)
    kill(pid_t(gRunPid), signalNumber);
  else
    gPendingSignal = signalNumber;
}

// Sends the record with this process's standard input, output and error beside it (/dev/null
// for one that is closed), so that the run the running copy starts writes where this launch does.
bool SendRecordWithStandardStreams(int socketFd, const void* bytes, size_t size) {
  int streams[3];
  for (int i = 0; i < 3; ++i) {
    streams[i] =
        fcntl(i, F_GETFD) >= 0 ? i : open("/dev/null", (i ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  }
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof streams)] = {};
  iovec part = {const_cast<void*>(bytes), size};
  msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof streams);
  std::memcpy(CMSG_DATA(c), streams, sizeof streams);
  ssize_t n = -1;
  for (int tries = 0; tries < 250; ++tries) {
    n = sendmsg(socketFd, &message, MSG_NOSIGNAL);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    pollfd fd = {socketFd, POLLOUT, 0};
    poll(&fd, 1, 200);
  }
  for (int i = 0; i < 3; ++i) {
    if (streams[i] != i && streams[i] >= 0) close(streams[i]);
  }
  if (n <= 0) return false;
  return SendAllBytes(socketFd, static_cast<const char*>(bytes) + n, size - size_t(n));
}

// One host-order 32-bit number of the answer, waiting as long as it takes; false when the
// connection closed first.
bool ReadAnswer(int socketFd, int32_t* value) {
  unsigned char bytes[sizeof(int32_t)];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = recv(socketFd, bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += size_t(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    pollfd fd = {socketFd, POLLIN, 0};
    poll(&fd, 1, -1);
  }
  std::memcpy(value, bytes, sizeof bytes);
  return true;
}

}  // namespace

int WaitForHandedOverRun(int socketFd) {
  // The running copy reads until this side stops sending.
  shutdown(socketFd, SHUT_WR);
  struct sigaction forward = {};
  forward.sa_handler = ForwardEndingSignal;
  sigemptyset(&forward.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction was = {};
    sigaction(signalNumber, nullptr, &was);
    // As a run without a window answers them: SIGHUP ignored (under nohup) is not passed on;
    // SIGINT and SIGQUIT, which a shell ignores in the jobs it starts with "&", are.
    if (signalNumber != SIGHUP || was.sa_handler != SIG_IGN)
      sigaction(signalNumber, &forward, nullptr);
  }
  int32_t pid = 0, status = 0;
  if (!ReadAnswer(socketFd, &pid) || pid <= 0) {
    std::fprintf(stderr, "quorvanta: the running copy did not run the command line\n");
    return 1;
  }
  gRunPid = pid;
  if (gPendingSignal) kill(pid_t(pid), gPendingSignal);
  if (!ReadAnswer(socketFd, &status)) {
    std::fprintf(stderr, "quorvanta: the running copy ended before the run did\n");
    return 1;
  }
  return status;
}

LHandOverResult SendCommandLineToRunningInstance(const std::vector<std::string>& args,
                                                 const char* name, int* runStatus) {
  int fd = -1;
  ConnectToPipe(&fd, name);
  if (fd < 0) return LHandOverResult::kNoInstance;
  std::vector<std::string> prepared = args;
  std::string problem;
  if (!PrepareHandOverArguments(&prepared, &problem)) {
    close(fd);
    std::fprintf(stderr, "quorvanta: %s to the running copy; nothing was handed over\n", problem.c_str());
    return LHandOverResult::kFailed;
  }
  std::vector<char> message;
  if (!EncodeCommandLineMessage(prepared, &message, &problem)) {
    close(fd);
    std::fprintf(stderr, "quorvanta: %s to the running copy; nothing was handed over\n",
                 problem.c_str());
    return LHandOverResult::kFailed;
  }
  const bool waits = runStatus && CommandLineQuitsByItself(args);
  const bool sent = waits ? SendRecordWithStandardStreams(fd, message.data(), message.size())
                          : SendAllBytes(fd, message.data(), message.size());
  if (!sent) {
    close(fd);
    std::fprintf(stderr, "quorvanta: the running copy did not take the command line (%s)\n",
                 errno ? std::strerror(errno) : "time-out");
    return LHandOverResult::kFailed;
  }
  if (runStatus) *runStatus = waits ? WaitForHandedOverRun(fd) : 0;
  close(fd);
  return LHandOverResult::kDelivered;
}
