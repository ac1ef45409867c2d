/*
 * Runs a modal dialog that is sized in character units, relaid on each resize and reopened where
 * it was left. DoModalResizable creates the window, installs the key and resize handlers, restores
 * the placement and then blocks; OnDestroy stores the placement under the same name. The name is
 * kept as a pointer, so it must last until then.
 */
#include "gui/windows/LResizableDialog.h"

#include "base/settings/LTypedSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKWindow.h"

namespace {
int Round(float v) { return int(v + 0.5f); }
}  // namespace

LLayoutHostDialog::LLayoutHostDialog() : keys(this) {}

LLayoutHostDialog::~LLayoutHostDialog() { keys.Uninstall(); }

LResizableDialog::~LResizableDialog() { LResizable::window = nullptr; }

bool LResizableDialog::DoModalResizable(AKView* parentView, const char* name, float w, float h,
                                        float minW, float minH) {
  // Already shown: a second modal run is not started.
  if (IsValid()) {
    ShowWindow(true);
    if (nsWindow) nsWindow->MakeKeyAndOrderFront();
    return false;
  }
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int width = Round(cw * w), height = Round(ch * h);
  const int minWidthPx = Round(cw * minW), minHeightPx = Round(ch * minH);
  if (!CreateSizableWindow(width, height, parentView)) return false;
  keys.Install(this);
  placementName = name;
  LResizable::window = this;
  SetResizableHandler(this);
  minWidth = minWidthPx;
  minHeight = minHeightPx;
  // The minimum is set before the placement is restored, and both use the same pixel values.
  SetMinimumSize(minWidthPx, minHeightPx);
  RestorePlacement(placementName, width, height, minWidthPx, minHeightPx, false);
  // Centred the first time; afterwards where the user left it (restored inside the work area).
  const bool placed = SettingIsStored(InSection(WindowPlacementKeys::kX, placementName));
  return RunModal(GetLWindowForView(parentView), placed ? 0 : 2) != 0;
}

// A panel has no separate cancel result, so closing one makes DoModalResizable return true.
void LResizableDialog::CancelDialog() { EndDialog(isPanelDialog ? kCommandOK : kCommandCancel); }

void LResizableDialog::OnSize(int x, int y, int width, int height) {
  if (layout->HasRows()) layout->Layout(this, x, y, width, height);
}

void LResizableDialog::OnResized(int width, int height) {
  const int top = GetToolbarHeightInPixels(view);
  int h = height;
  // The status bar takes its share out of h first; the content gets what remains.
  LayoutWindowStatusBar(view, width, &h);
  OnSize(0, top, width, h);
}

void LResizableDialog::OnDestroy() {
  if (placementName && nsWindow) SavePlacement(placementName);
}
