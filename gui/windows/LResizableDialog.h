// The base of modal dialogs the user can resize: a minimum size, a relayout on every resize, and
// the window's placement remembered under a settings section. Main thread only.
#pragma once

#include "gui/framework/LDialog.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LResizable.h"

// A dialog whose keyboard shortcuts reach TranslateAccelerator before its controls.
class LLayoutHostDialog : public LDialog {
 public:
  LLayoutHostDialog();
  ~LLayoutHostDialog() override;
  virtual bool TranslateAccelerator(LKey) { return false; }

  class Keys final : public LKeyHandler {
   public:
    explicit Keys(LLayoutHostDialog* owner) : owner(owner) {}
    bool OnKeyDown(LKey key) override { return owner->TranslateAccelerator(key); }
    LLayoutHostDialog* owner;
  } keys;
};

class LResizableDialog : public LLayoutHostDialog, public LResizable {
 public:
  ~LResizableDialog() override;

  // Sizes in character units. False at once (the window brought forward) while it is shown;
  // otherwise true when the dialog ended with OK.
  bool DoModalResizable(AKView* parentView, const char* placementName, float w, float h, float minW,
                        float minH);
  void CancelDialog() override;
  void OnSize(int x, int y, int width, int height) override;
  // The resize handler's notification with the new client size.
  void OnSize(int width, int height) override { OnResized(width, height); }
  void OnResized(int width, int height);
  void OnDestroy() override;

  const char* placementName = nullptr;
};
