#include "app/shell/LHandedOverRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/shell/LSingleInstance.h"
#include "base/threads/LThread.h"

extern char** environ;

namespace {

bool SendNumber(int socketFd, int32_t value) {
  return SendAllBytes(socketFd, &value, sizeof value);
}

// The exit status a shell reports for a process that ended so.
int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : 1;
}

// The run's environment: this copy's, told that the hand-over was tried (the run neither hands
// its line back nor takes the pipe over).
std::vector<std::string> RunEnvironment() {
  std::vector<std::string> env;
  const std::string prefix = std::string(kHandOverOutcomeVariable) + "=";
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  }
  env.push_back(prefix + "failed");
  env.push_back(std::string(kHandedOverRunParentVariable) + "=" + std::to_string(getpid()));
  return env;
}

pid_t StartRun(const std::string& program, const std::vector<std::string>& args,
               const std::vector<int>& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int target = 0; target < 3; ++target) {
    if (size_t(target) < streams.size() && streams[target] >= 0)
      posix_spawn_file_actions_adddup2(&actions, streams[target], target);
    else
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target ? O_WRONLY : O_RDONLY,
                                       0);
  }
  // The run is a launch of its own: this copy's signal mask and ignored signals are not its.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
    sigaddset(&defaults, signalNumber);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> runArgs = args;
  runArgs[0] = program;
  std::vector<char*> argv;
  for (std::string& a : runArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = RunEnvironment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

void RunHandedOverCommandLine(LThread* thread, int socketFd, const std::string& program,
                              const std::vector<std::string>& args,
                              const std::vector<int>& streams) {
  const pid_t pid = program.empty() || args.empty() ? -1 : StartRun(program, args, streams);
  // A launch that sent no streams does not wait for the run: its going says nothing.
  const bool launchWaits = !streams.empty();
  for (int fd : streams) {
    if (fd >= 0) close(fd);
  }
  if (pid < 0) {
    std::fprintf(stderr, "quorvanta: a command line from another launch could not be run: %s\n",
                 program.empty() ? "no program to run it" : std::strerror(errno));
    return;  // the launch sees the connection close without an answer
  }
  SendNumber(socketFd, int32_t(pid));
  bool stopped = false;
  for (;;) {
    int waitStatus = 0;
    const pid_t ended = waitpid(pid, &waitStatus, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) {
      SendNumber(socketFd, ended == pid ? int32_t(StatusOf(waitStatus)) : 1);
      return;
    }
    if (stopped) {
      poll(nullptr, 0, 50);
      continue;
    }
    // The launch shut its sending side after the record: only its going away hangs up.
    pollfd fds[2] = {{thread->stopSignal.ReadFd(), POLLIN, 0}, {socketFd, 0, 0}};
    poll(fds, launchWaits ? 2 : 1, 100);
    // The launch went, or this copy quits: the run stops as SIGTERM stops it (no partial file).
    if ((fds[1].revents & (POLLHUP | POLLERR)) || thread->IsCancelled()) {
      kill(pid, SIGTERM);
      stopped = true;
    }
  }
}
