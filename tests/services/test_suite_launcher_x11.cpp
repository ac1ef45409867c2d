// The suite launcher in a real window: it opens on the requested tab, an empty search is refused
// with a tip and a typed one opens the search page (through a stand-in xdg-open that records its
// arguments), an installed program's button starts it through gio, and the window keeps its tab. QV_SUITE_SHOTS names a folder for screenshots
// (QV_SUITE_DARK=1 for the dark look).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "base/settings/LSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "services/suite/QVSuiteLauncherPanel.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

class PanelUnderTest : public QVSuiteLauncherPanel {
 public:
  using QVSuiteLauncherPanel::QVSuiteLauncherPanel;
  void OnInitDialog() override {
    QVSuiteLauncherPanel::OnInitDialog();
    std::lock_guard<std::mutex> hold(lock);
    GetControlRect(kSearchBoxId, &search.x, &search.y, &search.w, &search.h);
    GetControlRect(kSearchButtonId, &button.x, &button.y, &button.w, &button.h);
    GetControlRect(kListId, &listRect.x, &listRect.y, &listRect.w, &listRect.h);
    for (const Block& b : list.blocks) blocks.push_back(b);
    ready = true;
  }
  using Block = QVSuiteTaskTile::Block;
  std::mutex lock;
  Rect search, button, listRect;
  std::vector<Block> blocks;
  std::atomic<bool> ready{false};
};

class SuiteLauncherX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    if (qvtest::FindTool("xdotool").empty()) GTEST_SKIP() << "xdotool is missing";
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", data.path().c_str(), 1);
    const char* dark = getenv("QV_SUITE_DARK");
    SetDarkThemeEnabled(dark && dark[0] == '1');
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
  }
  int Tool(std::vector<std::string> args) {
    args.insert(args.begin(), qvtest::FindTool("xdotool"));
    return qvtest::RunTool(args).exitCode;
  }
  std::string WaitWindow(const std::string& name) {
    for (int i = 0; i < 80; ++i) {
      const std::string out =
          qvtest::RunTool({qvtest::FindTool("xdotool"), "search", "--onlyvisible", "--name", "^" + name + "$"}).output;
      if (!out.empty()) return out.substr(0, out.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return "";
  }
  void Shot(const std::string& name) {
    const char* folder = getenv("QV_SUITE_SHOTS");
    if (!folder) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const char* scale = getenv("GDK_SCALE");
    const char* dark = getenv("QV_SUITE_DARK");
    qvtest::RunTool({qvtest::FindTool("import"), "-window", "root",
                     std::string(folder) + "/" + name + "-" + (scale ? scale : "1") + "-" +
                         (dark && dark[0] == '1' ? "dark" : "light") + ".png"});
  }
  void Click(const std::string& xid, int x, int y) {
    Tool({"mousemove", "--window", xid, std::to_string(x), std::to_string(y), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  qvtest::TempDir config, data;
};

TEST_F(SuiteLauncherX11, SearchesAndStartsInstalledPrograms) {
  qvtest::TempDir tools;
  qvtest::ToolStubs stubs(tools.path() + "/bin");
  stubs.Add("xdg-open");
  stubs.Add("gio");
  mkdir((data.path() + "/applications").c_str(), 0755);
  qvtest::WriteFile(data.path() + "/applications/ostrel-drawbrook.desktop", "[Desktop Entry]\nType=Application\nName=D\nExec=true\n");

  PanelUnderTest panel("Graphics");
  std::atomic<bool> timedOut{false};
  std::thread driver([&] {
    const std::string xid = WaitWindow("Ostrel Software Suite");
    if (xid.empty() || !panel.ready) return;
    Tool({"windowfocus", "--sync", xid});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Rect search, button, listRect;
    std::vector<PanelUnderTest::Block> blocks;
    {
      std::lock_guard<std::mutex> hold(panel.lock);
      search = panel.search, button = panel.button, listRect = panel.listRect;
    }
    // The blocks as last painted at the list's shown width, read on the window's thread.
    std::atomic<bool> read{false};
    LRunLoop::Post([&] {
      blocks = panel.list.blocks;
      read = true;
    });
    for (int i = 0; i < 100 && !read; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Shot("suite-open");
    Click(xid, button.x + button.w / 2, button.y + button.h / 2);
    Shot("suite-empty-search");
    Click(xid, search.x + 10, search.y + search.h / 2);
    Tool({"type", "--delay", "40", "photo editor"});
    Tool({"key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The last product (Drawbrook, installed, listed after the missing ones) starts.
    if (!blocks.empty()) {
      const PanelUnderTest::Block last = blocks.back();
      // A window fitted to a small screen shows less of the list: the wheel scrolls to its end,
      // where the last button stands as far above the list's foot as above the document's end.
      int buttonY = (last.buttonTop + last.buttonBottom) / 2;
      if (last.buttonBottom > listRect.h) {
        Tool({"mousemove", "--window", xid, std::to_string(listRect.x + 20), std::to_string(listRect.y + 20)});
        Tool({"click", "--repeat", "20", "--delay", "30", "5"});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        buttonY = listRect.h - (last.bottom + blocks.front().top - buttonY);
      }
      Click(xid, listRect.x + (last.buttonLeft + last.buttonRight) / 2, listRect.y + buttonY);
      Shot("suite-run");
    }
    // The window is ended from its own thread, as its close box would.
    LRunLoop::Post([&panel] { panel.EndDialog(0); });
  });
  panel.Run(nullptr);
  driver.join();
  EXPECT_FALSE(timedOut);
  const auto calls = stubs.WaitForCalls(2);
  bool searched = false, launched = false;
  for (const auto& call : calls) {
    if (call.size() == 2 && call[0] == "xdg-open")
      searched = searched || call[1].find("/cgi-bin/search.exe?q=photo%20editor&site=") != std::string::npos;
    if (call.size() == 3 && call[0] == "gio")
      launched = launched || (call[1] == "launch" && call[2] == data.path() + "/applications/ostrel-drawbrook.desktop");
  }
  EXPECT_TRUE(searched);
  EXPECT_TRUE(launched);
  char tab[260];
  GetSettingString("Settings", "SelectedTab", "", tab);
  EXPECT_STREQ(tab, "Graphics");
  EXPECT_EQ(GetSettingInt("SuiteUsage", "ar", 0), 1);
}

}  // namespace
