#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/LString.h"
#include "base/system/LProcess.h"
#include "base/system/LSystemInfo.h"
#include "base/system/LWaitApplicationToQuit.h"
#include "base/threads/LBoundedChild.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"
#include "tests/support/SanitizerBuild.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> ProgramArguments() {
  int count = -1;
  char** list = GetProgramArguments(&count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(list[i]);
  EXPECT_EQ(list[count], nullptr);
  return out;
}

TEST(Process, LaunchArgumentsDropOnlyASecondPsnArgument) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> expected;
  } cases[] = {
      {{"prog", "-psn_0_1234", "-x"}, {"prog", "-x"}},
      {{"prog", "-x", "-psn_0_1"}, {"prog", "-x", "-psn_0_1"}},
      {{"prog"}, {"prog"}},
  };
  for (auto& c : cases) {
    std::vector<char*> argv;
    for (auto& a : c.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    FilterLaunchArguments(int(c.argv.size()), argv.data());
    EXPECT_EQ(ProgramArguments(), c.expected);
  }
  std::string a = "a", b = "b", d = "d";
  char* three[] = {a.data(), b.data(), d.data(), nullptr};
  FilterLaunchArguments(3, three);
  RemoveArgument(1);
  EXPECT_EQ(ProgramArguments(), (std::vector<std::string>{"a", "d"}));
  RemoveArgument(2);  // past the end
  RemoveArgument(-1);
  EXPECT_EQ(ProgramArguments(), (std::vector<std::string>{"a", "d"}));
}

// A locale whose numbers use a comma, when one is installed; else one that at least differs
// from "C" in its character set.
std::string CommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    locale_t probe = newlocale(LC_ALL_MASK, name, nullptr);
    if (!probe) continue;
    bool comma = std::strcmp(nl_langinfo_l(RADIXCHAR, probe), ",") == 0;
    freelocale(probe);
    if (comma) return name;
  }
  return "C.UTF-8";
}

TEST(Process, PrepareKeepsTheUsersUmaskAndNumbersWithADot) {
  const std::string user = CommaLocale();
  setenv("LC_ALL", user.c_str(), 1);
  std::string program = "prog";
  char* argv[] = {program.data(), nullptr};
  // A user who keeps everything private gets private files: the umask is the user's.
  const mode_t before = umask(077);
  const bool prepared = PrepareProcess(1, argv);
  const mode_t after = umask(before);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(after, 077u);

  // The environment's locale is taken, but numbers keep the "C" form.
  EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), user);
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  char number[16];
  std::snprintf(number, sizeof number, "%.1f", 1.5);
  EXPECT_STREQ(number, "1.5");
  const char* first = InitLocale(LC_ALL);
  EXPECT_EQ(std::string(InitLocale(LC_CTYPE)), std::string(first));

  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_GE(limit.rlim_cur, limit.rlim_max < 2048 ? limit.rlim_max : 2048);
}

// A helper program that ends while it is written to does not take the program with it, and the
// programs it starts still end on SIGPIPE as usual.
TEST(Process, PreparedProcessSurvivesWritingToAPipeNobodyReads) {
  QV_REQUIRE_TOOL(yes, "yes");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    std::string program = "prog";
    char* argv[] = {program.data(), nullptr};
    PrepareProcess(1, argv);
    int ends[2];
    if (pipe(ends) != 0) _exit(2);
    close(ends[0]);
    if (write(ends[1], "x", 1) != -1 || errno != EPIPE) _exit(3);
    const char* yesArgv[] = {yes.c_str(), nullptr};
    LSpawnRequest request;
    request.argv = yesArgv;
    request.output = LSpawnStream::kPipe;
    if (!SpawnProcess(request)) _exit(4);
    close(request.outputFd);
    int status = 0;
    if (waitpid(request.pid, &status, 0) != request.pid) _exit(5);
    _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Process, RootAndAdministratorsComeFromIdsNotFromTheEnvironment) {
  QV_REQUIRE_TOOL(id, "id");
  setenv("USER", "root", 1);
  std::string uid = qvtest::RunTool({id, "-u"}).output;
  EXPECT_EQ(IsRunningAsRoot(), uid == "0\n");
  std::string groups = " " + qvtest::RunTool({id, "-Gn"}).output;
  bool admin = uid == "0\n";
  for (const char* name : {" sudo", " admin", " wheel"})
    admin |= groups.find(name) != std::string::npos;
  EXPECT_EQ(IsAdminUser(), admin);
  if (getuid() == 0) {
    // Someone else who calls himself root in the environment is not root.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(IsRunningAsRoot() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

int modalView;
void* ModalView() { return &modalView; }

TEST(Process, ModalQueriesAndTheScheduledFlag) {
  EXPECT_TRUE(IsModalContentView(nullptr));
  GetProcessHooks().getModalWindowContentView = ModalView;
  EXPECT_FALSE(IsModalContentView(nullptr));
  EXPECT_TRUE(IsModalContentView(&modalView));
  GetProcessHooks().getModalWindowContentView = nullptr;
  ActivateApplication();  // without a host: nothing
  EXPECT_FALSE(IsScheduledLaunch());
  SetScheduledLaunch();
  EXPECT_TRUE(IsScheduledLaunch());
}

struct MessageHandler : LDefaultProgressHandler {
  std::string messages;
  bool cancelled = false;
  void ShowMessage(const char* text) override { messages += text; }
  bool IsCancelled() override { return cancelled; }
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override {
    return cancelled ? 1 : LDefaultProgressHandler::WaitForSignal(signal, ms);
  }
};

TEST(WaitApplicationToQuit, EndsWithTheProcessIncludingAnUnreapedChild) {
  QV_REQUIRE_TOOL(sleep, "sleep");
  const char* argv[] = {sleep.c_str(), "0.1", nullptr};
  LSpawnRequest request;
  request.argv = argv;
  ASSERT_TRUE(SpawnProcess(request));
  MessageHandler handler;
  {
    // Our own child stays a zombie until reaped: that still counts as ended.
    LWaitApplicationToQuit waiter(&handler, "sleep", request.pid);
    EXPECT_EQ(waiter.Wait(), 0);
  }
  EXPECT_TRUE(WaitForProcess(request.pid, nullptr));

  LWaitApplicationToQuit gone(&handler, "Gone", request.pid);
  EXPECT_EQ(gone.Wait(), 2);
  EXPECT_EQ(handler.messages, "Gone is not running.");

  const char* longer[] = {sleep.c_str(), "30", nullptr};
  request.argv = longer;
  ASSERT_TRUE(SpawnProcess(request));
  handler.cancelled = true;
  {
    LWaitApplicationToQuit waiter(&handler, "sleep", request.pid);
    EXPECT_EQ(waiter.Wait(), 1);
  }
  kill(request.pid, SIGKILL);
  WaitForProcess(request.pid, nullptr);
}

namespace {

// Sends the descriptors the child holds open, as a count and their numbers.
int ListDescriptors(int channel, void*) {
  int open[64];
  int count = 0;
  for (int fd = 0; fd < 4096 && count < 64; ++fd)
    if (fcntl(fd, F_GETFD) != -1) open[count++] = fd;
  return write(channel, &count, sizeof count) == sizeof count &&
                 write(channel, open, sizeof(int) * count) == ssize_t(sizeof(int) * count)
             ? 0
             : 1;
}

int Spin(int, void*) {
  for (uint64_t i = 0;; ++i) asm volatile("" : : "r"(i));
}

int SleepLong(int, void*) {
  sleep(30);
  return 0;
}


void StartSpinningChild() {
  LBoundedChild child;
  LChildLimits limits;
  limits.waitMs = 60000;
  limits.cpuSeconds = 60;
  if (!child.Start(limits, Spin, nullptr)) return;
  int nothing = 0;
  child.Read(&nothing, sizeof nothing, nullptr);
}

}  // namespace

// The child keeps its channel and the standard streams only, not the descriptors its parent had
// open (inheritable or not); it ends at its processor-time limit, at the parent's wait, and with
// the process that started it.
TEST(BoundedChild, KeepsOnlyItsChannelAndEndsAtItsLimits) {
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const int cloexec = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(cloexec, 0);
  LBoundedChild child;
  ASSERT_TRUE(child.Start(LChildLimits(), ListDescriptors, nullptr));
  int count = 0;
  ASSERT_EQ(child.Read(&count, sizeof count, nullptr), 0);
  ASSERT_GT(count, 0);
  ASSERT_LE(count, 64);
  std::vector<int> open(count);
  ASSERT_EQ(child.Read(open.data(), sizeof(int) * count, nullptr), 0);
  EXPECT_EQ(open, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(child.Finish(), LChildEnd::kFinished);
  close(held[0]);
  close(held[1]);
  close(cloexec);

  LChildLimits limits;
  limits.cpuSeconds = 1;
  limits.waitMs = 30000;
  ASSERT_TRUE(child.Start(limits, Spin, nullptr));
  int nothing = 0;
  EXPECT_EQ(child.Read(&nothing, sizeof nothing, nullptr), 2);
  EXPECT_EQ(child.Finish(), LChildEnd::kOverTime);

  limits.cpuSeconds = 0;
  limits.waitMs = 100;
  ASSERT_TRUE(child.Start(limits, SleepLong, nullptr));
  EXPECT_EQ(child.Read(&nothing, sizeof nothing, nullptr), 3);
  EXPECT_EQ(child.Finish(), LChildEnd::kLate);

  EXPECT_TRUE(qvtest::ChildEndsWithItsParent(StartSpinningChild));
}

namespace {

void SpinFor(double cpuSeconds) {
  timespec used;
  do {
    for (int i = 0; i < 100000; ++i) asm volatile("" : : "r"(i));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  } while (used.tv_sec + used.tv_nsec / 1e9 < cpuSeconds);
}

// A second piece of work, bounded to a second beyond what the first one used: it runs past the
// second the process has used in all, says so, and ends at its own bound.
int TwoPiecesOfWork(int channel, void*) {
  SpinFor(1.2);
  BoundNextChildWork(1);
  SpinFor(1.6);
  const char said = 1;
  if (write(channel, &said, 1) != 1) return 2;
  return Spin(channel, nullptr);
}

// Processor time of the children reaped so far.
double ReapedChildrenCpuSeconds() {
  rusage used{};
  getrusage(RUSAGE_CHILDREN, &used);
  return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
         double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

}  // namespace

// Each piece of a child's work gets its processor time counted from where it starts, under the
// limit the child started with. The child's own processor time tells where it ended: the wall
// clock runs on while a loaded machine lets it wait.
TEST(BoundedChild, EachPieceOfWorkHasItsOwnProcessorTime) {
  LChildLimits limits;
  limits.cpuSeconds = 30;
  limits.waitMs = 30000;
  LBoundedChild child;
  const double before = ReapedChildrenCpuSeconds();
  ASSERT_TRUE(child.Start(limits, TwoPiecesOfWork, nullptr));
  char said = 0;
  EXPECT_EQ(child.Read(&said, 1, nullptr), 0);
  EXPECT_EQ(child.Read(&said, 1, nullptr), 2);
  EXPECT_EQ(child.Finish(), LChildEnd::kOverTime);
  // Ended at the second piece's bound (1.2 s rounded, and 1 s more), far below the 30 s it
  // started with.
  const double used = ReapedChildrenCpuSeconds() - before;
  EXPECT_GE(used, 1.6);
  EXPECT_LT(used, 4.0);
}

namespace {

// Waits on a lock it holds itself, asleep for ever.
int LockTwice(int, void*) {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&lock);
  pthread_mutex_lock(&lock);
  return 0;
}

// Asleep while a process of its own works for a second of processor time, then answers.
int WaitForAWorkingChild(int channel, void*) {
  const pid_t worker = fork();
  if (worker == 0) {
    SpinFor(1.0);
    _exit(0);
  }
  int status = 0;
  if (worker < 0 || waitpid(worker, &status, 0) != worker) return 2;
  const char said = 1;
  return write(channel, &said, 1) == 1 ? 0 : 2;
}

}  // namespace

// A child whose processes all sleep for its idle bound while the parent waits is stuck, and is
// killed then, long before the wait's own bound; one asleep while a process it started works is
// not.
TEST(BoundedChild, EndsAsStuckOnlyWhenAllItsProcessesSleep) {
  LChildLimits limits;
  limits.waitMs = 60000;
  limits.cpuSeconds = 30;
  limits.idleMs = 300;
  LBoundedChild child;
  ASSERT_TRUE(child.Start(limits, LockTwice, nullptr));
  char said = 0;
  EXPECT_EQ(child.Read(&said, 1, nullptr), 2);
  EXPECT_EQ(child.Finish(), LChildEnd::kStuck);
  ASSERT_TRUE(child.Start(limits, WaitForAWorkingChild, nullptr));
  EXPECT_EQ(child.Read(&said, 1, nullptr), 0);
  EXPECT_EQ(said, 1);
  EXPECT_EQ(child.Finish(), LChildEnd::kFinished);
}

#if !defined(QV_ADDRESS_SANITIZER) && !defined(QV_THREAD_SANITIZER)
namespace {

// 0 when half a gigabyte could be had and written, 3 when it was refused.
int TakeHalfAGigabyte(int, void*) {
  const size_t size = size_t{512} << 20;
  auto* block = static_cast<char*>(malloc(size));
  if (!block) return 3;
  memset(block, 1, size);
  return block[size - 1] == 1 ? 0 : 1;
}

// The same in a piece of work given 64 MiB, then in one given the process's whole limit again;
// both results are sent.
int TakeHalfAGigabyteTwice(int channel, void*) {
  BoundNextChildMemory(uint64_t{64} << 20);
  char results[2];
  results[0] = char(TakeHalfAGigabyte(channel, nullptr));
  BoundNextChildMemory(0);
  results[1] = char(TakeHalfAGigabyte(channel, nullptr));
  return write(channel, results, 2) == 2 ? 0 : 2;
}

}  // namespace
#endif

// An allocation beyond the child's memory, or beyond what a piece of its work is given, is
// refused in the child; the parent is untouched.
TEST(BoundedChild, RefusesMemoryBeyondItsLimit) {
#if defined(QV_ADDRESS_SANITIZER) || defined(QV_THREAD_SANITIZER)
  GTEST_SKIP() << "a sanitizer's shadow memory leaves no address space to limit";
#else
  LChildLimits limits;
  limits.memoryBytes = uint64_t{64} << 20;
  LBoundedChild child;
  ASSERT_TRUE(child.Start(limits, TakeHalfAGigabyte, nullptr));
  EXPECT_EQ(child.Finish(), LChildEnd::kFailed);
  limits.memoryBytes = uint64_t{1} << 30;
  ASSERT_TRUE(child.Start(limits, TakeHalfAGigabyte, nullptr));
  EXPECT_EQ(child.Finish(), LChildEnd::kFinished);
  ASSERT_TRUE(child.Start(limits, TakeHalfAGigabyteTwice, nullptr));
  char results[2] = {};
  EXPECT_EQ(child.Read(results, 2, nullptr), 0);
  EXPECT_EQ(results[0], 3);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(child.Finish(), LChildEnd::kFinished);
#endif
}

TEST(SystemInfo, FixedSystemVersionAndBundleVersions) {
  uint8_t major = 0, minor = 0, patch = 9;
  GetSystemVersionParts(&major, &minor, &patch);
  EXPECT_EQ(major, 14);
  EXPECT_EQ(minor, 6);
  EXPECT_EQ(patch, 0);
  EXPECT_FALSE(IsSystemBeyondSupportedVersion());
  EXPECT_STREQ(GetLastSupportedSystemVersionText(), "14.6");

  struct Case {
    const char* text;
    bool ok;
    int major, minor;
  } cases[] = {{"V 12.49", true, 12, 49},
               {"3.1", true, 3, 1},
               {"5", true, 5, 0},
               {"V", true, 0, 0},
               {"", false, 0, 0}};
  for (const Case& c : cases) {
    int a = -1, b = -1;
    EXPECT_EQ(ParseBundleVersion(c.text, &a, &b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::make_pair(a, b), std::make_pair(c.major, c.minor)) << c.text;
    }
  }
  int a, b;
  EXPECT_TRUE(GetBundleVersion(GetAppBundle(), &a, &b));
}

TEST(SystemInfo, BundleOfAProgramStartedFromTheBuildTree) {
  const LAppBundle* bundle = GetAppBundle();
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(bundle->executablePath, self);
  EXPECT_EQ(bundle->resourcePath, qvtest::SourceDir());
  EXPECT_EQ(GetAppResourcesFolder(), qvtest::SourceDir() + "/resources");
  char referrer[260];
  ReadReferrer(referrer);  // the source tree ships none
  EXPECT_STREQ(referrer, "");

  EXPECT_TRUE(IsAppBundlePath("/Applications/Tool.app"));
  EXPECT_FALSE(IsAppBundlePath("/Applications/Tool.App"));
  EXPECT_FALSE(IsAppBundlePath("/Applications/Tool.app/x"));
  qvtest::TempDir dir;
  std::string app = dir.file("Tool.app");
  ASSERT_EQ(mkdir(app.c_str(), 0755), 0);
  EXPECT_EQ(GetBundleExecutablePath(app.c_str()), "");
  ASSERT_EQ(mkdir((app + "/Contents").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((app + "/Contents/MacOS").c_str(), 0755), 0);
  ASSERT_TRUE(qvtest::WriteFile(app + "/Contents/MacOS/run", "x"));
  EXPECT_EQ(GetBundleExecutablePath(app.c_str()), app + "/Contents/MacOS/run");
}

TEST(SystemInfo, ProcessorNameMatchesLscpu) {
  QV_REQUIRE_TOOL(lscpu, "lscpu");
  std::string listing = qvtest::RunTool({lscpu}, "").output;
  size_t at = listing.find("Model name:");
  if (at == std::string::npos) GTEST_SKIP() << "lscpu names no model here";
  size_t start = listing.find_first_not_of(" \t", at + 11);
  std::string expected = listing.substr(start, listing.find('\n', start) - start);
  char brand[260];
  GetCPUBrandString(brand);
  EXPECT_EQ(std::string(brand), expected);

  LStringListTemplate<char> names;
  names.Add("stale");
  GetGPUNames(&names);
  for (uint64_t i = 0; i < names.Count(); ++i) EXPECT_STRNE(names[i], "stale");
}

}  // namespace
