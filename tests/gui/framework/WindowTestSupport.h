// Helpers of the window tests: the headless host with a chosen screen, windows closed after each
// test, a dialog that records what reaches it, and waits that run the main loop.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "graphics/LGuiCocoaImage.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LDialog.h"
#include "gui/framework/LWindowMessages.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"
#include "tests/gui/PaintTestUtil.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace wintest {

inline AKHeadlessHost* Host() { return AKHeadlessHost::GetDefault(); }

// Runs the loop until the condition holds or ms pass; true when it held.
inline bool RunUntil(const std::function<bool()>& condition, uint32_t ms = 2000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    LRunLoop::RunOnce(10);
  }
  return true;
}

// A square image of one colour, size x size pixels.
inline LGuiCocoaImage SolidIcon(int size, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  LGuiCocoaImage image;
  image.SetSurface(s);
  cairo_surface_destroy(s);
  return image;
}

// A dialog that records commands and messages and can answer OK and Cancel as told.
class RecordingDialog : public LDialog, public LInterWinMessageHandler {
 public:
  void OnCommand(int command, int extra) override {
    commands.push_back(command);
    if (onCommand) onCommand(command);
    LDialog::OnCommand(command, extra);
  }
  void UpdateControls() override { ++updates; }
  bool OnOK() override { return acceptOK; }
  void OnWindowReady() override {
    ++readyCalls;
    if (onReady) onReady();
  }
  void OnWindowMessage(int id, uint64_t data1, uint64_t data2) override {
    messages.push_back({id, data1, data2});
    messageOnMainThread = LRunLoop::IsMainThread();
  }

  struct Message {
    int id;
    uint64_t data1, data2;
  };
  std::vector<int> commands;
  std::vector<Message> messages;
  std::function<void()> onReady;
  std::function<void(int)> onCommand;  // sees each command as it arrives
  int updates = 0;
  int readyCalls = 0;
  bool acceptOK = true;
  bool messageOnMainThread = false;
};

// Every test starts with one 1440 x 900 screen at the given scale and ends with no window left.
class WindowTest : public ::testing::Test {
 protected:
  void UseScreen(double scale, double width = 1440, double height = 900) {
    Host()->SetSingleScreen(width, height, scale);
  }
  void SetUp() override { UseScreen(1.0); }
  void TearDown() override {
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) w->Close();
    LRunLoop::RunPending();
  }
};

// The same with a private settings folder.
class SettingsWindowTest : public WindowTest {
 protected:
  qvtest::FreshHome home;
  qvtest::TempDir dir;
};

// A dialog of 480 x 360 points to put controls in, driven through the headless host.
class ControlsWindowTest : public SettingsWindowTest {
 protected:
  void Build(double scale = 1.0, bool dark = false) {
    UseScreen(scale);
    SetDarkThemeEnabled(true);
    ASSERT_TRUE(dialog.CreateDialogWindow(int(480 * scale), int(360 * scale), nullptr));
    if (dark) dialog.EnableDarkTheme();
    else dialog.DisableDarkTheme();
  }
  void Show() {
    dialog.ShowWindow(true);
    dialog.ready = true;
    LRunLoop::RunPending();
  }
  void TearDown() override {
    dialog.Destroy();
    SettingsWindowTest::TearDown();
  }
  AKWindow* Native() { return dialog.nsWindow.Get(); }
  int Count(int command) const {
    int n = 0;
    for (int c : dialog.commands) n += c == command;
    return n;
  }
  // The window drawn once, read at many points of that one look: each drawing paints the whole
  // window, which a scan of a control's pixels should not repeat for every pixel.
  class DrawnWindow {
   public:
    DrawnWindow(cairo_surface_t* surface, double scale) : s(surface), scale(scale) {
      cairo_surface_flush(s);
    }
    ~DrawnWindow() { cairo_surface_destroy(s); }
    DrawnWindow(const DrawnWindow&) = delete;
    DrawnWindow& operator=(const DrawnWindow&) = delete;
    // The colour (0xRRGGBB) at a point of the client area (points).
    uint32_t At(double x, double y) const {
      const unsigned char* data = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      const auto* px =
          reinterpret_cast<const uint32_t*>(data + int(y * scale) * stride) + int(x * scale);
      return *px & 0xFFFFFF;
    }

   private:
    cairo_surface_t* s;
    double scale;
  };
  DrawnWindow Draw() { return DrawnWindow(Host()->RenderWindow(Native()), dialog.GetBackingScaleFactor()); }
  // The colour (0xRRGGBB) of the window drawn now at a point of the client area (points).
  uint32_t PixelAt(double x, double y) { return Draw().At(x, y); }
  // Its green channel, the grey value of a grey.
  int GreyAt(double x, double y) { return int((PixelAt(x, y) >> 8) & 0xFF); }

  RecordingDialog dialog;
};

}  // namespace wintest
