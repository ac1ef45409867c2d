// A self-drawn dialog in a real window on an X display, driven with xdotool as a user would: text
// with letters outside the keyboard layout and a dead key into the edit, the spin field stepped
// with its arrows and the keys, the combo box's drop-down opened with a click and an entry chosen
// with the keys, the check box toggled with Space, and a long text scrolled with the wheel, clicks
// on the scroll bar's trough and its slider dragged. With QV_SELFDRAWN_SHOTS set to a folder, each state is saved there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

class DemoDialog : public LSelfDrawnWindow {
 public:
  DemoDialog() : LSelfDrawnWindow(50) {}
  void CreateControls() override {
    const float cw = float(ScaleX(1.0f)), ch = float(ScaleY(1.0f));
    auto row = [&](int i) { return ch * (1.0f + 2.2f * float(i)); };
    auto rect = [&](float l, float t, float w, float h, float out[4]) {
      out[0] = l, out[1] = t, out[2] = l + w, out[3] = t + h;
    };
    float b[4];
    const float labelW = 10 * cw, x = 2 * cw + labelW, h = std::round(1.8f * ch);
    const char* captions[] = {"Name:", "Count:", "Charset:"};
    for (int i = 0; i < 3; ++i) {
      rect(2 * cw, row(i), labelW, h, b);
      LSelfDrawnLabel* l = CreateSelfDrawnLabel(this, 20 + i, b);
      l->SetText(captions[i]);
      l->format.verticalAlignment = 1;
    }
    rect(x, row(0), 30 * cw, h, b);
    edit = CreateSelfDrawnEdit(this, 10, b);
    rect(x, row(1), 12 * cw, h, b);
    spin = CreateSelfDrawnIntSpinField(this, 11, b);
    rect(x, row(2), 20 * cw, h, b);
    combo = CreateSelfDrawnComboBox(this, 12, b);
    for (int i = 0; i < 30; ++i) combo->AddItem(("Charset " + std::to_string(i)).c_str());
    rect(x, row(3), 30 * cw, h, b);
    check = CreateSelfDrawnCheckBox(this, 13, b);
    check->SetText("Send a copy to myself");
    rect(2 * cw, row(4), 40 * cw, 8 * ch, b);
    view = CreateSelfDrawnTextView(this, 14, b);
    std::string text;
    for (int i = 1; i <= 80; ++i) text += "Line " + std::to_string(i) + " of a long text in a self-drawn view.\n";
    view->SetText(text);
    rect(32 * cw, row(4) + 8 * ch + ch, 10 * cw, h, b);
    CreateSelfDrawnDefaultButton(this, "OK", b);
    focusRing = true;
  }
  LSelfDrawnEdit* edit = nullptr;
  LSelfDrawnIntSpinField* spin = nullptr;
  LSelfDrawnComboBox* combo = nullptr;
  LSelfDrawnCheckBox* check = nullptr;
  LSelfDrawnTextView* view = nullptr;
};

TEST(RealSelfDrawnDialog, EditSpinComboCheckBoxAndTextViewAsAUserDrivesThem) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  const std::string xdotool = qvtest::FindTool("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is missing";
  auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    return xdisplay::RunPumping(args).exitCode;
  };
  const char* shots = getenv("QV_SELFDRAWN_SHOTS");
  const std::string importTool = qvtest::FindTool("import");
  auto shot = [&](const std::string& name) {
    if (!shots || importTool.empty()) return;
    xdisplay::Pump(300);
    xdisplay::RunPumping({importTool, "-window", "root", std::string(shots) + "/" + name + ".png"});
  };
  DemoDialog dialog;
  LSelfDrawnHostWindow host(&dialog);
  ASSERT_TRUE(host.CreateDialogWindow(760, 620, nullptr));
  host.InitAndShow(1, true);
  ASSERT_TRUE(xdisplay::PumpUntil([&] {
    return AKGtkHost::GetFirstFrameTime() != 0 && AKGtkHost::GetNativeWindowId(host.nsWindow.Get()) != 0;
  }, 15000));
  ASSERT_NE(dialog.edit, nullptr);
  // The window's own scroll bars and corner exist, and its background came by message.
  EXPECT_NE(dialog.verticalBar, nullptr);
  EXPECT_TRUE(dialog.scrollingEnabled);
  const std::string xid = std::to_string(AKGtkHost::GetNativeWindowId(host.nsWindow.Get()));
  ASSERT_EQ(xdo({"windowfocus", "--sync", xid}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return host.nsWindow->IsKeyWindow(); }, 10000));
  const double k = host.GetBackingScaleFactor();
  auto click = [&](const LSelfDrawnControl* c, float fx, float fy, const char* button = "1") {
    float local[4] = {c->bounds[0], c->bounds[1], c->bounds[2], c->bounds[3]};
    int px = int(local[0] + fx * (local[2] - local[0])), py = int(local[1] + fy * (local[3] - local[1]));
    if (c->parent != &dialog) {  // a child of a child: its parent's origin first
      px += int(c->parent->bounds[0]);
      py += int(c->parent->bounds[1]);
    }
    return xdo({"mousemove", "--window", xid, std::to_string(px), std::to_string(py), "click",
                button});
  };
  // Text: letters outside the layout, then a dead-key composition.
  ASSERT_EQ(click(dialog.edit, 0.5f, 0.5f), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.edit->focused; }, 10000));
  const std::string typed = "Gr\u00fc\u00dfe \u4e2d\u6587";
  ASSERT_TRUE(xdisplay::TypeEachLetter(xdotool, typed, [&] { return dialog.edit->GetText(); }));
  ASSERT_EQ(xdo({"key", "--delay", "100", "space", "dead_acute", "e"}), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return dialog.edit->GetText() == typed + " \u00e9"; }, 15000))
      << "the edit holds \"" << dialog.edit->GetText() << "\"";
  shot("1-edit");
  // Spin field: two clicks on the up arrow, then the keys in its edit.
  ASSERT_EQ(click(dialog.spin->up, 0.5f, 0.5f), 0);
  ASSERT_EQ(click(dialog.spin->up, 0.5f, 0.5f), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return dialog.spin->value == 2; }, 10000)) << dialog.spin->value;
  ASSERT_EQ(click(dialog.spin->edit, 0.3f, 0.5f), 0);
  ASSERT_EQ(xdo({"key", "--delay", "100", "Up", "Up", "Up", "Down"}), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return dialog.spin->value == 4; }, 10000)) << dialog.spin->value;
  EXPECT_EQ(dialog.spin->edit->GetText(), "4");
  shot("2-spin");
  // Combo box: a click opens the drop-down; Down, Down, Return choose the third entry.
  ASSERT_EQ(click(dialog.combo, 0.5f, 0.5f), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.combo->IsPopupOpen(); }, 10000));
  ASSERT_NE(dialog.combo->dropDown.window, nullptr) << "the drop-down has a window of its own";
  shot("3-combo-open");
  ASSERT_EQ(xdo({"key", "--delay", "150", "Down", "Down", "Return"}), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return !dialog.combo->IsPopupOpen() && dialog.combo->selected == 2; }, 10000))
      << "selected " << dialog.combo->selected;
  shot("4-combo-chosen");
  // Check box: a click checks it and takes the focus; Space unchecks and checks it again.
  ASSERT_EQ(click(dialog.check, 0.05f, 0.5f), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.check->checked; }, 10000));
  ASSERT_EQ(xdo({"key", "--delay", "150", "space"}), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return !dialog.check->checked; }, 10000));
  ASSERT_EQ(xdo({"key", "--delay", "150", "space"}), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return dialog.check->checked; }, 10000));
  shot("5-check");
  // Text view: the wheel scrolls it down.
  ASSERT_EQ(click(dialog.view, 0.4f, 0.5f, "5"), 0);
  ASSERT_TRUE(xdisplay::PumpUntil([&] { return dialog.view->scrollPos[1] > 0; }, 10000));
  const int afterWheel = dialog.view->scrollPos[1];
  shot("6-view-wheel");
  // The bar is the theme's, as the framework's scroll views show it: no arrows, its width.
  LSelfDrawnScrollBar* bar = dialog.view->bar.get();
  EXPECT_TRUE(bar->themed);
  EXPECT_EQ(bar->arrowLength, 0.0f);
  EXPECT_EQ(bar->Width(), float(std::round(AKScroller::ScrollerWidth(0, 0) * k)));
  // Pointer actions at a point of the bar (its pixels, within the view).
  auto onBar = [&](float along) {
    const int px = int(dialog.view->bounds[0] + (bar->bounds[0] + bar->bounds[2]) / 2);
    const int py = int(dialog.view->bounds[1] + bar->bounds[1] + along);
    return std::vector<std::string>{"mousemove", "--window", xid, std::to_string(px), std::to_string(py)};
  };
  auto clickBar = [&](float along) {
    std::vector<std::string> args = onBar(along);
    args.insert(args.end(), {"click", "1"});
    return xdo(args);
  };
  // A click on the trough below the slider pages down, one above it pages back.
  const int page = int(bar->trackLength);
  ASSERT_GT(dialog.view->MaxScroll(), afterWheel + page);
  ASSERT_EQ(clickBar((bar->thumb[3] + bar->bounds[3] - bar->bounds[1]) / 2), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return dialog.view->scrollPos[1] == afterWheel + page; }, 10000))
      << dialog.view->scrollPos[1] << " after " << afterWheel;
  ASSERT_EQ(clickBar(bar->thumb[1] / 2), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return dialog.view->scrollPos[1] == afterWheel; }, 10000))
      << dialog.view->scrollPos[1];
  shot("7-view-trough");
  // Dragging the slider to the bar's end shows the text's end.
  std::vector<std::string> drag = onBar((bar->thumb[1] + bar->thumb[3]) / 2);
  drag.insert(drag.end(), {"mousedown", "1"});
  ASSERT_EQ(xdo(drag), 0);
  std::vector<std::string> to = onBar(bar->Height() + 40 * float(k));
  to.insert(to.end(), {"mouseup", "1"});
  ASSERT_EQ(xdo(to), 0);
  EXPECT_TRUE(xdisplay::PumpUntil([&] { return dialog.view->scrollPos[1] == dialog.view->MaxScroll(); }, 10000))
      << dialog.view->scrollPos[1] << " of " << dialog.view->MaxScroll();
  shot("8-view-dragged");
  dialog.UnbindHost();
  host.Destroy();
  xdisplay::Pump(50);
}

}  // namespace
