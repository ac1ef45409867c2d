// The real program's main window under an X server of its own: files dropped on the list from a
// second X client become rows that a handed-over command line then converts.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

// Last: their macros would clash with the test framework's headers.
#include "tests/app/XdndSource.h"

extern char** environ;

namespace {

constexpr const char* kTitle = "Quorvanta by Ostrel Software";
constexpr const char* kFlags =
    "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
    "EwdjIc2rZTUvJ9soSJkqQUORVANTAOilpaintfilteronQUORVANTARemovedropdownoffPb4xDFWwINdwIwlp"
    "QUORVANTARemovebgtboffOqwwNFyqQUORVANTAShowoutfilesize2offQUORVANTANewoutdirlabeloffXpar"
    "QUORVANTASetoutfolderoffUTfgPz6rOVJrOElvBISrDfsvUyza";

class MainWindowX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X display";
    // Held open for the whole test: the test's own server ends with its last client.
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "the X display could not be opened";
    xdotool = qvtest::FindTool("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    if (qvtest::FindTool("convert").empty() || qvtest::FindTool("identify").empty())
      GTEST_SKIP() << "ImageMagick is not installed";
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      std::string folder = dir.file(name);
      mkdir(folder.c_str(), 0700);
      setenv(name, folder.c_str(), 1);
    }
    setenv("HOME", dir.path().c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // A settled installation with fixed feature flags, the welcome already seen.
    SetSettingString("Settings", "CurrentVersion", "12.49");
    SetSettingString("Settings", "InstallDate", "9999999999");
    SetSettingString("Settings", "WelcomeDismissed", "1");
    SetSettingString("Software", "SVar", kFlags);
  }
  void TearDown() override {
    for (pid_t pid : started) {
      if (kill(pid, 0) == 0) kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (display) XCloseDisplay(display);
  }
  pid_t Start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {QV_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    started.push_back(pid);
    return pid;
  }
  int WaitExit(pid_t pid, int ms) {
    for (int waited = 0; waited <= ms; waited += 20) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        started.erase(std::remove(started.begin(), started.end(), pid), started.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return -1;
  }
  std::string Tool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {xdotool};
    all.insert(all.end(), args.begin(), args.end());
    return qvtest::RunTool(all).output;
  }
  std::string FindWindow(int ms = 60000) {
    for (int waited = 0; waited <= ms; waited += 100) {
      std::string ids = Tool({"search", "--name", std::string("^") + kTitle + "$"});
      if (!ids.empty()) return ids.substr(0, ids.find('\n'));
      usleep(100000);
    }
    return {};
  }
  std::string Setting(const char* section, const char* key) {
    char value[4096];
    GetSettingString(section, key, "", value);
    return value;
  }
  std::string Picture(const std::string& name, const char* size) {
    const std::string path = dir.file(name);
    EXPECT_EQ(qvtest::RunTool({qvtest::FindTool("convert"), "-size", size, "gradient:red-blue", path}).exitCode, 0);
    return path;
  }

  qvtest::TempDir dir;
  std::string xdotool;
  std::vector<pid_t> started;
  Display* display = nullptr;
};

TEST_F(MainWindowX11, FilesDroppedOnTheListAreConvertedByTheNextCommandLine) {
  // Names a shell or a URI would take apart.
  const std::vector<std::string> files = {Picture("first photo.jpg", "64x48"), Picture("cost $5 #2.png", "40x30")};
  const std::string out = dir.file("out");
  mkdir(out.c_str(), 0700);
  const pid_t pid = Start();
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty());
  usleep(1500000);
  // Over the list: below the menu bar and the toolbar, at the left.
  int x = 0, y = 0;
  const std::string geometry = Tool({"getwindowgeometry", "--shell", window});
  sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &x);
  sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &y);
  const xdnd::DropResult drop = xdnd::DropFiles(std::stoul(window), x + 120, y + 220, files);
  EXPECT_TRUE(drop.accepted);
  EXPECT_TRUE(drop.dataSent);
  // The newest row leads the recent files once the rows exist.
  for (int i = 0; i < 100 && Setting("RecentFiles", "0").empty(); ++i) usleep(100000);
  EXPECT_EQ(Setting("RecentFiles", "0"), files[1]);
  EXPECT_EQ(Setting("RecentFiles", "1"), files[0]);

  const pid_t second = Start({"-OutputFormat", "PNG", "-OutputFolder", out, "-Overwrite", "1", "-SelectAll",
                              "-Convert", "-Exit"});
  EXPECT_EQ(WaitExit(second, 60000), 0);
  EXPECT_EQ(WaitExit(pid, 120000), 0);
  const qvtest::ToolResult a = qvtest::RunTool({qvtest::FindTool("identify"), "-format", "%m %wx%h", out + "/first photo.png"});
  EXPECT_EQ(a.output, "PNG 64x48");
  const qvtest::ToolResult b = qvtest::RunTool({qvtest::FindTool("identify"), "-format", "%m %wx%h", out + "/cost $5 #2.png"});
  EXPECT_EQ(b.output, "PNG 40x30");
}

}  // namespace
