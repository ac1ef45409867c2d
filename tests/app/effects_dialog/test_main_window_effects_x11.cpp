// The program under its own X server with fresh folders: a photograph given on the command line
// is listed and selected, Ctrl+E opens "Image Effects" with the effect picker (nothing is in use
// yet), Escape closes the picker and then the dialog, and the main window stays.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "codecs/LImageFileIO.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"
#include "tests/gui/XDisplaySupport.h"

// Last: its macros would clash with the test framework's headers.
#include <X11/Xlib.h>

extern char** environ;

namespace {

class MainWindowEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X display";
    // Held open for the whole test: the test's own server ends with its last client.
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "the X display could not be opened";
    xdotool = qvtest::FindTool("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string folder = dir.file(name);
      mkdir(folder.c_str(), 0700);
      setenv(name, folder.c_str(), 1);
    }
    setenv("HOME", dir.path().c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (display) XCloseDisplay(display);
  }
  std::string Tool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {xdotool};
    all.insert(all.end(), args.begin(), args.end());
    return qvtest::RunTool(all).output;
  }
  std::string FindWindow(const std::string& pattern, int ms = 60000) {
    for (int waited = 0; waited <= ms; waited += 100) {
      const std::string ids = Tool({"search", "--name", pattern});
      if (!ids.empty()) return ids.substr(0, ids.find('\n'));
      usleep(100000);
    }
    return {};
  }
  bool Gone(const std::string& pattern, int ms = 20000) {
    for (int waited = 0; waited <= ms; waited += 100) {
      if (Tool({"search", "--name", pattern}).empty()) return true;
      usleep(100000);
    }
    return false;
  }

  qvtest::TempDir dir;
  std::string xdotool;
  pid_t pid = 0;
  Display* display = nullptr;
};

TEST_F(MainWindowEffects, CtrlEOnASelectedPhotographOpensImageEffects) {
  // A settled installation whose welcome was seen: nothing covers the window or takes its keys.
  SetSettingString("Settings", "CurrentVersion", "12.49");
  SetSettingString("Settings", "InstallDate", "9999999999");
  SetSettingString("Settings", "WelcomeDismissed", "1");
  LImageBuffer photo;
  efxtest::MakePicture(photo, 240, 160);
  const std::string path = dir.file("photo.bmp");
  ASSERT_TRUE(SaveImageFile(&photo, path.c_str()));
  std::vector<std::string> args = {QV_PROGRAM, path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  const std::string main = FindWindow("^Quorvanta");
  ASSERT_FALSE(main.empty()) << "the main window never came";
  // The command line's file is listed once the window's controls exist; until then Ctrl+E only
  // shows a tip, so the key is pressed again until the dialog comes.
  std::string effects;
  for (int attempt = 0; attempt < 15 && effects.empty(); ++attempt) {
    Tool({"windowfocus", "--sync", main});
    Tool({"key", "ctrl+e"});
    effects = FindWindow("^Image Effects$", 4000);
  }
  ASSERT_FALSE(effects.empty()) << "Ctrl+E opened no effects dialog";
  const std::string picker = FindWindow("^Add an effect$", 30000);
  ASSERT_FALSE(picker.empty()) << "with no effect in use the picker comes up";
  Tool({"windowfocus", "--sync", picker});
  Tool({"key", "Escape"});
  EXPECT_TRUE(Gone("^Add an effect$"));
  // A loaded machine may take the focus change late: Escape is pressed until the dialog goes.
  bool closed = false;
  for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
    Tool({"windowfocus", "--sync", effects});
    Tool({"key", "Escape"});
    closed = Gone("^Image Effects$", 5000);
  }
  EXPECT_TRUE(closed);
  EXPECT_FALSE(FindWindow("^Quorvanta", 1000).empty()) << "the main window stays";
  char value[16] = {};
  GetSettingString("Effects", "Show Crop Widget", "", value);
  EXPECT_STREQ(value, "0");
}

}  // namespace
