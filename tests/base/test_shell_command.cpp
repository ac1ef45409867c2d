#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/LFileSystem.h"
#include "base/strings/LString.h"
#include "base/system/LSystemCommand.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"
#include "tests/support/TestSupport.h"

namespace {

// argv from strings, null-terminated.
struct Args {
  explicit Args(std::vector<std::string> words) : words(std::move(words)) {
    for (auto& w : this->words) pointers.push_back(w.c_str());
    pointers.push_back(nullptr);
  }
  operator const char* const*() const { return pointers.data(); }
  std::vector<std::string> words;
  std::vector<const char*> pointers;
};

double Seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

struct CancelledHandler : LDefaultProgressHandler {
  bool IsCancelled() override { return true; }
  int WaitForSignal(const LSignalObject&, uint32_t) override { return 1; }
};

TEST(ShellCommand, RunWithTimeoutResults) {
  QV_REQUIRE_TOOL(sh, "sh");
  QV_REQUIRE_TOOL(sleep, "sleep");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    uint32_t waitMs;
    int result;
    int exitCode;
  } cases[] = {
      {"exit status", {sh, "-c", "exit 3"}, 20000, 0, 3},
      {"no wait", {sleep, "0.2"}, 0, 0, -1},
      {"killed by a signal", {sh, "-c", "kill -9 $$"}, 20000, 0, -1},
      {"missing program", {"/nonexistent/program"}, 20000, 2, -1},
      // Not waited for; kept off the test's own output so that nothing waits for it either.
      {"time-out", {sh, "-c", "exec sleep 5 >/dev/null 2>&1"}, 50, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int exitCode = 99;
    EXPECT_EQ(RunShellCommandWithTimeout(nullptr, Args(c.argv), c.waitMs, &exitCode), c.result);
    EXPECT_EQ(exitCode, c.exitCode);
  }
  CancelledHandler cancelled;
  int exitCode = 0;
  EXPECT_EQ(RunShellCommandWithTimeout(&cancelled, Args({sh, "-c", "exec sleep 1 >/dev/null 2>&1"}),
                                       20000, &exitCode),
            1);
}

TEST(ShellCommand, SpawnReadsEveryLineThenTheEndAndLeavesNoUnwantedEnd) {
  QV_REQUIRE_TOOL(printf, "printf");
  int before = OpenDescriptorCount();
  LShellCommandOutput record;
  ASSERT_TRUE(SpawnShellCommandReadOutput(&record, Args({printf, "one\\ntwo\\n"})));
  ASSERT_GE(record.outputFd, 0);
  // The output end is the only descriptor the caller gained.
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
  EXPECT_EQ(fcntl(record.outputFd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  std::string text;
  char buffer[64];
  ssize_t n;
  while ((n = read(record.outputFd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(text, "one\ntwo\n");
  close(record.outputFd);
  int exitCode = -1;
  EXPECT_TRUE(WaitForProcess(record.pid, &exitCode));
  EXPECT_EQ(exitCode, 0);

  // Both pipes: what goes in comes back out.
  QV_REQUIRE_TOOL(cat, "cat");
  LShellCommandPipes pipes;
  ASSERT_TRUE(SpawnShellCommandWithPipes(&pipes, Args({cat})));
  ASSERT_EQ(write(pipes.inputFd, "echo", 4), 4);
  close(pipes.inputFd);
  text.clear();
  while ((n = read(pipes.outputFd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(pipes.outputFd);
  EXPECT_EQ(text, "echo");
  EXPECT_TRUE(WaitForProcess(pipes.pid, &exitCode));
}

TEST(SystemCommand, ArgumentsReachTheProgramUntouchedAndRunNothing) {
  QV_REQUIRE_TOOL(echo, "echo");
  qvtest::TempDir dir;
  // A file name as an attacker would pick it.
  std::string hostile = "name $(touch " + dir.file("x") + ") `touch " + dir.file("y") +
                        "`; touch " + dir.file("z") + " | '\"";
  LStringLongTemplate<char> output;
  int exitCode = -1;
  ASSERT_EQ(RunCommandCaptureOutput(&output, Args({echo, hostile}), 20000, nullptr, &exitCode), 0);
  EXPECT_EQ(std::string(output.CStr()), hostile + "\n");
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(RunSystemCommand(Args({echo, hostile})));
  for (const char* name : {"x", "y", "z"}) EXPECT_FALSE(Exists(dir.file(name))) << name;
  EXPECT_EQ(FindExecutable(("$(touch " + dir.file("x") + ")").c_str()), "");
  EXPECT_FALSE(Exists(dir.file("x")));
}

TEST(SystemCommand, CaptureIsCompleteAndEndsOnTimeAndOnCancel) {
  QV_REQUIRE_TOOL(seq, "seq");
  QV_REQUIRE_TOOL(sh, "sh");
  QV_REQUIRE_TOOL(sleep, "sleep");
  std::string expected;
  for (int i = 1; i <= 200000; ++i) expected += std::to_string(i) + "\n";
  LStringLongTemplate<char> output;
  ASSERT_EQ(RunCommandCaptureOutput(&output, Args({seq, "1", "200000"})), 0);
  EXPECT_EQ(std::string(output.CStr(), output.Length()), expected);

  struct Case {
    const char* name;
    std::vector<std::string> argv;
    uint32_t timeoutMs;
    int result;
    std::string output;
    int exitCode;
  } cases[] = {
      // The last words come just before the exit.
      {"late last output", {sh, "-c", "sleep 0.1; printf last; exit 4"}, 20000, 0, "last", 4},
      // A descendant keeps the pipe open: the child's end is what counts.
      {"descendant holds the pipe",
       {sh, "-c", "printf done; sleep 5 2>/dev/null & exit 0"},
       20000,
       0,
       "done",
       0},
      // Long enough for the shell to start and print on a loaded machine.
      {"time-out", {sh, "-c", "printf partial; exec sleep 30"}, 1500, 2, "partial", -1},
      {"missing program", {"/nonexistent/program"}, 20000, 2, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int exitCode = 99;
    double start = Seconds();
    EXPECT_EQ(RunCommandCaptureOutput(&output, Args(c.argv), c.timeoutMs, nullptr, &exitCode),
              c.result);
    EXPECT_LT(Seconds() - start, 4.0);  // far below the sleeps that a hang would wait out
    EXPECT_EQ(std::string(output.CStr()), c.output);
    EXPECT_EQ(exitCode, c.exitCode);
  }

  CancelledHandler cancelled;
  double start = Seconds();
  EXPECT_EQ(RunCommandCaptureOutput(&output, Args({sleep, "30"}), kWaitInfinite, &cancelled), 1);
  EXPECT_LT(Seconds() - start, 4.0);
}

TEST(SystemCommand, FindAndRunPrograms) {
  QV_REQUIRE_TOOL(sh, "sh");
  QV_REQUIRE_TOOL(touch, "touch");
  EXPECT_EQ(FindExecutable("/usr/bin/zip"), "/usr/bin/zip");
  const std::string found = FindExecutable("sh");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(access(found.c_str(), X_OK), 0);
  EXPECT_EQ(found.substr(found.size() - 3), "/sh");
  EXPECT_EQ(FindExecutable("no-such-program-here"), "");

  // A folder of PATH far past 259 bytes is searched like any other.
  qvtest::TempDir dir;
  std::string deep = qvtest::LongPath(dir.path(), 600);
  ASSERT_TRUE(CreateFolderRecursive(deep.c_str()));
  ASSERT_TRUE(qvtest::WriteFile(deep + "/qv-deep-tool", "#!/bin/sh\n"));
  ASSERT_EQ(chmod((deep + "/qv-deep-tool").c_str(), 0755), 0);
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", ("/nonexistent:" + deep).c_str(), 1);
  const std::string deepFound = FindExecutable("qv-deep-tool");
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(deepFound, deep + "/qv-deep-tool");

  EXPECT_TRUE(RunSystemCommand(Args({sh, "-c", "exit 0"})));
  EXPECT_FALSE(RunSystemCommand(Args({sh, "-c", "exit 1"})));
  EXPECT_FALSE(RunSystemCommand(Args({sh, "-c", "kill -9 $$"})));
  EXPECT_FALSE(RunSystemCommand(Args({"/nonexistent/program"})));
  EXPECT_TRUE(RunSystemCommand(Args({touch, "made-here"}), dir.path().c_str()));
  EXPECT_TRUE(Exists(dir.file("made-here")));
}

}  // namespace
