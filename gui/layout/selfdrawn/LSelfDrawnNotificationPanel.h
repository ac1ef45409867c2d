// The message band of self-drawn dialogs: one line of text in a band coloured by its kind (warning,
// success, error), up to two links and a close box. It tells its parent (its id, 9100) whenever it
// shows or hides, so that the dialog can lay itself out around it, and hides itself after a time.
#pragma once

#include "gui/layout/LNotificationBar.h"
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"

enum : int32_t {
  SDM_HidePanel = 0x06000E8E,
  SDM_ShowPanel = kSelfDrawnSetNotification,  // struct in: LNotificationBarContent
  SDM_SetAutoHideTime = 0x0E000E90,
  SDM_IsPanelShown = kSelfDrawnIsNotificationShown,
};

class LSelfDrawnNotificationPanel : public LSelfDrawnContainer {
 public:
  static constexpr int64_t kShownOrHidden = 9100;
  static constexpr int32_t kAutoHideTimer = 9101;
  enum : int { kLabel = 9000, kFirstLink = 9001, kSecondLink = 9002, kCloseBox = 9003 };

  LSelfDrawnNotificationPanel(LSelfDrawnContainer* parent, int id);
  void OnCreate() override;
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  void OnChildCommand(int childId, int64_t argument) override;
  void OnTimer(int32_t timerId) override;
  void OnLayout() override;
  void Show(const LNotificationBarContent& content);
  void Hide();

  int32_t autoHideMs = 0;
  uint32_t armedMs = 0;  // the auto-hide delay as last armed; 0 while none is
  int32_t firstCommand = 0, secondCommand = 0, closeCommand = 0, kind = 0;
  LSelfDrawnLabel* label = nullptr;
  LSelfDrawnButton* links[2] = {nullptr, nullptr};
  LSelfDrawnButton* closeBox = nullptr;
};

LSelfDrawnNotificationPanel* CreateSelfDrawnNotificationPanel(LSelfDrawnContainer* parent, int id,
                                                              const float bounds[4]);
