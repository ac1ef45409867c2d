// A borderless floating panel a window shows next to one of its controls. It stays open while the
// owner keeps working, moves with the owner, closes when the owner is destroyed, and with
// auto-close cancels itself when it loses the focus or the owner is resized. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/framework/LDialog.h"

class LPopupWindow : public LDialog {
 public:
  LPopupWindow();
  ~LPopupWindow() override;

  // Creates the panel (1 x 1, borderless) on the owner view's screen and runs it over the owner
  // without showing it: the caller sizes, places and shows it.
  bool ShowPopup(AKView* ownerView);
  void SetAutoClose(bool on);
  // A modeless show over the owner; false when the window is already closing.
  int RunModal(LWindow* owner, int placement) override;
  void EndDialog(int code) override;
  void CancelDialog() override;
  void OnDeactivate() override;

  bool autoCloseOnFocusLost = false;
  bool showOnRun = true;

 private:
  void WatchOwner();
  void StopWatching();
  std::vector<uint64_t> observers_;
};
