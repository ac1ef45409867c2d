// Revealing files, opening URLs and launching programs, seen through stand-in tools that record
// the exact argument vectors; hostile names must reach them as plain data.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LaunchToolStubs.h"
#include "base/strings/LString.h"
#include "base/system/LLaunch.h"
#include "base/threads/LProgressHandler.h"
#include "tests/support/TestSupport.h"

namespace {

using Call = qvtest::ToolStubs::Call;

const char* const kShowItems[] = {"gdbus",
                                  "call",
                                  "--session",
                                  "--timeout",
                                  "5",
                                  "--dest",
                                  "org.freedesktop.FileManager1",
                                  "--object-path",
                                  "/org/freedesktop/FileManager1",
                                  "--method",
                                  "org.freedesktop.FileManager1.ShowItems"};

Call ShowItemsCall(const std::string& list) {
  Call call(std::begin(kShowItems), std::end(kShowItems));
  call.push_back(list);
  call.push_back("''");
  return call;
}

void Touch(const std::string& path) { ASSERT_TRUE(qvtest::WriteFile(path, "x")) << path; }

class StatusHandler : public LProgressHandler {
 public:
  bool IsCancelled() override { return cancelled; }
  int Sleep(uint32_t) override { return 0; }
  int WaitForSignal(const LSignalObject&, uint32_t) override { return 0; }
  int WaitForMultiple(LSignalSet*, uint32_t) override { return 0; }
  void SetStatusText(const char* text, int line) override {
    if (line == 0) status = text;
  }
  bool cancelled = false;
  std::string status;
};

// Every test runs in its own folder, so a shell that read "$(touch pwned)" would leave "pwned"
// there.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previousFolder = cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The expected URLs below spell the folder as it stands.
    ASSERT_EQ(dir.path().find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-._"),
              std::string::npos);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      const char* value = getenv(name);
      saved.push_back({name, value ? value : "", value != nullptr});
    }
    stubs.Add("xdg-open");
    stubs.Add("gio");
    stubs.Add("gdbus");
    files = dir.file("files");
    mkdir(files.c_str(), 0755);
  }
  void TearDown() override {
    struct stat info;
    EXPECT_NE(stat(dir.file("pwned").c_str(), &info), 0) << "a shell ran part of a name";
    EXPECT_EQ(chdir(previousFolder.c_str()), 0);
    for (const Saved& s : saved) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }
  void WithSessionBus() { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1); }
  void WithoutSessionBus() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::string Url(const std::string& encodedName) const {
    return "file://" + files + (encodedName.empty() ? "" : "/" + encodedName);
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  qvtest::TempDir dir;
  qvtest::ToolStubs stubs{dir.file("tools")};
  std::string files;
  std::string previousFolder;
  std::vector<Saved> saved;
};

TEST(LaunchUrls, EncodesPathsAndTexts) {
  LStringLongTemplate<char> url;
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case fileCases[] = {
      {"/tmp/a b.pdf", "file:///tmp/a%20b.pdf"},
      {"/", "file:///"},
      {"/tmp/dir/", "file:///tmp/dir"},
      {"/x/$(touch pwned)", "file:///x/%24%28touch%20pwned%29"},
      {"/x/it's;`a`&\"b\"\n", "file:///x/it%27s%3B%60a%60%26%22b%22%0A"},
      {"/x/\xC3\xA9-_.~", "file:///x/%C3%A9-_.~"},
      {"/x/100%", "file:///x/100%25"},
  };
  for (const Case& c : fileCases) {
    ASSERT_TRUE(MakeFileUrl(url, c.path)) << c.path;
    EXPECT_STREQ(url.CStr(), c.expected) << c.path;
  }
  EXPECT_FALSE(MakeFileUrl(url, ""));

  qvtest::TempDir dir;
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_TRUE(MakeFileUrl(url, "-rf"));
  EXPECT_EQ(std::string(url.CStr()), "file://" + dir.path() + "/-rf");
  ASSERT_EQ(chdir(cwd), 0);

  const Case textCases[] = {
      {"http://example.com/a b", "http://example.com/a%20b"},
      {"https://h/p?q=1&r=$(x)#f", "https://h/p?q=1&r=$(x)#f"},
      {"http://h/\"<>\\^`{|}", "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://h/\xC3\xA9\t", "http://h/%C3%A9%09"},
  };
  for (const Case& c : textCases) {
    ASSERT_TRUE(URLFromString(url, c.path)) << c.path;
    EXPECT_STREQ(url.CStr(), c.expected) << c.path;
  }
  EXPECT_FALSE(URLFromString(url, ""));
}

TEST_F(LaunchTest, RevealAsksTheFileManagerToSelectTheItem) {
  WithSessionBus();
  Touch(files + "/$(touch pwned)");
  Touch(files + "/-rf");
  ASSERT_TRUE(RevealInFinder((files + "/$(touch pwned)").c_str()));
  ASSERT_TRUE(RevealInFinder("files/-rf"));  // relative to the current folder
  // A folder opens showing its first file (by name); folders and links inside are passed over.
  mkdir((files + "/0-folder").c_str(), 0755);
  ASSERT_EQ(symlink("-rf", (files + "/0-link").c_str()), 0);
  ASSERT_TRUE(RevealInFinder(files.c_str()));
  // Without files it selects the folder itself.
  ASSERT_TRUE(RevealInFinder((files + "/0-folder/").c_str()));

  const std::vector<Call> expected = {
      ShowItemsCall("['" + Url("%24%28touch%20pwned%29") + "']"),
      ShowItemsCall("['" + Url("-rf") + "']"),
      ShowItemsCall("['" + Url("%24%28touch%20pwned%29") + "']"),
      ShowItemsCall("['" + Url("0-folder") + "']"),
  };
  EXPECT_EQ(stubs.Calls(), expected);
}

TEST_F(LaunchTest, RevealOpensTheFolderWhenTheFileManagerDoesNotAnswer) {
  Touch(files + "/-rf");
  WithSessionBus();
  stubs.SetExitCode("call", 1);
  ASSERT_TRUE(RevealInFinder((files + "/-rf").c_str()));
  std::vector<Call> calls = stubs.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], ShowItemsCall("['" + Url("-rf") + "']"));
  EXPECT_EQ(calls[1], (Call{"xdg-open", Url("")}));

  // Without a session bus gdbus is not asked; without xdg-open gio opens the folder.
  stubs.ClearCalls();
  WithoutSessionBus();
  unlink((stubs.folder() + "/xdg-open").c_str());
  ASSERT_TRUE(RevealInFinder((files + "/-rf").c_str()));
  calls = stubs.WaitForCalls(1);
  EXPECT_EQ(calls, (std::vector<Call>{{"gio", "open", Url("")}}));

  // Nothing to open with, or nothing to show: false.
  unlink((stubs.folder() + "/gio").c_str());
  EXPECT_FALSE(RevealInFinder((files + "/-rf").c_str()));
  stubs.Add("xdg-open");
  EXPECT_FALSE(RevealInFinder((files + "/missing").c_str()));
  EXPECT_FALSE(RevealInFinder(""));
  usleep(100000);
  EXPECT_EQ(stubs.Calls().size(), 1u);
}

// An opener that finds no application for the folder ends at once with a failure: the folder
// was not shown, and the caller hears so (the next opener is tried first).
TEST_F(LaunchTest, RevealIsFalseWhenEveryOpenerFails) {
  Touch(files + "/a.png");
  WithoutSessionBus();
  unlink((stubs.folder() + "/gio").c_str());
  qvtest::WriteFile(stubs.folder() + "/xdg-open", "#!/bin/sh\nexit 3\n");
  chmod((stubs.folder() + "/xdg-open").c_str(), 0755);
  EXPECT_FALSE(RevealInFinder((files + "/a.png").c_str()));
  stubs.Add("gio");
  stubs.SetExitCode("open", 4);
  EXPECT_FALSE(RevealInFinder((files + "/a.png").c_str()));
  EXPECT_EQ(stubs.Calls(), (std::vector<Call>{{"gio", "open", Url("")}}));
  // One that starts the application (and may stay with it) has shown the folder.
  stubs.SetExitCode("open", 0);
  EXPECT_TRUE(RevealInFinder((files + "/a.png").c_str()));
}

// A desktop without an application for folders: the opener would only try web browsers for
// seconds and fail, so no opener is started and the caller hears that the folder was not shown.
// With one, a folder without files opens itself, not the folder holding it.
TEST_F(LaunchTest, RevealOpensNoBrowserForAFolderAndAnEmptyFolderOpensItself) {
  Touch(files + "/a.png");
  mkdir((files + "/empty").c_str(), 0755);
  WithoutSessionBus();
  const std::string mime = stubs.folder() + "/xdg-mime";
  qvtest::WriteFile(mime, "#!/bin/sh\nexit 0\n");
  chmod(mime.c_str(), 0755);
  EXPECT_FALSE(RevealInFinder((files + "/a.png").c_str()));
  EXPECT_FALSE(RevealInFinder((files + "/empty").c_str()));
  usleep(100000);
  EXPECT_TRUE(stubs.Calls().empty()) << "an opener was started";
  qvtest::WriteFile(mime, "#!/bin/sh\necho org.example.Files.desktop\n");
  EXPECT_TRUE(RevealInFinder((files + "/empty").c_str()));
  EXPECT_EQ(stubs.WaitForCalls(1), (std::vector<Call>{{"xdg-open", Url("empty")}}));
}

TEST_F(LaunchTest, RevealItemsSelectsTheNamesThatExist) {
  WithSessionBus();
  Touch(files + "/a.png");
  Touch(files + "/$(touch pwned)");
  const char* names[] = {"a.png", "missing.png", "$(touch pwned)", ""};
  ASSERT_TRUE(RevealItemsInFinder(files.c_str(), names, 4));
  // None there: the folder itself is revealed (showing its first file).
  const char* missing[] = {"missing.png"};
  ASSERT_TRUE(RevealItemsInFinder(files.c_str(), missing, 1));
  const std::vector<Call> expected = {
      ShowItemsCall("['" + Url("a.png") + "','" + Url("%24%28touch%20pwned%29") + "']"),
      ShowItemsCall("['" + Url("%24%28touch%20pwned%29") + "']"),
  };
  EXPECT_EQ(stubs.Calls(), expected);
}

TEST_F(LaunchTest, OpenUrlPassesOnlyWebMailAndFileUrls) {
  struct Case {
    const char* text;
    const char* opened;  // null: refused
  };
  const Case cases[] = {
      {"example.com/help page", "http://example.com/help%20page"},
      {"HTTPS://example.com/a?b=1&c=$(touch pwned)",
       "HTTPS://example.com/a?b=1&c=$(touch%20pwned)"},
      {"-x", "http://-x"},
      {"/tmp/a.pdf", "file:///tmp/a.pdf"},
      {"file:///tmp/my file.pdf", "file:///tmp/my%20file.pdf"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"javascript://alert(1)", nullptr},
      {"ftp://example.com/x", nullptr},
      {"smb://server/share", nullptr},
      {"x-scheme-handler://anything", nullptr},
      {"", nullptr},
  };
  std::vector<Call> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(OpenUrl(c.text), c.opened != nullptr) << c.text;
    if (c.opened == nullptr) continue;
    expected.push_back({"xdg-open", c.opened});
    // Openers are not waited for: take each call before the next, so the order is known.
    stubs.WaitForCalls(expected.size());
  }
  EXPECT_EQ(stubs.Calls(), expected);
}

TEST_F(LaunchTest, LaunchApplicationPassesTheCommandLineAsArguments) {
  stubs.Add("app");
  const std::string app = stubs.folder() + "/app";
  StatusHandler handler;
  EXPECT_EQ(LaunchApplication(&handler, app.c_str(), "", false), 0);
  EXPECT_EQ(handler.status, "Launching app");
  stubs.WaitForCalls(1);
  EXPECT_EQ(LaunchApplication(&handler, app.c_str(), "-a \"b c\" $(touch pwned) d\\ e", true), 0);
  const std::vector<Call> expected = {
      {"app"},
      {"app", "-a", "b c", "$(touch", "pwned)", "d e"},
  };
  EXPECT_EQ(stubs.WaitForCalls(2), expected);

  EXPECT_EQ(LaunchApplication(nullptr, (stubs.folder() + "/missing").c_str(), "", false), 2);
  EXPECT_EQ(LaunchApplication(nullptr, "", "", false), 2);
  handler.cancelled = true;
  EXPECT_EQ(LaunchApplication(&handler, app.c_str(), "", false), 1);
  usleep(100000);
  EXPECT_EQ(stubs.Calls().size(), 2u);
}

TEST(LaunchProcesses, FindsARunningProgramByItsPath) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  int pid = -1;
  ASSERT_TRUE(FindProcessByBundlePath(nullptr, &pid, self));
  // Another copy of this test program may run beside this one; the lowest id wins.
  EXPECT_LE(pid, getpid());
  char found[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t m = readlink(link.c_str(), found, sizeof found - 1);
  ASSERT_EQ(m, n);
  EXPECT_EQ(std::string(found, size_t(m)), std::string(self));

  EXPECT_FALSE(FindProcessByBundlePath(nullptr, &pid, "/no/such/program"));
  EXPECT_EQ(pid, 0);
  // A prefix of the path is not the path.
  self[n - 1] = 0;
  EXPECT_FALSE(FindProcessByBundlePath(nullptr, &pid, self));
  StatusHandler cancelled;
  cancelled.cancelled = true;
  pid = -1;
  EXPECT_FALSE(FindProcessByBundlePath(&cancelled, &pid, "/proc/self/exe"));
  EXPECT_EQ(pid, 0);
}

}  // namespace
