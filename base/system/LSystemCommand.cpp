/*
 * Starts child programs from argument vectors, gathers their output and finds executables on PATH.
 * The capturing call loops over two independent events, the end of the output pipe and the end of
 * the child, and finishes when both have happened or when a timeout, a cancellation or an error
 * breaks the loop. All of these ways out share one clean-up that kills the child if needed, closes
 * the descriptors and reaps it.
 */
#include "base/system/LSystemCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"

namespace {

// The monotonic clock is unaffected by changes to the system time, so a clock adjustment cannot
// shorten or stretch a timeout.
uint64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

enum class ReadResult { kData, kEnd, kLater, kNoMemory };

ReadResult ReadChunk(int fd, LStringLongTemplate<char>* output) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0)
    return output->AppendChars(buffer, uint64_t(n)) ? ReadResult::kData : ReadResult::kNoMemory;
  // Nothing to read yet is kept apart from the end of the stream: the caller polls again on kLater
  // but stops reading on kEnd, which also covers other read errors.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::kLater;
  return ReadResult::kEnd;
}

}  // namespace

int RunCommandCaptureOutput(LStringLongTemplate<char>* output, const char* const* argv,
                            uint32_t timeoutMs, LProgressHandler* handler, int* exitCode) {
  if (exitCode) *exitCode = -1;
  output->Clear();
  LSpawnRequest request;
  request.argv = argv;
  request.output = LSpawnStream::kPipe;
  if (!SpawnProcess(request)) return 2;
  int outFd = request.outputFd;
  // Without O_NONBLOCK the draining loop below would block on an empty pipe that a descendant
  // still holds open.
  fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK);
  int processFd = OpenProcessFd(request.pid);

  const uint64_t start = MonotonicMs();
  bool outputOpen = true, ended = false;
  int result = 0;
  while (outputOpen || !ended) {
    uint64_t elapsed = MonotonicMs() - start;
    if (timeoutMs != kWaitInfinite && elapsed >= timeoutMs) {
      result = 2;
      break;
    }
    if (handler && handler->IsCancelled()) {
      result = 1;
      break;
    }
    // Short slices keep cancellation prompt; without a process descriptor they also bound how
    // late the end of a child that left a descendant holding the pipe is noticed.
    uint64_t slice = processFd >= 0 ? 200 : 20;
    // The last slice is cut to the time left: with a timeout of 1000 and 950 ms elapsed, poll
    // waits at most 50 ms. The subtraction cannot wrap, because the check above has already left
    // the loop once elapsed reaches the timeout.
    if (timeoutMs != kWaitInfinite && timeoutMs - elapsed < slice) slice = timeoutMs - elapsed;
    // poll skips a negative descriptor and reports no events for it, so a finished side, or a
    // missing process descriptor, simply drops out of the wait.
    pollfd fds[2] = {{outputOpen ? outFd : -1, POLLIN, 0}, {ended ? -1 : processFd, POLLIN, 0}};
    if (poll(fds, 2, int(slice)) < 0 && errno != EINTR) {
      result = 2;
      break;
    }
    // Any event counts, not only POLLIN: a closed write end may show up as POLLHUP alone, and the
    // read then returns the end of the stream.
    if (outputOpen && fds[0].revents) {
      ReadResult r = ReadChunk(outFd, output);
      if (r == ReadResult::kNoMemory) {
        result = 2;
        break;
      }
      if (r == ReadResult::kEnd) outputOpen = false;
    }
    if (!ended && (fds[1].revents || processFd < 0))
      ended = HasProcessEnded(request.pid, processFd);
    if (ended && outputOpen) {
      // The child is gone: take what it left in the pipe, then stop reading.
      ReadResult r;
      // The end was seen before this loop runs, so the child can add nothing more; kLater here
      // means the pipe is empty though another process still holds it.
      while ((r = ReadChunk(outFd, output)) == ReadResult::kData) {
      }
      if (r == ReadResult::kNoMemory) {
        result = 2;
        break;
      }
      outputOpen = false;
    }
  }
  if (result != 0 && !ended) kill(request.pid, SIGKILL);
  close(outFd);
  if (processFd >= 0) close(processFd);
  int code = -1;
  // By now the child has either ended or been sent SIGKILL, so this wait does not depend on its
  // cooperation.
  WaitForProcess(request.pid, &code);
  if (result == 0 && exitCode) *exitCode = code;
  return result;
}

std::string FindExecutable(const char* name) {
  if (!name || !name[0]) return std::string();
  if (name[0] == '/') return name;
  auto isProgram = [](const char* path) {
    struct stat info;
    // The regular-file test matters because folders usually carry execute permission too and would
    // pass access alone.
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
  };
  if (std::strchr(name, '/')) return isProgram(name) ? std::string(name) : std::string();
  const char* path = std::getenv("PATH");
  if (!path || !path[0]) path = "/usr/local/bin:/usr/bin:/bin";
  // With PATH "/a::/b" and the name "x" this tries "/a/x", "./x" and "/b/x" in that order and
  // returns the first that is a program.
  while (*path) {
    const char* end = std::strchr(path, ':');
    uint64_t length = end ? uint64_t(end - path) : std::strlen(path);
    // An empty entry means the current folder.
    const std::string candidate =
        (length ? std::string(path, length) : std::string(".")) + "/" + name;
    if (isProgram(candidate.c_str())) return candidate;
    path += length;
    if (*path == ':') ++path;
  }
  return std::string();
}

bool RunSystemCommand(const char* const* argv, const char* workingFolder) {
  LSpawnRequest request;
  request.argv = argv;
  request.workingFolder = workingFolder;
  int code = -1;
  return SpawnProcess(request) && WaitForProcess(request.pid, &code) && code == 0;
}
