// A main-window-like scene of the painted bars: a tabbed toolbar with 12 buttons on its current
// tab, a tab bar of 20 tabs, a panel stack of 8 effect panels and a status bar with its zoom
// control, filling the window. Shared by the benchmark and the real-window look check.
#pragma once

#include <memory>
#include <string>

#include "gui/framework/LDialog.h"
#include "gui/windows/LPanelStack.h"
#include "gui/windows/LStatusBar.h"
#include "gui/windows/LTabBar.h"
#include "gui/windows/LTabbedToolBar.h"

namespace compositescene {

inline const LToolBar::ToolBarItem kButtons[] = {
    {0, 100, 0, nullptr, "Add files", "Add files"},     {0, 101, 0, nullptr, "Add folder", "Add a folder"},
    {6, 0, 0, nullptr, nullptr, nullptr},                {3, 102, 0, nullptr, "Resize", "Resize"},
    {16, 103, 0, nullptr, "Rotate", "Rotate"},           {0, 104, 0, nullptr, "Effects", "Effects"},
    {6, 0, 0, nullptr, nullptr, nullptr},                {10, 105, 0, nullptr, "Preview", "Preview"},
    {7, 106, 0, nullptr, "List", "List"},                {7, 107, 0, nullptr, "Icons", "Icons"},
    {0, 108, 0, nullptr, "Convert", "Convert"},
};
inline const LTabbedToolBarTabDef kTabs[] = {
    {3001, "Convert", kButtons, 11}, {3002, "Combine", kButtons, 4}, {3003, "Tools", kButtons, 2},
    {3004, "Help", nullptr, 0},      {0, nullptr, nullptr, 0},
};

class EffectPanel : public QVEffectPanel {
 public:
  EffectPanel(int id, const char* title, int header, int content) : QVEffectPanel(id, title, header, content) {}
};

class CompositeWindow : public LDialog {
 public:
  enum : int { kToolBarId = 2000, kTabBarId = 2001 };

  bool Build(int widthPixels, int heightPixels) {
    if (!CreateDialogWindow(widthPixels, heightPixels, nullptr)) return false;
    SetTitle("Painted bars");
    toolbar.Create();
    toolbar.Init(this, kTabs, nullptr, 0, kToolBarId);
    CreatePaintControl(kTabBarId);
    tabBar.Attach(this, kTabBarId);
    for (int i = 0; i < 20; ++i) tabBar.AddTab(("Preview " + std::to_string(i + 1)).c_str());
    status.Create(view);
    stack = std::make_unique<LPanelStack>(true);
    stack->Create(this);
    const double s = GetBackingScaleFactor();
    const char* titles[] = {"Resize", "Rotate", "Crop", "Watermark", "Border", "Colours", "Sharpen", "Output"};
    for (int i = 0; i < 8; ++i) {
      auto* panel = new EffectPanel(500 + i, titles[i], int(24 * s), int(60 * s));
      panel->ready = true;
      stack->AddPanel(panel, true);
    }
    stack->ready = true;
    stack->ExpandAt(1, false);
    tabBar.SelectTabByIndex(0);
    status.SetupZoom(this, 1, 4100, nullptr, 0, 4101, 0);
    Lay(widthPixels, heightPixels);
    status.SetPartText("12 files, 48.3 MB", 0);
    status.SetZoom(75, true);
    ready = true;
    return true;
  }
  void Lay(int width, int height) {
    int y = 0;
    toolbar.Layout(&y, width);
    const double s = GetBackingScaleFactor();
    const int tabH = int(30 * s);
    MoveControl(kTabBarId, 0, y, width, tabH);
    tabBar.UpdateSizeFromView();
    tabBar.OnSize();
    y += tabH;
    int clientH = height;
    status.LayoutInWindow(width, &clientH);
    const int edges[] = {int(width * 0.55), -1};
    status.SetParts(2, edges);
    stack->Move(0, y, int(320 * s), clientH - y);
  }
  void OnSize(int, int, int w, int h) override {
    if (ready) Lay(w, h);
  }
  void OnDestroy() override {
    tabBar.Detach();
    stack->Destroy();
  }

  LTabbedToolBar toolbar;
  LTabBar tabBar;
  LStatusBar status;
  std::unique_ptr<LPanelStack> stack;
};

}  // namespace compositescene
