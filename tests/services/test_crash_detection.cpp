// The run lock across real processes (a killed run is noticed once, a second copy neither asks nor
// locks, a normal end leaves nothing) and crash reports written by the fault handler in a child
// that really crashes: a null write and a stack overflow, the second only reachable from the
// handler's own stack.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "services/crash/CrashReports.h"
#include "services/crash/RunLock.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

class CrashDetection : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LOGNAME", "alice", 1); }
  bool LockFileExists() {
    struct stat st;
    return stat(GetRunLockPath().c_str(), &st) == 0;
  }
  qvtest::FreshHome home;
};

// The child's wait status; -1 when it did not end within 30 s (a handler that deadlocked), after
// which it is killed.
int WaitAtMost30s(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Runs fn in a child process and answers how the child ended (its wait status), -1 when it did not
// end within 30 s (a handler that deadlocked), after which it is killed.
int InChild(void (*fn)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    fn();
    _exit(0);
  }
  return WaitAtMost30s(pid);
}

int gQuestions = 0;
bool CountAndDecline(const char*, const char* text, const char*, const char*) {
  if (strstr(text, "Did Quorvanta hang or crash when last run?")) ++gQuestions;
  return false;
}

TEST_F(CrashDetection, KilledRunIsNoticedOnceAndASecondCopyNeitherAsksNorLocks) {
  EXPECT_EQ(GetRunLockPath(), GetCachesFolder() + "/_quorvanta_rl_alice");
  unsetenv("LOGNAME");
  setenv("USER", "bob", 1);
  EXPECT_EQ(GetRunLockPath(), GetCachesFolder() + "/_quorvanta_rl_bob");
  setenv("LOGNAME", "alice", 1);

  // A run that ends normally leaves no file.
  QVRunLockFile first;
  ASSERT_EQ(TakeRunLock(&first), PreviousRun::kGuarded);
  struct stat st;
  ASSERT_EQ(stat(first.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16);
  // A second copy while the first runs.
  EXPECT_EQ(InChild([] {
              QVRunLockFile other;
              _exit(TakeRunLock(&other) == PreviousRun::kOtherInstance && other.fd < 0 ? 7 : 1);
            }),
            7 << 8);
  ReleaseRunLockFile(&first);
  EXPECT_FALSE(LockFileExists());

  // A run killed with SIGKILL leaves it behind.
  const int killed = InChild([] {
    QVRunLockFile lock;
    TakeRunLock(&lock);
    raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(killed));
  ASSERT_TRUE(LockFileExists());
  // The next start asks once and removes it; it holds no lock, so when it is killed too the
  // start after it finds nothing to ask about.
  gQuestions = 0;
  const int second = InChild([] {
    CheckPreviousRunAtStartup(nullptr, CountAndDecline);
    _exit(gQuestions == 1 ? 3 : 1);
  });
  EXPECT_EQ(second, 3 << 8);
  EXPECT_FALSE(LockFileExists());
  QVRunLockFile third;
  EXPECT_EQ(TakeRunLock(&third), PreviousRun::kGuarded);
  ReleaseRunLockFile(&third);
}

// A command-line batch holds the lock from before its first file: killed during it, the next
// start asks; a left-behind file is not taken away by a batch that cannot ask about it.
TEST_F(CrashDetection, ABatchHoldsTheLockFromItsFirstFile) {
  // Killed during the batch: the file stays behind.
  const int killed = InChild([] {
    if (!GuardRunBeforeBatch()) _exit(1);
    raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(killed));
  ASSERT_TRUE(LockFileExists());
  // A batch that quits by itself finds it, holds no lock, and leaves it for a start that asks.
  EXPECT_EQ(InChild([] { _exit(GuardRunBeforeBatch() ? 1 : 4); }), 4 << 8);
  ASSERT_TRUE(LockFileExists());
  gQuestions = 0;
  EXPECT_EQ(InChild([] {
              GuardRunBeforeBatch();
              CheckPreviousRunAtStartup(nullptr, CountAndDecline);
              _exit(gQuestions == 1 ? 3 : 1);
            }),
            3 << 8);
  EXPECT_FALSE(LockFileExists());
  // Guarded first, the start-up check asks nothing and keeps the lock; a normal end removes it.
  EXPECT_EQ(InChild([] {
              if (!GuardRunBeforeBatch()) _exit(1);
              CheckPreviousRunAtStartup(nullptr, CountAndDecline);
              struct stat st;
              exit(gQuestions == 0 && stat(GetRunLockPath().c_str(), &st) == 0 ? 5 : 1);
            }),
            5 << 8);
  EXPECT_FALSE(LockFileExists());
}

std::vector<std::string> Reports() {
  std::vector<std::string> out;
  const std::string folder = GetCrashReportFolder();
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, "crash-", 6) == 0) out.push_back(folder + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An unmapped address that is not null (a null store is caught by the undefined-behaviour checks).
volatile uintptr_t gUnmapped = 16;
// Recurses until the stack is gone, on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Deeper(int n) {
  volatile char frame[1024];
  frame[0] = char(n);
  return Deeper(n + 1) + frame[0];
}
#pragma GCC diagnostic pop

// The crashing side, run only as the child of the test below (in a process of its own, so that
// the sanitizer's fault handler can be left out through its options, as in a release build).
TEST(CrashDetectionChild, Crash) {
  const char* which = getenv("QV_CRASH_CHILD");
  if (!which) GTEST_SKIP() << "runs as the child of FaultsWriteAReportAndStillEndTheProcess";
  if (!InstallCrashSignalHandler("12.49")) _exit(5);
  SetCrashHandlerProgram(nullptr);  // this test looks at the report alone
  if (strcmp(which, "unmapped") == 0) *reinterpret_cast<volatile int*>(gUnmapped) = 1;
  _exit(Deeper(0) == 42 ? 0 : 1);
}

// The child's wait status; -1 when it did not end within 30 s (a handler that deadlocked).
int RunCrashingChild(const char* which) {
  std::string self(4096, '\0');
  self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
  env.push_back(std::string("QV_CRASH_CHILD=") + which);
  env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=CrashDetectionChild.Crash";
  argv = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -2;
  return WaitAtMost30s(pid);
}

TEST_F(CrashDetection, FaultsWriteAReportAndStillEndTheProcess) {
  for (const char* which : {"unmapped", "overflow"}) {
    SCOPED_TRACE(which);
    for (const std::string& old : Reports()) unlink(old.c_str());
    const int status = RunCrashingChild(which);
    ASSERT_NE(status, -1) << "the crashed child hung";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = ReadAll(reports[0]);
    EXPECT_NE(text.find("Process: Quorvanta\nVersion: 12.49\nDate/Time: 20"), std::string::npos) << text;
    EXPECT_NE(text.find("Signal: 11 (SEGV)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Backtrace:\n"), std::string::npos) << text;
    // Frames of the program below the handler.
    EXPECT_NE(text.find("services_tests"), std::string::npos) << text;
    struct stat st;
    ASSERT_EQ(stat(reports[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(CrashDetection, BugReportAddressCarriesTheEncodedInstallation) {
  SetSettingString("Software", "IID", "a b&c");
  const std::string url = BuildBugReportUrl();
  EXPECT_EQ(url.rfind("https://www.ostrelsoftware.example/software/bug.html?software=Quorvanta&version=", 0), 0u);
  EXPECT_NE(url.find("&iid=a%20b%26c"), std::string::npos) << url;
}

}  // namespace
