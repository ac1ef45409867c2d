#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/shell/LCommandLineRecord.h"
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
  if (args->size() > size_t(kCommandLineSlots)) {
    *problem = "more than " + std::to_string(kCommandLineSlots - 1) + " arguments cannot be handed over";
    return false;
  }
  for (size_t i = 1; i < args->size(); ++i) {
    if ((*args)[i].size() >= size_t(kCommandLineSlotSize)) {
      *problem = (*args)[i] + ": longer than " + std::to_string(kCommandLineSlotSize - 1) +
                 " bytes, so it cannot be handed over";
      return false;
    }
  }
  return true;
}

LHandOverResult SendCommandLineToRunningInstance(const std::vector<std::string>& args,
                                                 const char* name) {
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
  auto record = std::make_unique<LCommandLineRecord>();
  FillCommandLineRecord(record.get(), prepared);
  const bool sent = SendAllBytes(fd, record.get(), kCommandLineRecordSize);
  close(fd);
  if (!sent) {
    std::fprintf(stderr, "quorvanta: the running copy did not take the command line (%s)\n",
                 errno ? std::strerror(errno) : "time-out");
    return LHandOverResult::kFailed;
  }
  return LHandOverResult::kDelivered;
}

