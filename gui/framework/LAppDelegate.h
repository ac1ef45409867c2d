// The application delegate: ties the application's life cycle to its main dialog (first-run step,
// construction, showing the main window once launching finished, hiding, termination), and the
// event pump with the run-loop wait that modal waits are built on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AKApplication.h"

class LPreferencesBatch;
class LWindow;

// What the application shell gives the delegate: its first-run step, its main dialog and what to
// do with a launch request. The program installs it before launching; every hook may be null.
struct LApplicationShell {
  bool (*runFirstRunSetup)() = nullptr;
  // Constructs the main dialog (no window yet).
  LWindow* (*createMainDialog)() = nullptr;
  // Creates, restores and prepares the main window; false: this process must quit.
  bool (*createMainWindow)(LWindow* mainDialog) = nullptr;
  // True when the main window is to stay hidden once created (a run that quits by itself).
  bool (*keepMainWindowHidden)(LWindow* mainDialog) = nullptr;
  // A command line handed over by the desktop or by a second launch.
  void (*handleLaunchRequest)(LWindow* mainDialog, const std::vector<std::string>& args) = nullptr;
};

class LAppDelegate final : public AKApplicationDelegate {
 public:
  explicit LAppDelegate(const LApplicationShell& shell);
  ~LAppDelegate() override;

  void ApplicationWillFinishLaunching(AKApplication* app) override;
  void ApplicationDidFinishLaunching(AKApplication* app) override;
  bool ApplicationShouldTerminateAfterLastWindowClosed(AKApplication* app) override;
  void ApplicationWillTerminate(AKApplication* app) override;
  void ApplicationWillHide(AKApplication* app) override;
  void ApplicationWillUnhide(AKApplication* app) override;
  void ApplicationOpenFiles(AKApplication* app, const std::vector<std::string>& args) override;

  LWindow* pMainDialog = nullptr;

 private:
  LApplicationShell shell_;
  // Open from the start of launching to its end: launching replaces the settings file once.
  std::unique_ptr<LPreferencesBatch> launchBatch_;
};

// Answers the installer's request to finish at exit: there is no dock to keep the program in
// here, and an answered request does not come back at the next exit.
void AnswerInstallRequestAtExit();

// Dispatches every event pending now; while a modal window is up, input aimed at other windows is
// dropped.
void PumpPendingEvents();
// Runs the main loop until the predicate holds (1) or the time-out passes first (2).
int RunLoopUntil(bool (*predicate)(void* context), void* context, unsigned timeoutMs);

// Wakes the main loop at most once a second.
class LEventQueueProcessTimer {
 public:
  void AwakeRunLoop();

 private:
  // Shared with the pending wake-up, which may outlive this object.
  std::shared_ptr<bool> bAwakeInProgress = std::make_shared<bool>(false);
};
