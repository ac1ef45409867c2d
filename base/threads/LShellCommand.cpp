/*
 * Child processes are started through one path: SpawnProcess turns a request into an ordered list
 * of file actions, spawns, and then keeps only the caller's pipe ends. The SpawnShellCommand
 * variants fill in such a request from their descriptor slots. RunShellCommandWithTimeout adds a
 * detached runner thread that reaps the child, and the two sides share a reference-counted job, so
 * the caller can give up waiting while the runner carries on. Whoever calls SpawnProcess directly
 * has to reap the child with WaitForProcess and close the pipe ends it received.
 */
#include "base/threads/LShellCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "base/threads/LSignalObject.h"

extern char** environ;

namespace {

// Resetting the descriptor to -1 makes a second call harmless and leaves a request slot reading as
// "none".
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One standard stream of the child: the file action that connects it, and for a pipe the
// caller's end. Returns false when the pipe cannot be made.
bool PrepareStream(posix_spawn_file_actions_t* actions, LSpawnStream mode, int childFd,
                   bool childReads, int* callerEnd, int* childEnd, const char* path = nullptr) {
  switch (mode) {
    case LSpawnStream::kFile:
      if (childFd != 1 || !path || !path[0]) return false;
      posix_spawn_file_actions_addopen(actions, childFd, path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      return true;
    case LSpawnStream::kOutput:
      if (childFd != 2) return false;
      // Copies whatever descriptor 1 is at that moment, so the action for standard output must
      // already be in the list; SpawnProcess prepares errors last for this reason.
      posix_spawn_file_actions_adddup2(actions, 1, 2);
      return true;
    case LSpawnStream::kInherit:
      return true;
    case LSpawnStream::kNull:
      posix_spawn_file_actions_addopen(actions, childFd, "/dev/null",
                                       childReads ? O_RDONLY : O_WRONLY, 0);
      return true;
    case LSpawnStream::kPipe: {
      int ends[2];
      // Close-on-exec is set as the pipe is created, so a child spawned by another thread at the
      // same moment cannot inherit an end and hold the pipe open.
      if (pipe2(ends, O_CLOEXEC) != 0) return false;
      *childEnd = childReads ? ends[0] : ends[1];
      *callerEnd = childReads ? ends[1] : ends[0];
      // dup2 clears close-on-exec on the copy; the originals close at exec.
      posix_spawn_file_actions_adddup2(actions, *childEnd, childFd);
      return true;
    }
  }
  return false;
}

}  // namespace

bool SpawnProcess(LSpawnRequest& request) {
  request.pid = -1;
  request.inputFd = request.outputFd = request.errorsFd = -1;
  if (!request.argv || !request.argv[0] || !request.argv[0][0]) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int childIn = -1, childOut = -1, childErr = -1;
  // The chain stops at the first stream that fails; later descriptors are still -1, so the cleanup
  // below closes exactly what was opened.
  bool ok = PrepareStream(&actions, request.input, 0, true, &request.inputFd, &childIn) &&
            PrepareStream(&actions, request.output, 1, false, &request.outputFd, &childOut,
                          request.outputPath) &&
            PrepareStream(&actions, request.errors, 2, false, &request.errorsFd, &childErr);
  if (ok && request.channel >= 0) {
    ok = request.channel != 3;
    // File actions run in order: a pipe end that happens to be number 3 has already been copied to
    // its standard stream before this replaces it.
    if (ok) posix_spawn_file_actions_adddup2(&actions, request.channel, 3);
  }
  // Added after the streams, so a relative outputPath is resolved against the program's current
  // folder, not against workingFolder.
  if (ok && request.workingFolder && request.workingFolder[0])
    posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Whatever the program ignores or blocks (SIGPIPE, signals masked on worker threads) must not
  // leak into the child.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  if (ok) {
    pid_t pid = -1;
    char* const* args = const_cast<char* const*>(request.argv);
    int rc = std::strchr(request.argv[0], '/')
                 ? posix_spawn(&pid, request.argv[0], &actions, &attributes, args, environ)
                 : posix_spawnp(&pid, request.argv[0], &actions, &attributes, args, environ);
    ok = rc == 0;
    if (ok) request.pid = pid;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies by now. If the caller kept the write end of an output pipe, its
  // reads would never reach end of file.
  CloseIfOpen(childIn);
  CloseIfOpen(childOut);
  CloseIfOpen(childErr);
  if (!ok) {
    CloseIfOpen(request.inputFd);
    CloseIfOpen(request.outputFd);
    CloseIfOpen(request.errorsFd);
  }
  return ok;
}

bool WaitForProcess(int pid, int* exitCode) {
  if (exitCode) *exitCode = -1;
  if (pid <= 0) return false;
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc != pid) return false;
  // A child that exits with 3 yields 3; one killed by a signal leaves the -1 set above, yet the
  // call still returns true because it was reaped.
  if (exitCode && WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
  return true;
}

bool SpawnShellCommand(int* pid, int* outputFd, int* inputFd, const char* const* argv) {
  *pid = -1;
  LSpawnRequest request;
  request.argv = argv;
  request.input = *inputFd < 0 ? LSpawnStream::kPipe : LSpawnStream::kNull;
  request.output = *outputFd < 0 ? LSpawnStream::kPipe : LSpawnStream::kNull;
  // On failure both slots keep their values, so a negative one still asks for a pipe if the caller
  // tries again.
  if (!SpawnProcess(request)) return false;
  *pid = request.pid;
  if (*inputFd < 0) *inputFd = request.inputFd;
  if (*outputFd < 0) *outputFd = request.outputFd;
  return true;
}

bool SpawnShellCommandReadOutput(LShellCommandOutput* record, const char* const* argv) {
  // Any non-negative value would do: it only marks the input as not wanted and is never used as a
  // descriptor.
  int noInput = 0;
  record->outputFd = -1;
  return SpawnShellCommand(&record->pid, &record->outputFd, &noInput, argv);
}

bool SpawnShellCommandWithPipes(LShellCommandPipes* record, const char* const* argv) {
  record->outputFd = -1;
  record->inputFd = -1;
  return SpawnShellCommand(&record->pid, &record->outputFd, &record->inputFd, argv);
}

int OpenProcessFd(int pid) {
#ifdef SYS_pidfd_open
  int fd = pid > 0 ? int(syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  (void)pid;
  return -1;
#endif
}

bool HasProcessEnded(int pid, int processFd) {
  if (processFd >= 0) {
    pollfd fd = {processFd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
  }
  // With WNOHANG, waitid also returns 0 when the child is still running, and si_pid then stays 0;
  // the comparison tells the cases apart. WNOWAIT leaves the child to be reaped later.
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
  // Not our child: it has ended once it no longer exists.
  return kill(pid, 0) != 0 && errno == ESRCH;
}

namespace {

// Shared by the caller and the runner thread that reaps the command; the last to let go frees it.
struct LShellCommandJob {
  LSignalObject doneSignal;
  // Uses the result codes of RunShellCommandWithTimeout: it stays at 2 (failed) unless the runner
  // reaps the child.
  std::atomic<int> status{2};
  std::atomic<int> exitCode{-1};
  std::atomic<int> references{2};
  int pid = -1;

  void Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

void* ReapCommand(void* data) {
  auto* job = static_cast<LShellCommandJob*>(data);
  int exitCode = -1;
  // Both results are stored before the signal is set, since the waiter reads them as soon as it
  // wakes. The runner's reference is dropped last because doneSignal lives inside the job.
  if (WaitForProcess(job->pid, &exitCode)) {
    job->exitCode = exitCode;
    job->status = 0;
  }
  job->doneSignal.Set();
  job->Release();
  return nullptr;
}

}  // namespace

int RunShellCommandWithTimeout(LProgressHandler* handler, const char* const* argv, uint32_t waitMs,
                               int* exitCode) {
  if (exitCode) *exitCode = -1;
  LSpawnRequest request;
  request.argv = argv;
  if (!SpawnProcess(request)) return 2;

  auto* job = new LShellCommandJob;
  job->pid = request.pid;
  pthread_t runner;
  if (pthread_create(&runner, nullptr, ReapCommand, job) != 0) {
    // Nobody would reap it: end it here rather than leave it behind.
    kill(request.pid, SIGKILL);
    WaitForProcess(request.pid, nullptr);
    // Deleted directly: no runner exists to drop the second reference, so Release alone would
    // leave the job behind.
    delete job;
    return 2;
  }
  pthread_detach(runner);

  int result = 0;
  if (waitMs != 0) {
    LDefaultProgressHandler idle;
    LProgressHandler* waiter = handler ? handler : &idle;
    result = waiter->WaitForSignal(job->doneSignal, waitMs);
    // After a cancelled or timed-out wait the job's results are not read, and *exitCode keeps its
    // -1.
    if (result == 0) {
      result = job->status;
      if (exitCode) *exitCode = job->exitCode;
    }
  }
  job->Release();
  return result;
}
