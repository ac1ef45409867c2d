#include "app/shell/LApplicationRun.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/LFirstRun.h"
#include "app/shell/LMainWindow.h"
#include "app/shell/LStartupOptions.h"
#include "base/system/LProcess.h"
#include "gui/framework/LAppDelegate.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/gtk/AKGtkHost.h"

namespace {

bool gInstallerFlag = false;
LMainWindow* (*gCreate)() = nullptr;
std::vector<std::string> gArguments;
LHandOverResult gHandOver = LHandOverResult::kNoInstance;

bool FirstRunSetup() { return RunInstallerIfNeeded(gInstallerFlag); }
LWindow* CreateMainDialog() { return gCreate(); }
bool LaunchMainWindow(LWindow* window) {
  auto* main = dynamic_cast<LMainWindow*>(window);
  if (!main) return false;
  main->handOverDone = true;
  main->handOverResult = gHandOver;
  return main->Launch(gArguments);
}
void HandleLaunchRequest(LWindow* window, const std::vector<std::string>& args) {
  if (auto* main = dynamic_cast<LMainWindow*>(window)) main->HandleReceivedCommandLine(args);
}

}  // namespace

int RunApplication(int argc, char** argv, LMainWindow* (*createMainWindow)()) {
  PrepareProcess(argc, argv);
  int count = 0;
  char** args = GetProgramArguments(&count);
  gArguments.assign(args, args + count);
  if (gArguments.size() == 2 && gArguments[1] == "--version") {
    std::printf("Quorvanta Image Converter %s\n", kProgramVersionText);
    return 0;
  }
  const int status = RunStartupOptions(gArguments, &gInstallerFlag);
  if (status >= 0) return status;
  // A second launch hands over before it opens the display: it ends at once.
  const LHandOverResult handOver = SendCommandLineToRunningInstance(gArguments);
  if (handOver == LHandOverResult::kDelivered) return 0;
  gHandOver = handOver;
  if (!AKInstallGtkHost()) {
    std::fprintf(stderr, "quorvanta: no display could be opened (is DISPLAY set?)\n");
    return 1;
  }
  gCreate = createMainWindow;
  LApplicationShell shell;
  shell.runFirstRunSetup = FirstRunSetup;
  shell.createMainDialog = CreateMainDialog;
  shell.createMainWindow = LaunchMainWindow;
  shell.handleLaunchRequest = HandleLaunchRequest;
  LAppDelegate delegate(shell);
  AKApplication* app = AKApplication::GetShared();
  app->SetDelegate(&delegate);
  app->Run();
  app->SetDelegate(nullptr);
  return 0;
}
