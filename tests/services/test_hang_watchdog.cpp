// The hang watchdog in a child process whose main loop answers, then stops answering until told,
// answers again and at last blocks until it is killed: no report while it answers, a hang report
// (found as this program's newest crash report) while it is blocked, gone once it answers again,
// and left behind by the killed run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LRunLoop.h"
#include "services/crash/CrashReporting.h"
#include "services/crash/CrashReports.h"
#include "services/crash/HangWatchdog.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

constexpr int kLimitSeconds = 2;

void Mark(const char* folder, const char* name) { std::ofstream(std::string(folder) + "/" + name) << "1"; }

// The watched side, run only as the child of the test below. It answers for longer than the limit
// on its own, then blocks or answers as the test tells it through its standard input ('a': answer
// until the next word, 'b': block for good), so that each phase lasts until the test has seen
// what it waits for.
TEST(HangWatchdogChild, AnswersThenHangs) {
  const char* marks = getenv("QV_HANG_MARKS");
  if (!marks) GTEST_SKIP() << "runs as the child of HangWatchdog.ReportsAHangWhileItLasts";
  if (!InstallCrashSignalHandler("12.49") || !StartHangWatchdog(kLimitSeconds)) _exit(5);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2 * kLimitSeconds);
  while (std::chrono::steady_clock::now() < end) LRunLoop::RunOnce(100);
  Mark(marks, "answered");
  char word = 0;
  if (read(0, &word, 1) != 1 || word != 'a') _exit(6);  // blocked: no loop runs meanwhile
  for (;;) {
    pollfd told = {0, POLLIN, 0};
    if (poll(&told, 1, 0) == 1) break;
    LRunLoop::RunOnce(100);
  }
  if (read(0, &word, 1) != 1 || word != 'b') _exit(7);
  pause();  // blocked for good
  _exit(1);
}

class HangWatchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallCrashSignalHandler("12.49"));
    UninstallCrashSignalHandler();
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (toChild >= 0) close(toChild);
  }
  std::vector<std::string> HangReports() {
    std::vector<std::string> found;
    if (DIR* dir = opendir(GetCrashReportFolder().c_str())) {
      while (dirent* e = readdir(dir))
        if (strstr(e->d_name, "-hang.txt")) found.push_back(GetCrashReportFolder() + "/" + e->d_name);
      closedir(dir);
    }
    return found;
  }
  bool Marked(const char* name) { return access(marks.file(name).c_str(), F_OK) == 0; }
  void Tell(char word) { ASSERT_EQ(write(toChild, &word, 1), 1); }
  // Polls (up to a minute: a loaded machine) until done holds.
  template <class Done>
  bool WaitFor(Done done) {
    for (int i = 0; i < 1200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  qvtest::FreshHome home;
  qvtest::TempDir marks;
  pid_t child = 0;
  int toChild = -1;
};

TEST_F(HangWatchdog, ReportsAHangWhileItLasts) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back("QV_HANG_MARKS=" + marks.path());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self(4096, '\0');
  self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
  std::string filter = "--gtest_filter=HangWatchdogChild.AnswersThenHangs";
  char* argv[] = {self.data(), filter.data(), nullptr};
  int words[2];
  ASSERT_EQ(pipe2(words, O_CLOEXEC), 0);
  toChild = words[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, words[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(words[0]);

  ASSERT_TRUE(WaitFor([&] { return Marked("answered"); }));
  EXPECT_TRUE(HangReports().empty()) << "a main loop that answers is no hang";
  // Blocked: the report comes while the child is still blocked (it waits for the word below).
  ASSERT_TRUE(WaitFor([&] { return !HangReports().empty(); }));
  ASSERT_EQ(HangReports().size(), 1u);
  const std::string text = smtptest::ReadText(HangReports()[0]);
  EXPECT_NE(text.find("Hang: the main thread has not answered for "), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath: " + self + "\n"), std::string::npos) << text;
  // Answering again: the run went on, the report goes.
  Tell('a');
  ASSERT_TRUE(WaitFor([&] { return HangReports().empty(); }));
  // Blocked for good and killed, as the user would end it: the report stays for the next start.
  Tell('b');
  ASSERT_TRUE(WaitFor([&] { return !HangReports().empty(); }));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  child = 0;
  std::string report;
  ASSERT_TRUE(FindNewestCrashReport(&report, "12.49"));
  EXPECT_EQ(report, HangReports().at(0));
}

}  // namespace
