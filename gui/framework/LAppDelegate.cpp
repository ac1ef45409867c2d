/*
 * Runs the shell's hooks in launch order and then serves events until the application ends. The
 * main dialog is created before launching finishes, gets its window afterwards and belongs to the
 * delegate until termination deletes it. Null hooks are skipped, and handlers that need the dialog
 * do nothing without one. RunLoopUntil alternates one run-loop pass with PumpPendingEvents, so
 * events are dispatched while it waits.
 */
#include "gui/framework/LAppDelegate.h"

#include <sys/time.h>

#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "base/system/LLoginAgent.h"
#include "gui/framework/LWindow.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKWindow.h"
#include "base/settings/QVSettingKeys.h"

LAppDelegate::LAppDelegate(const LApplicationShell& shell) : shell_(shell) {}
LAppDelegate::~LAppDelegate() = default;

void LAppDelegate::ApplicationWillFinishLaunching(AKApplication* app) {
  // What the first-run setup, the start-up checks and building the main window store replaces
  // the settings file once, when launching has finished.
  launchBatch_ = std::make_unique<LPreferencesBatch>(kPreferencesDomain);
  if (shell_.runFirstRunSetup && !shell_.runFirstRunSetup()) {
    // A setup that returns false ends the launch: the batch is closed and no dialog is created.
    launchBatch_.reset();
    app->Terminate();
    return;
  }
  if (shell_.createMainDialog) pMainDialog = shell_.createMainDialog();
}

void LAppDelegate::ApplicationDidFinishLaunching(AKApplication* app) {
  // Moved into a local so that every way out of this method closes the batch, after the window has
  // been created and shown.
  const std::unique_ptr<LPreferencesBatch> batch = std::move(launchBatch_);
  if (!pMainDialog) return;
  pMainDialog->appDelegate = this;
  // A missing createMainWindow hook counts as failure and ends the application too.
  if (shell_.createMainWindow && shell_.createMainWindow(pMainDialog)) {
    if (!shell_.keepMainWindowHidden || !shell_.keepMainWindowHidden(pMainDialog))
      pMainDialog->ShowWindow(true);
  } else {
    app->Terminate();
  }
}

bool LAppDelegate::ApplicationShouldTerminateAfterLastWindowClosed(AKApplication*) {
  return !pMainDialog || !pMainDialog->IsValid();
}

void AnswerInstallRequestAtExit() {
  // Writes only when a request is set, so an ordinary exit leaves the setting alone.
  if (ReadSetting(SettingsKeys::kContinueInstallAtExit)) WriteSetting(SettingsKeys::kContinueInstallAtExit, false);
}

void LAppDelegate::ApplicationWillTerminate(AKApplication*) {
  AnswerInstallRequestAtExit();
  delete pMainDialog;
  pMainDialog = nullptr;
  if (ReadSetting(SettingsKeys::kDisableLaunchAtLogin)) {
    ForgetSetting(SettingsKeys::kDisableLaunchAtLogin);
    // The login unit goes; its removal records the request again, which is not wanted here.
    DisableLaunchAtLogin();
    ForgetSetting(SettingsKeys::kDisableLaunchAtLogin);
  }
}

void LAppDelegate::ApplicationWillHide(AKApplication*) {
  if (!pMainDialog) return;
  if (pMainDialog->IsValid()) pMainDialog->HideBubbleTip();
  pMainDialog->OnHide();
}

void LAppDelegate::ApplicationWillUnhide(AKApplication*) {
  if (pMainDialog) pMainDialog->OnAppWillUnhide();
}

void LAppDelegate::ApplicationOpenFiles(AKApplication*, const std::vector<std::string>& args) {
  if (pMainDialog && shell_.handleLaunchRequest) shell_.handleLaunchRequest(pMainDialog, args);
}

// ---- the event pump

namespace {

bool IsFilteredType(int type) {
  return (type >= 1 && type <= 11) || type == 22 || type == 25 || type == 26 || type == 27;
}

}  // namespace

void PumpPendingEvents() {
  AKApplication* app = AKApplication::GetShared();
  // Held by reference, because an event dispatched below may close the modal window while the loop
  // still compares against it.
  AKRef<AKWindow> modal(app->GetModalWindow());
  for (;;) {
    AKRef<AKEvent> e = app->NextEventMatchingMask(kAKEventMaskAny, 0, kAKRunLoopDefaultMode, true);
    if (!e) break;
    // The event has already left the queue, so skipping it discards it for good. Filtered events
    // without a window are dropped as well.
    if (modal && e->window.Get() != modal.Get() && IsFilteredType(e->type)) continue;
    app->SendEvent(e.Get());
  }
}

int RunLoopUntil(bool (*predicate)(void* context), void* context, unsigned timeoutMs) {
  struct timeval start;
  gettimeofday(&start, nullptr);
  const long startMs = start.tv_usec / 1000;
  // Tested before any waiting, so a condition that already holds returns 1 even with a time-out of
  // 0.
  if (predicate(context)) return 1;
  unsigned elapsed = 0;
  for (;;) {
    LRunLoop::RunOnce(timeoutMs > elapsed ? timeoutMs - elapsed : 0);
    PumpPendingEvents();
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Only the millisecond parts are subtracted separately: from 10.900 s to 12.100 s gives 2000 +
    // 100 - 900 = 1200.
    elapsed = unsigned((now.tv_sec - start.tv_sec) * 1000 + now.tv_usec / 1000 - startMs);
    // The time-out is checked before the predicate, so a condition met in a pass that used up the
    // time still gives 2.
    if (elapsed >= timeoutMs) return 2;
    if (predicate(context)) return 1;
  }
}

void LEventQueueProcessTimer::AwakeRunLoop() {
  // Calls made while a wake-up is pending add nothing; the delayed call clears the flag and so
  // allows the next one.
  if (*bAwakeInProgress) return;
  *bAwakeInProgress = true;
  struct Clear final : LMainThreadCall {
    explicit Clear(std::shared_ptr<bool> flag) : flag(std::move(flag)) {}
    void Run() override { *flag = false; }
    std::shared_ptr<bool> flag;
  };
  LRunLoop::PerformAfter(1000, new Clear(bAwakeInProgress));
}
