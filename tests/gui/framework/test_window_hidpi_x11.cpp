// A real window at a scale factor of 2 (the desktop's GDK_SCALE): the window's backing scale is
// the window's scale factor, painted controls count twice the pixels of their points, and clicks
// arrive in device pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/gui/PaintTestUtil.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/gui/framework/WindowScene.h"

namespace {

// Before GTK opens the display.
const bool kScaleSet = [] { return setenv("GDK_SCALE", "2", 1) == 0; }();

TEST(RealWindowHiDpi, ScaleFactorTwoDoublesThePixels) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  QV_REQUIRE_TOOL(xdotool, "xdotool");
  windowscene::SceneWindow scene;
  ASSERT_TRUE(scene.Build(480, 240, 2, 2));
  ASSERT_EQ(scene.GetBackingScaleFactor(), 2.0);
  scene.ShowWindow(true);
  ASSERT_TRUE(xdisplay::PumpUntil([&] {
    return AKGtkHost::GetFirstFrameTime() != 0 && AKGtkHost::GetNativeWindowId(scene.nsWindow.Get());
  }));
  int x, y, w, h;
  scene.GetControlRect(1000, &x, &y, &w, &h);
  EXPECT_EQ(scene.controls[0]->width, w);
  EXPECT_EQ(scene.nsWindow->GetFrame().Width(), 240);  // points
  // xdotool moves in device pixels; the control sees its own device pixels.
  const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(scene.nsWindow.Get()));
  auto run = xdisplay::RunPumping({xdotool, "mousemove", "--window", xid, std::to_string(x + 20),
                                   std::to_string(y + 10), "click", "1"});
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return scene.controls[0]->clicks == 1; }));
  scene.Destroy();
  (void)kScaleSet;
}

}  // namespace
