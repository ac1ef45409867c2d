// The real program under an X server of its own, each run with fresh settings, caches and
// runtime folders, driven from outside with xdotool and X client messages as a user would, and
// its windows looked up over an X connection of the test's own.
// Include it last: the X headers' macros would clash with the test framework's.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/LStartupOptions.h"
#include "base/settings/LSettings.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FreshHome.h"
#include "tests/support/MadeOnce.h"
#include "tests/support/TestSupport.h"
#include "tests/support/X11Windows.h"

// After the test framework's headers, whose names the X headers' macros would take.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

extern char** environ;

constexpr const char* kTitle = "Quorvanta by Ostrel Software";
// Feature flags pinned for tests that look at the main window's controls.
constexpr const char* kSettledFeatureFlags =
    "QUORVANTARecentfilesonRfleFHoeHtppQUORVANTAOutputfolderpdloffQUORVANTAOutputformattopoff"
    "EwdjIc2rZTUvJ9soSJkqQUORVANTAOilpaintfilteronQUORVANTARemovedropdownoffPb4xDFWwINdwIwlp"
    "QUORVANTARemovebgtboffOqwwNFyqQUORVANTAShowoutfilesize2offQUORVANTANewoutdirlabeloffXpar"
    "QUORVANTASetoutfolderoffUTfgPz6rOVJrOElvBISrDfsvUyza";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X display";
    // Held open for the whole test: the test's own server ends with its last client.
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "the X display could not be opened";
    windows = std::make_unique<xwindows::Windows>();
    if (!windows->Connected()) GTEST_SKIP() << "the X display could not be opened";
    xdotool = qvtest::FindTool("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
    // The first closing would open the first-run page in whatever browser the machine has.
    SetSettingString("Settings", "Thanks", "1");
    // System libraries keep caches until exit; the status is what is tested here.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  void TearDown() override {
    for (pid_t pid : started) {
      if (kill(pid, 0) == 0) kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (display) XCloseDisplay(display);
  }

  // Where a start's output goes and the folder it starts in; empty: as this process's.
  struct Launch {
    std::string folder, out, err;
  };
  pid_t Start(const std::vector<std::string>& args = {}, const Launch& launch = {}) {
    std::vector<std::string> all = {qvtest::ProgramPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!launch.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
    if (!launch.out.empty())
      posix_spawn_file_actions_addopen(&actions, 1, launch.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!launch.err.empty())
      posix_spawn_file_actions_addopen(&actions, 2, launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    started.push_back(pid);
    return pid;
  }
  // The exit status, or -1 when the process has not ended within ms.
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
  // The first shown window whose whole name is the text, waiting up to ms: keys sent to a window
  // before it is mapped go nowhere.
  // The name is an extended regular expression matched in any case, as xdotool's search takes it.
  std::string FindWindow(const std::string& name, int ms = 30000) {
    const uint32_t found = xwindows::Windows::WaitFor([&] { return windows->First({"^" + name + "$"}); }, ms);
    return found ? std::to_string(found) : std::string();
  }
  // Waits until no shown window (or with shownOnly false, no window at all) has the name (a
  // pattern as FindWindow's); true when it went.
  bool Gone(const std::string& name, int ms = 20000, bool shownOnly = true) {
    for (int waited = 0;; waited += 50) {
      if (windows->Find({"^" + name + "$", "", 0, shownOnly}).empty()) return true;
      if (waited >= ms) return false;
      usleep(50000);
    }
  }
  std::string WindowName(const std::string& window) { return windows->Name(uint32_t(std::stoul(window))); }
  // The box the window shows over itself, as the desktop's dialogs are: a shown window of the
  // program that is transient for it, with the title when one is given (a box's title names its
  // subject). Empty when none comes within ms.
  std::string FindBoxOver(const std::string& window, const std::string& title = "",
                          int ms = 30000) {
    const uint32_t owner = uint32_t(std::stoul(window));
    // Asked over the test's XCB connection: a box that closes while it is looked at (the one
    // answered a moment before) gives an error there, where through Xlib it ended the test process.
    const uint32_t found = xwindows::Windows::WaitFor(
        [&]() -> uint32_t {
          for (uint32_t id : ProgramWindows()) {
            if (windows->TransientFor(id) == owner && (title.empty() || windows->Name(id) == title))
              return id;
          }
          return 0;
        },
        ms);
    return found ? std::to_string(found) : std::string();
  }
  // The program's shown windows, one id a line.
  std::string ShownWindows() { return xwindows::Windows::Lines(ProgramWindows()); }
  std::vector<uint32_t> ProgramWindows() { return windows->Find({"", "quorvanta"}); }
  // A shown window of the program without a name that was not among before (ShownWindows): an
  // open menu, a window of its own. Empty when there is none.
  std::string NewMenuWindow(const std::string& before) {
    const std::string now = ShownWindows();
    for (size_t at = 0, end; (end = now.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string id = now.substr(at, end - at);
      const bool isNew = ("\n" + before).find("\n" + id + "\n") == std::string::npos;
      if (isNew && WindowName(id).empty()) return id;
    }
    return {};
  }
  // The nameless window (a menu) that came up since before (ShownWindows), waiting up to ms for
  // it: keys sent before a menu's window shows reach the window under it. Empty when none came.
  std::string WaitForNewMenu(const std::string& before, int ms = 5000) {
    std::string menu;
    for (int waited = 0; waited < ms && menu.empty(); waited += 100) {
      usleep(100000);
      menu = NewMenuWindow(before);
    }
    return menu;
  }
  // Gives the window the keyboard and waits until it holds it, so that the keys that follow reach
  // it even on a slow first start.
  void Focus(const std::string& window) {
    const uint32_t id = uint32_t(std::stoul(window));
    for (int i = 0; i < 100; ++i) {
      windows->GiveFocus(id);
      if (windows->Focused() == id) return;
      usleep(100000);
    }
    ADD_FAILURE() << "window " << window << " never took the keyboard";
  }
  // Waits up to a minute for a written output: a finished picture, never an empty file (a name
  // reserved in the renaming modes is empty until the picture replaces it).
  static void WaitForOutput(const std::string& path) {
    struct stat st {};
    for (int i = 0; i < 600 && !(stat(path.c_str(), &st) == 0 && st.st_size > 0); ++i) usleep(100000);
  }
  // The program's scale factor, which it takes from GDK_SCALE as GTK does: its windows' pixels
  // are so many times its points.
  static int Scale() {
    const char* scale = getenv("GDK_SCALE");
    const int k = scale ? atoi(scale) : 1;
    return k > 0 ? k : 1;
  }
  void Click(const std::string& window, int x, int y) {
    Tool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    Tool({"click", "1"});
  }
  // Clicks the welcome overlay until the click has reached it: on a slow start it comes up late.
  void DismissWelcome(const std::string& window) {
    for (int i = 0; i < 300 && Setting("Settings", "WelcomeDismissed") != "1"; ++i) {
      if (i % 20 == 0) Click(window, 300, 200);
      usleep(100000);
    }
    ASSERT_EQ(Setting("Settings", "WelcomeDismissed"), "1");
  }
  // An installation that has run before, with the flags given ("Software"/"SVar" tokens): a
  // fresh one draws every flag anew at its first start.
  void SettleInstallation(const char* flags) {
    SetSettingString("Settings", "CurrentVersion", kProgramVersionText);
    SetSettingString("Settings", "InstallDate", "9999999999");
    SetSettingString("Software", "SVar", flags);
  }
  // Whole, however long: the feature flags' record runs past any fixed field.
  std::string Setting(const char* section, const char* key) {
    LStringLongTemplate<char> value;
    GetSettingLongString(section, key, "", value);
    return value.CStr();
  }

  // The program's home, HOME and XDG folders: fresh for each test.
  qvtest::FreshHome dir;
  std::string xdotool;
  std::vector<pid_t> started;
  Display* display = nullptr;
  std::unique_ptr<xwindows::Windows> windows;
};

// Asks the window to close as a window manager's close button does.
inline void SendDeleteWindow(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
}

// A folder of pictures made with ImageMagick (drawn once for the build folder: RunToolOnce): a PNG
// with alpha, a JPEG and a damaged file.
class ProgramConvertTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    convert = qvtest::FindTool("convert");
    identify = qvtest::FindTool("identify");
    if (convert.empty() || identify.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    in = dir.file("in");
    out = dir.file("out");
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_TRUE(qvtest::RunToolOnce({convert, "-size", "1280x960", "gradient:red-blue", "-alpha", "set", "-channel",
                                     "A", "-evaluate", "set", "50%", in + "/alpha.png"}));
    ASSERT_TRUE(qvtest::RunToolOnce({convert, "-size", "1600x1200", "plasma:fractal", "-quality", "100", in + "/photo.jpg"}));
    ASSERT_TRUE(qvtest::WriteFile(in + "/damaged.png", "\x89PNG\r\n\x1a\nnot a picture at all"));
  }
  // "format width height" of a written file.
  std::string Identify(const std::string& path) {
    return qvtest::RunTool({identify, "-format", "%m %w %h", path}).output;
  }
  std::string convert, identify, in, out;
};
