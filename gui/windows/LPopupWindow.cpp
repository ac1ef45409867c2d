/*
 * Runs a modeless popup tied to the life of its owner's view. ShowPopup creates the window and
 * RunModal shows it, then WatchOwner subscribes to the owner's notifications, whose handlers send
 * the cancel command. EndDialog is where the endings meet: it turns auto-close off and drops the
 * subscriptions before the base class ends the dialog.
 */
#include "gui/windows/LPopupWindow.h"

#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKWindow.h"

LPopupWindow::LPopupWindow() { isPanelDialog = true; }

LPopupWindow::~LPopupWindow() {
  // The observers capture this object, so they must be gone before it is.
  StopWatching();
  if (view) EndDialog(kCommandOK);
}

bool LPopupWindow::ShowPopup(AKView* ownerView) {
  showOnRun = false;
  if (!CreateBorderlessWindow(1, 1, true, ownerView)) return false;
  return RunModal(GetLWindowForView(ownerView), 2) != 0;
}

void LPopupWindow::SetAutoClose(bool on) {
  if (on == autoCloseOnFocusLost) return;
  autoCloseOnFocusLost = on;
  // The resize observer exists only while auto-close is on, so a change of the flag on a live
  // window means subscribing afresh.
  if (IsValid()) WatchOwner();
}

int LPopupWindow::RunModal(LWindow* owner, int placement) {
  if (!ShowModeless(owner, placement, showOnRun)) return 0;
  WatchOwner();
  return 1;
}

void LPopupWindow::WatchOwner() {
  // Dropping the old observers first lets this run repeatedly without one notification sending
  // several cancels.
  StopWatching();
  LWindow* owner = GetParentWindow();
  AKView* ownerView = owner ? owner->view : nullptr;
  if (ownerView) {
    AKNotificationCenter& centre = AKNotificationCenter::GetDefault();
    // The owner going away always takes the popup with it.
    observers_.push_back(centre.AddObserver(
        kLMacWindowDestroyNotification, ownerView,
        [this](const AKNotification&) {
          if (IsValid()) SendCommand(kCommandCancel);
        },
        this));
    if (autoCloseOnFocusLost) {
      // A resize of the owner leaves the popup pointing nowhere: it cancels itself.
      observers_.push_back(centre.AddObserver(
          kAKViewFrameDidChangeNotification, ownerView,
          [this](const AKNotification&) {
            if (autoCloseOnFocusLost && IsValid()) SendCommand(kCommandCancel);
          },
          this));
    }
  }
  if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(nsWindow.Get())) {
    panel->SetAutoCloseOnFocusLost(autoCloseOnFocusLost);
  }
}

void LPopupWindow::StopWatching() {
  for (uint64_t token : observers_) AKNotificationCenter::GetDefault().RemoveObserver(token);
  observers_.clear();
}

void LPopupWindow::EndDialog(int code) {
  if (!view) return;
  // Ending never re-enters the cancel path of a focus loss.
  autoCloseOnFocusLost = false;
  // From here on, an owner that is destroyed or resized during the ending cannot send another
  // cancel command.
  StopWatching();
  if (auto* panel = dynamic_cast<LCocoaPanelImpl*>(nsWindow.Get())) panel->SetAutoCloseOnFocusLost(false);
  LDialog::EndDialog(code);
  layout->DeleteRows();
}

void LPopupWindow::CancelDialog() { EndDialog(kCommandCancel); }

void LPopupWindow::OnDeactivate() {
  if (!autoCloseOnFocusLost || !nsWindow) return;
  nsWindow->MakeFirstResponder(nullptr);
  nsWindow->OrderOut();
  SendCommand(kCommandCancel);
}
