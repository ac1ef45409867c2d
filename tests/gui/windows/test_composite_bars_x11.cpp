// The painted bars in a real window: a click on a toolbar tab and on the tab bar through xdotool
// reaches the window as their commands, the zoom pop-up's choice reaches the status bar, and the
// window is screenshotted dark and light (kept under $QV_SCENE_DIR when set; GDK_SCALE and
// GTK_THEME from the environment choose the scale and the native controls' theme).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LThemeMetrics.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/PaintTestUtil.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/windows/CompositeScene.h"

namespace {

class RecordingScene : public compositescene::CompositeWindow {
 public:
  void OnCommand(int command, int extra) override {
    commands.push_back(command);
    CompositeWindow::OnCommand(command, extra);
  }
  std::vector<int> commands;
};

void Screenshot(const std::string& import, const std::string& xid, const std::string& name) {
  const char* dir = getenv("QV_SCENE_DIR");
  if (!dir || !*dir || import.empty()) return;
  const char* scale = getenv("GDK_SCALE");
  const std::string path = std::string(dir) + "/" + name + "_x11_" + (scale ? scale : "1") + "x.png";
  auto run = xdisplay::RunPumping({import, "-window", xid, path});
  EXPECT_EQ(run.exitCode, 0) << path;
}

TEST(CompositeBarsRealWindow, ClicksReachTheOwnerAndTheBarsAreDrawn) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  QV_REQUIRE_TOOL(xdotool, "xdotool");
  SetDarkThemeEnabled(true);
  RecordingScene scene;
  ASSERT_TRUE(scene.Build(1000, 640));
  scene.ShowWindow(true);
  ASSERT_TRUE(xdisplay::PumpUntil([&] {
    return AKGtkHost::GetFirstFrameTime() != 0 && AKGtkHost::GetNativeWindowId(scene.nsWindow.Get());
  }));
  const double s = scene.GetBackingScaleFactor();
  const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(scene.nsWindow.Get()));
  auto click = [&](int x, int y) {
    auto run = xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(x),
                                     std::to_string(y), "click", "1"});
    ASSERT_EQ(run.exitCode, 0);
  };
  // The toolbar's "Tools" tab (control pixels are window pixels: the toolbar sits at the top).
  LTabbedToolBarPrivate& toolbar = *scene.toolbar.p;
  xdisplay::Pump(200);
  const LTabbedToolBarTab& tools = toolbar.tabs[3];
  ASSERT_GT(tools.width, 0);
  click(tools.x + tools.width / 2, toolbar.tabRowHeight - toolbar.tabHeight / 2);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return toolbar.currentTab == 3; }));
  EXPECT_NE(std::find(scene.commands.begin(), scene.commands.end(), 3003), scene.commands.end());
  // The third tab of the tab bar.
  int bx, by, bw, bh;
  scene.GetControlRect(compositescene::CompositeWindow::kTabBarId, &bx, &by, &bw, &bh);
  const LRectangle r = scene.tabBar.GetTab(2)->tabRect;
  click(bx + (r.left + r.right) / 2, by + (r.top + r.bottom) / 2);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return scene.tabBar.GetSelectedIndex() == 2; }));
  // A click on the status bar's zoom-in button.
  const int before = scene.status.GetZoom();
  int sx, sy, sw, sh;
  scene.GetControlRect(kControlIdStatusBar, &sx, &sy, &sw, &sh);
  const LStatusBarZoomButton& in = *scene.status.parts[1].zoomIn;
  click(sx + in.x + in.w / 2, sy + in.y + in.h / 2);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return scene.status.GetZoom() == before / 10 * 10 + 10; }));
  // 30 points, or as tall as the theme's zoom pop-up with two points over and under it.
  EXPECT_EQ(sh, int(std::max(30, ThemePopUpHeightInPoints(&scene, 0) + 4) * s));

  const std::string import = qvtest::FindTool("import");
  xdisplay::Pump(300);
  Screenshot(import, xid, "composite_dark");
  scene.DisableDarkTheme();
  RedisplayViewTree(scene.view);
  xdisplay::Pump(300);
  Screenshot(import, xid, "composite_light");
  scene.Destroy();
}

}  // namespace
