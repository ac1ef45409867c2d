// A self-drawn text field in a real window on an X display through the GTK host: text typed with
// xdotool, letters outside the keyboard layout and a dead-key composition from the input method
// included, lands in the field whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/framework/LDialog.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextField.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(RealSelfDrawnField, TypedTextLandsWholeThroughTheInputMethod) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  const std::string xdotool = qvtest::FindTool("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is missing";
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    return xdisplay::RunPumping(args).exitCode;
  };
  LDialog dialog;
  ASSERT_TRUE(dialog.CreateDialogWindow(480, 160, nullptr));
  dialog.CreatePaintControl(5);
  dialog.MoveControl(5, 0, 0, 480, 160);
  LSelfDrawnRoot root(1);
  root.BindHost(&dialog, 5);
  const float bounds[4] = {20, 20, 420, 50};
  LSelfDrawnTextField* field = CreateSelfDrawnTextField(&root, 2, bounds, true);
  dialog.ShowWindow(true);
  ASSERT_TRUE(xdisplay::PumpUntil([&] {
    return AKGtkHost::GetFirstFrameTime() != 0 && AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()) != 0;
  }, 15000));
  const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(dialog.nsWindow.Get()));
  ASSERT_EQ(xdo({"windowfocus", "--sync", xid}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.nsWindow->IsKeyWindow(); }, 10000));
  // Into the field: its bounds are window pixels, as xdotool's are.
  ASSERT_EQ(xdo({"mousemove", "--window", xid, "60", "35", "click", "1"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return field->focused; }, 10000));
  const std::string typed = "Gr\u00fc\u00dfe \u4e2d\u6587 \u2713";
  ASSERT_TRUE(xdisplay::TypeEachLetter(xdotool, typed, [&] { return field->GetText(); }));
  std::string expected = typed;
  ASSERT_EQ(xdo({"key", "--delay", "100", "space", "dead_acute", "e"}), 0);
  expected += " \u00e9";
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return field->GetText() == expected; }, 15000))
      << "the field holds \"" << field->GetText() << "\"";
  // Ctrl+A stays a shortcut: it selects all, and the next letter replaces the selection.
  ASSERT_EQ(xdo({"key", "--delay", "100", "ctrl+a", "x"}), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return field->GetText() == "x"; }, 15000))
      << "the field holds \"" << field->GetText() << "\"";
  root.UnbindHost();
  dialog.Destroy();
  xdisplay::Pump(50);
}

}  // namespace
