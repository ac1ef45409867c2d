// The suite launcher in a real window: it opens on the requested tab, an empty search is refused
// with a tip and a typed one opens the search page (through a stand-in xdg-open that records its
// arguments), an installed program's button starts it through gio, and the window keeps its tab. QV_SUITE_SHOTS names a folder for screenshots
// (QV_SUITE_DARK=1 for the dark look).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>

#include "base/settings/LSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "services/suite/QVSuiteLauncherPanel.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/gui/ModalWindowDriver.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

using xdriver::Rect;

class PanelUnderTest : public QVSuiteLauncherPanel {
 public:
  using QVSuiteLauncherPanel::QVSuiteLauncherPanel;
  void OnInitDialog() override {
    QVSuiteLauncherPanel::OnInitDialog();
    std::lock_guard<std::mutex> hold(lock);
    GetControlRect(kSearchBoxId, &search.x, &search.y, &search.w, &search.h);
    GetControlRect(kSearchButtonId, &button.x, &button.y, &button.w, &button.h);
    GetControlRect(kListId, &listRect.x, &listRect.y, &listRect.w, &listRect.h);
    ready = true;
  }
  using Block = QVSuiteTaskTile::Block;
  std::mutex lock;
  Rect search, button, listRect;
  std::atomic<bool> ready{false};
};

class SuiteLauncherX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    if (qvtest::FindTool("xdotool").empty()) GTEST_SKIP() << "xdotool is missing";
    setenv("XDG_DATA_DIRS", home.data().c_str(), 1);
    SetDarkThemeEnabled(xdriver::IsSet("QV_SUITE_DARK"));
  }
  void TearDown() override { unsetenv("XDG_DATA_DIRS"); }
  qvtest::FreshHome home;
};

TEST_F(SuiteLauncherX11, SearchesAndStartsInstalledPrograms) {
  qvtest::TempDir tools;
  qvtest::ToolStubs stubs(tools.path() + "/bin");
  stubs.Add("xdg-open");
  stubs.Add("gio");
  mkdir((home.data() + "/applications").c_str(), 0755);
  qvtest::WriteFile(home.data() + "/applications/ostrel-drawbrook.desktop",
                    "[Desktop Entry]\nType=Application\nName=D\nExec=true\n");

  PanelUnderTest panel("Graphics");
  xdriver::ModalWindowDriver driver("Ostrel Software Suite", "QV_SUITE_SHOTS", "QV_SUITE_DARK");
  driver.Start([&](xdriver::ModalWindowDriver& d) {
    for (int i = 0; i < 300 && !panel.ready; ++i) d.Sleep(100);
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
    for (int i = 0; i < 100 && !read; ++i) d.Sleep(50);
    d.Shot("suite-open", true);
    d.Click(button);
    d.Shot("suite-empty-search", true);
    d.Click(search, 0.05f);
    d.Type("photo editor");
    d.Key("Return");
    // Each step waits for what it starts: a loaded machine takes its time over the clicks.
    auto called = [&](const char* tool) {
      for (int i = 0; i < 300; ++i, d.Sleep(100))
        for (const auto& call : stubs.Calls())
          if (!call.empty() && call[0] == tool) return;
    };
    called("xdg-open");
    // The last product (Drawbrook, installed, listed after the missing ones) starts.
    if (!blocks.empty()) {
      const PanelUnderTest::Block last = blocks.back();
      // A window fitted to a small screen shows less of the list: the wheel scrolls to its end,
      // where the last button stands as far above the list's foot as above the document's end.
      int buttonY = (last.buttonTop + last.buttonBottom) / 2;
      if (last.buttonBottom > listRect.h) {
        d.Run({"mousemove", "--window", d.xid, std::to_string(listRect.x + 20), std::to_string(listRect.y + 20)});
        d.Run({"click", "--repeat", "20", "--delay", "30", "5"});
        d.Sleep(400);
        buttonY = listRect.h - (last.bottom + blocks.front().top - buttonY);
      }
      d.Click({listRect.x + (last.buttonLeft + last.buttonRight) / 2, listRect.y + buttonY, 0, 0});
      called("gio");
      d.Shot("suite-run", true);
    }
    // The window is ended from its own thread, as its close box would.
    LRunLoop::Post([&panel] { panel.EndDialog(0); });
  });
  panel.Run(nullptr);
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  const auto calls = stubs.WaitForCalls(2);
  bool searched = false, launched = false;
  for (const auto& call : calls) {
    if (call.size() == 2 && call[0] == "xdg-open")
      searched = searched || call[1].find("/cgi-bin/search.exe?q=photo%20editor&site=") != std::string::npos;
    if (call.size() == 3 && call[0] == "gio")
      launched = launched || (call[1] == "launch" &&
                              call[2] == home.data() + "/applications/ostrel-drawbrook.desktop");
  }
  EXPECT_TRUE(searched);
  EXPECT_TRUE(launched);
  char tab[260];
  GetSettingString("Settings", "SelectedTab", "", tab);
  EXPECT_STREQ(tab, "Graphics");
  EXPECT_EQ(GetSettingInt("SuiteUsage", "ar", 0), 1);
}

}  // namespace
