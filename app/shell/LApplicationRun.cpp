#include "app/shell/LApplicationRun.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/LFirstRun.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/LStartupOptions.h"
#include "app/shell/QVCommandLine.h"
#include "base/settings/LPreferences.h"
#include "base/system/LProcess.h"
#include "base/threads/LHeapAhead.h"
#include "gui/framework/LAppDelegate.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKEndingSignals.h"
#include "platform/appkit/AKTextEngine.h"
#include "platform/appkit/AKWindowHostModule.h"
#include "services/crash/CrashReporting.h"
#include "services/crash/CrashReports.h"
#include "services/crash/HangWatchdog.h"
#include "services/crash/ThreadTags.h"

namespace {

bool gInstallerFlag = false;
LMainWindow* (*gCreate)() = nullptr;
std::vector<std::string> gArguments;
LHandOverResult gHandOver = LHandOverResult::kNoInstance;
int gExitStatus = 0;
int gSignalStatus = 0;      // a signal cut work short: it decides the status whatever ends the run
bool gScriptedRun = false;  // the main window stayed hidden: a script's run that quits by itself
bool gQuitsByItself = false;  // the launch's own line ends its run (-Exit)

// Loads the window host; says why when it cannot, and false then.
bool InstallWindowHost() {
  std::string problem;
  switch (AKLoadWindowHostModule(&problem)) {
    case AKWindowHostLoad::kInstalled:
      return true;
    case AKWindowHostLoad::kNoDisplay:
      std::fprintf(
          stderr,
          "quorvanta: the window needs a display, and none could be opened (is DISPLAY set?); "
          "a command line ending in -Exit converts without one\n");
      return false;
    case AKWindowHostLoad::kUnusable:
      std::fprintf(stderr, "quorvanta: %s; a command line ending in -Exit converts without it\n",
                   problem.c_str());
      return false;
  }
  return false;
}

bool FirstRunSetup() { return RunInstallerIfNeeded(gInstallerFlag); }
LWindow* CreateMainDialog() { return gCreate(); }
bool LaunchMainWindow(LWindow* window) {
  auto* main = dynamic_cast<LMainWindow*>(window);
  if (!main) return false;
  main->handOverDone = true;
  main->handOverResult = gHandOver;
  const bool launched = main->Launch(gArguments);
  FinishFirstRunSetup();
  gScriptedRun = main->hiddenLaunch;
  // A crash of a run that quits by itself starts no second copy to ask about it, which would wait
  // for an answer nobody gives: the report stays, and the next start with a window offers it.
  if (gScriptedRun) SetCrashHandlerProgram(nullptr);
  return launched;
}
bool KeepMainWindowHidden(LWindow* window) {
  auto* main = dynamic_cast<LMainWindow*>(window);
  return main && main->hiddenLaunch;
}
void HandleLaunchRequest(LWindow* window, const std::vector<std::string>& args) {
  if (auto* main = dynamic_cast<LMainWindow*>(window)) main->HandleReceivedCommandLine(args);
}

// An ending signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) quits the way the Quit command does:
// placement and run counters are kept, the run lock is released. Work it cuts short (a batch, a
// Combine) ends the process with 128 + the signal, as a shell
// reports a process the signal ended, so that a script is never told the batch succeeded.
// Start-up steps still to come give way to it (AKPendingEndingSignal), so that it is answered
// at once and not after them.
void QuitOnSignal(int signalNumber) {
  if (LMainWindow* main = LMainWindow::GetMain(); main && main->IsValid() && !main->shutDown) {
    if (main->StopForSignal(signalNumber)) gSignalStatus = 128 + signalNumber;
    if (!main->RequestQuit()) main->CancelDialog();
  } else {
    // No window took the line yet: a line that quits by itself ends having done none of its work.
    if (gQuitsByItself) gSignalStatus = 128 + signalNumber;
    AKApplication::GetShared()->Terminate();
  }
}

}  // namespace

int RunApplication(int argc, char** argv, LMainWindow* (*createMainWindow)(),
                   bool (*registerComponents)()) {
  PrepareProcess(argc, argv);
  int count = 0;
  char** args = GetProgramArguments(&count);
  gArguments.assign(args, args + count);
  if (PrintInformationOption(gArguments)) return 0;
  // A second launch hands over before anything else is set up: it ends at once. Worker tasks
  // ("-exe") are children of a running copy and never hand over.
  const LStartupDecision decision = DecideStartupOptions(gArguments);
  // A line that ends its run by itself needs no window: it runs on the headless host and never
  // connects to a display, so it works over SSH and in containers as well.
  const bool quitsByItself = !decision.exitNow && CommandLineQuitsByItself(gArguments);
  gQuitsByItself = quitsByItself;
  // Its start and batch make a megabyte or so of small allocations: made present at once (the
  // batch keeps what it frees at the heap's top in any case).
  if (quitsByItself) PopulateHeapAhead(1 << 20);
  // A run a copy started for a handed-over line ends with that copy, however the copy ends.
  if (const char* parent = getenv(kHandedOverRunParentVariable)) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != static_cast<pid_t>(atol(parent))) return 143;
    unsetenv(kHandedOverRunParentVariable);
  }
  if (!decision.exitNow) {
    if (const std::string problem = CheckHomeFolder(); !problem.empty()) {
      std::fprintf(stderr, "quorvanta: %s\n", problem.c_str());
      return kCannotStartStatus;
    }
    // The launcher tried already: its outcome stands, and no child of ours inherits it.
    const char* tried = getenv(kHandOverOutcomeVariable);
    if (const int status = RefuseUnusableCommandLine(gArguments, !tried, true); status >= 0)
      return status;
    int runStatus = 0;
    const LHandOverResult handOver =
        tried ? (std::string(tried) == "failed" ? LHandOverResult::kFailed
                                                : LHandOverResult::kNoInstance)
              : SendCommandLineToRunningInstance(gArguments, kSingleInstancePipeName, &runStatus);
    unsetenv(kHandOverOutcomeVariable);
    if (handOver == LHandOverResult::kDelivered) return runStatus;
    gHandOver = handOver;
  }
  if (registerComponents && !registerComponents()) return 1;
  if (decision.work == LStartupDecision::kWorkerTask) SetThreadTag(decision.taskName.c_str());
  if (decision.work == LStartupDecision::kCrashHandler) {
    // The copy of the program a crash started: it asks the user in a window of its own.
    if (!InstallWindowHost()) return kCannotStartStatus;
    return RunCrashHandlerProcess();
  }
  const int status = RunStartupOptions(gArguments, &gInstallerFlag);
  if (status >= 0) return status;
  if (const std::string problem = CheckProgramFolders(); !problem.empty()) {
    std::fprintf(stderr, "quorvanta: %s\n", problem.c_str());
    return kCannotStartStatus;
  }
  if (!quitsByItself && !InstallWindowHost()) return kCannotStartStatus;
  // Its windows stay on the headless host, seen by nobody.
  if (quitsByItself) SetNominalWindowText(true);
  gCreate = createMainWindow;
  // A copy killed while it saved its settings left the replacement beside them.
  RemoveStalePreferencesFiles();
  LApplicationShell shell;
  shell.runFirstRunSetup = FirstRunSetup;
  shell.createMainDialog = CreateMainDialog;
  shell.createMainWindow = LaunchMainWindow;
  shell.keepMainWindowHidden = KeepMainWindowHidden;
  shell.handleLaunchRequest = HandleLaunchRequest;
  LAppDelegate delegate(shell);
  AKApplication* app = AKApplication::GetShared();
  app->SetDelegate(&delegate);
  AKHandleEndingSignals(QuitOnSignal);
  // A main loop that stops answering leaves a hang report for the next start to offer.
  StartHangWatchdog();
  app->Run();
  StopHangWatchdog();
  AKStopHandlingEndingSignals();
  app->SetDelegate(nullptr);
  if (gScriptedRun) {
    // The outputs and the settings are written and closed: what unwinding the libraries and
    // objects of a whole desktop program would add is only time the script waits for.
    ReleaseRunLock();
    std::fflush(nullptr);
    _exit(gSignalStatus ? gSignalStatus : gExitStatus);
  }
  return gSignalStatus ? gSignalStatus : gExitStatus;
}

void SetApplicationExitStatus(int status) { gExitStatus = status; }
