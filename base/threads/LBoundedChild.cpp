#include "base/threads/LBoundedChild.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LSanitizerShadow.h"
#include "base/threads/LShellCommand.h"

namespace {

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Sanitizers map their shadow memory at start: an address-space limit would fail the child's
// first allocation, so there the processor time alone bounds it.
#if !defined(QV_SHADOW_MAPPED)
// The address space this process maps now, in bytes; 0 when unknown.
uint64_t MappedBytes() {
  FILE* statm = fopen("/proc/self/statm", "re");
  if (!statm) return 0;
  unsigned long long pages = 0;
  const bool read = fscanf(statm, "%llu", &pages) == 1;
  fclose(statm);
  return read ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

// A small file of /proc, whole (empty when it cannot be read).
std::string ReadProcText(const std::string& path) {
  char text[4096];
  return ReadProcFile(path.c_str(), text, sizeof text) ? std::string(text) : std::string();
}

// What the processes of pid's tree are doing: the processor time they have used (in clock
// ticks), and whether any of their threads runs, waits for the disk or is anything but asleep.
// Unreadable (another user's /proc, a process gone meanwhile) counts as running.
struct TreeActivity {
  uint64_t ticks = 0;
  bool running = false;
};

void AddActivity(pid_t pid, int depth, TreeActivity& activity) {
  const std::string root = "/proc/" + std::to_string(pid);
  // The threads' states, as the process's own line gives only its first thread's.
  DIR* tasks = opendir((root + "/task").c_str());
  if (!tasks) {
    activity.running = true;
    return;
  }
  std::string children;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string task = root + "/task/" + entry->d_name;
    const std::string stat = ReadProcText(task + "/stat");
    // The state follows the program's name, which may hold blanks and ")".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
      activity.running = true;
      continue;
    }
    const char state = stat[close + 2];
    if (state != 'S' && state != 'Z') activity.running = true;
    children += ReadProcText(task + "/children");
  }
  closedir(tasks);
  // The group's processor time, its ended threads' included: fields 14 and 15 of its line.
  const std::string stat = ReadProcText(root + "/stat");
  const size_t close = stat.rfind(')');
  unsigned long long user = 0, system = 0;
  if (close == std::string::npos ||
      sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
             &user, &system) != 2) {
    activity.running = true;
  }
  activity.ticks += user + system;
  if (depth >= 8) return;
  for (const char* p = children.c_str(); *p;) {
    char* end = nullptr;
    const long child = strtol(p, &end, 10);
    if (end == p) break;
    if (child > 0) AddActivity(pid_t(child), depth + 1, activity);
    p = end;
  }
}

}  // namespace

bool EnterBoundedChild(pid_t parent, int channel, uint32_t cpuSeconds, uint64_t addressSpace) {
  // Killed with the thread that started it; a parent gone before this line is caught by asking.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return false;
  // The program's handlers would report the child's crash as the program's, or a stop of the
  // process group as a stop of its batch.
  for (int signalNumber :
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGINT, SIGTERM, SIGXCPU, SIGPIPE}) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(signalNumber, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);

  // The channel becomes descriptor 3 and every other one but standard error goes: a pipe,
  // socket or locked file of the parent held open here would keep its other end waiting.
  if (channel != 3) {
    if (dup2(channel, 3) < 0) return false;
  } else {
    fcntl(3, F_SETFD, 0);
  }
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
  }
  if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
    for (int fd = 4; fd < 65536; ++fd) close(fd);
  }

  if (cpuSeconds > 0) {
    // The soft limit's SIGXCPU ends it; the hard one a second later, should that be caught.
    const rlimit cpu{cpuSeconds, cpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
  }
  if (addressSpace > 0) {
    // Never looser than the limit it inherits: a process allowed to raise a hard limit would
    // otherwise lift a bounded parent's bound for its child.
    rlimit inherited;
    if (getrlimit(RLIMIT_AS, &inherited) == 0 && inherited.rlim_cur != RLIM_INFINITY &&
        inherited.rlim_cur < addressSpace)
      addressSpace = inherited.rlim_cur;
    const rlimit memory{addressSpace, addressSpace};
    setrlimit(RLIMIT_AS, &memory);
  }
  return true;
}

void BoundNextChildWork(uint32_t cpuSeconds) {
  rlimit cpu;
  if (getrlimit(RLIMIT_CPU, &cpu) != 0) return;
  // The hard limit stays as it was: a process cannot raise it again.
  rlim_t soft = cpu.rlim_max == RLIM_INFINITY ? RLIM_INFINITY : cpu.rlim_max > 0 ? cpu.rlim_max - 1 : 0;
  if (cpuSeconds > 0) {
    rusage used;
    if (getrusage(RUSAGE_SELF, &used) != 0) return;
    const uint64_t usedMicros = uint64_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000000 +
                                uint64_t(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
    // Rounded to the nearest second: a first piece gets what a single one would, a later one
    // half a second more or less.
    const rlim_t wanted = static_cast<rlim_t>((usedMicros + 500000) / 1000000 + cpuSeconds);
    if (soft == RLIM_INFINITY || wanted < soft) soft = wanted;
  }
  cpu.rlim_cur = soft;
  setrlimit(RLIMIT_CPU, &cpu);
}

void BoundNextChildMemory(uint64_t memoryBytes) {
#if defined(QV_SHADOW_MAPPED)
  (void)memoryBytes;
#else
  rlimit memory;
  if (getrlimit(RLIMIT_AS, &memory) != 0 || memory.rlim_max == RLIM_INFINITY) return;
  memory.rlim_cur = memory.rlim_max;
  const uint64_t mapped = memoryBytes > 0 ? MappedBytes() : 0;
  if (mapped > 0 && memoryBytes < memory.rlim_max && mapped < memory.rlim_max - memoryBytes)
    memory.rlim_cur = mapped + memoryBytes;
  setrlimit(RLIMIT_AS, &memory);
#endif
}

uint64_t BoundedChildAddressSpace(uint64_t memoryBytes) {
#if defined(QV_SHADOW_MAPPED)
  (void)memoryBytes;
  return 0;
#else
  const uint64_t mapped = memoryBytes > 0 ? MappedBytes() : 0;
  return mapped > 0 ? mapped + memoryBytes : 0;
#endif
}

LBoundedChild::~LBoundedChild() { Finish(true); }

bool LBoundedChild::Start(const LChildLimits& limits, Work work, void* context) {
  Finish(true);
  late = cancelled = stuck = false;
  if (!work) return false;
  // Measured here: the child makes no call that may wait for a lock another thread holds.
  const uint64_t addressSpace = BoundedChildAddressSpace(limits.memoryBytes);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (child == 0) {
    close(ends[0]);
    if (!EnterBoundedChild(parent, ends[1], limits.cpuSeconds, addressSpace)) _exit(127);
    _exit(work(3, context) & 0xFF);
  }
  close(ends[1]);
  pid = child;
  channel = ends[0];
  deadlineMs = NowMs() + limits.waitMs;
  idleMs = limits.idleMs;
  return true;
}

bool LBoundedChild::StartProgram(const LChildLimits& limits, const char* path) {
  Finish(true);
  late = cancelled = stuck = false;
  if (!path || !*path) return false;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const std::string parent = std::to_string(getpid()), cpu = std::to_string(limits.cpuSeconds),
                    memory = std::to_string(limits.memoryBytes);
  const char* argv[] = {path, parent.c_str(), cpu.c_str(), memory.c_str(), nullptr};
  // The child's end becomes its descriptor 3: moved off 3 first, where a copy onto itself would
  // keep close-on-exec.
  int childEnd = ends[1];
  if (childEnd == 3) {
    childEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 4);
    close(ends[1]);
  }
  LSpawnRequest request;
  request.argv = argv;
  request.output = LSpawnStream::kNull;
  request.channel = childEnd;
  const bool spawned = childEnd >= 0 && SpawnProcess(request);
  if (childEnd >= 0) close(childEnd);
  if (!spawned) {
    close(ends[0]);
    return false;
  }
  const pid_t child = request.pid;
  pid = child;
  channel = ends[0];
  deadlineMs = NowMs() + limits.waitMs;
  idleMs = limits.idleMs;
  return true;
}

int LBoundedChild::Read(void* bytes, uint64_t count, LProgressHandler* progress) {
  if (channel < 0) return 2;
  auto* p = static_cast<uint8_t*>(bytes);
  // Idle counts only while this read waits: between reads the child waits for the next job.
  activeMs = NowMs();
  lastTicks = 0;
  while (count > 0) {
    if (progress && progress->IsCancelled()) {
      cancelled = true;
      return 1;
    }
    const int64_t left = deadlineMs - NowMs();
    if (left <= 0) {
      late = true;
      return 3;
    }
    pollfd watched{channel, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(std::min<int64_t>(left, 100)));
    if (ready < 0 && errno != EINTR) return 2;
    if (ready == 0 && CheckStuck()) return 2;
    if (ready <= 0) continue;
    const ssize_t n = read(channel, p, std::min<uint64_t>(count, uint64_t{1} << 20));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 2;  // the child ended, or died, before it sent everything
    p += n;
    count -= static_cast<uint64_t>(n);
  }
  return 0;
}

int LBoundedChild::ReadMemory(void* bytes, uint64_t address, uint64_t count) {
  if (pid <= 0) return 2;
  auto* to = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    const size_t step = count < (uint64_t{1} << 30) ? count : size_t{1} << 30;
    iovec local{to, step};
    iovec remote{reinterpret_cast<void*>(address), step};
    const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 2;
    to += n;
    address += static_cast<uint64_t>(n);
    count -= static_cast<uint64_t>(n);
  }
  return 0;
}

bool LBoundedChild::IsRunning() const {
  if (pid <= 0) return false;
  siginfo_t info = {};
  // WNOWAIT leaves an ended child for Finish to reap and read.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

bool LBoundedChild::CheckStuck() {
  if (idleMs == 0 || pid <= 0) return false;
  TreeActivity activity;
  AddActivity(pid, 0, activity);
  const int64_t now = NowMs();
  if (activity.running || activity.ticks != lastTicks) {
    lastTicks = activity.ticks;
    activeMs = now;
    return false;
  }
  if (now - activeMs < int64_t{idleMs}) return false;
  stuck = true;
  ::kill(pid, SIGKILL);
  return true;
}

void LBoundedChild::RestartWait(uint32_t waitMs) {
  deadlineMs = NowMs() + waitMs;
}

bool LBoundedChild::Write(const void* bytes, uint64_t count) {
  auto* from = static_cast<const uint8_t*>(bytes);
  while (count > 0 && channel >= 0) {
    const ssize_t n = send(channel, from, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += n;
    count -= static_cast<uint64_t>(n);
  }
  return count == 0;
}

LChildEnd LBoundedChild::Finish(bool kill) {
  if (channel >= 0) close(channel);
  channel = -1;
  if (pid <= 0) return LChildEnd::kFailed;
  const pid_t child = pid;
  pid = -1;
  bool killed = kill || late || cancelled || stuck;
  int status = 0;
  for (;;) {
    if (killed) ::kill(child, SIGKILL);
    const pid_t reaped = waitpid(child, &status, killed ? 0 : WNOHANG);
    if (reaped == child) break;
    if (reaped < 0 && errno == EINTR) continue;
    if (reaped < 0) return LChildEnd::kFailed;
    // Still running: wait in short steps up to the deadline.
    if (NowMs() >= deadlineMs) {
      late = killed = true;
      continue;
    }
    usleep(2000);
  }
  if (cancelled) return LChildEnd::kCancelled;
  if (late) return LChildEnd::kLate;
  if (stuck) return LChildEnd::kStuck;
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? LChildEnd::kFinished : LChildEnd::kFailed;
  // SIGKILL from anyone but us is the hard processor-time limit.
  const int signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (signalNumber == SIGXCPU || (signalNumber == SIGKILL && !killed)) return LChildEnd::kOverTime;
  return LChildEnd::kCrashed;
}
