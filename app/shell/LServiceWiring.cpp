#include "app/shell/LServiceWiring.h"

#include <ctime>
#include <string>
#include <vector>

#include "app/shell/LMainWindowPushClient.h"
#include "app/shell/LMainWindowServices.h"
#include "app/shell/LStartupOptions.h"
#include "base/system/LProcess.h"
#include "base/system/LSystemInfo.h"
#include "platform/appkit/AKApplication.h"
#include "services/feedback/ClosingTasks.h"
#include "services/update/StartupVersionCheck.h"

namespace {

const char* ProgramArgument(int index) {
  int count = 0;
  char** args = GetProgramArguments(&count);
  return index < count ? args[index] : nullptr;
}

// The program a scheduled launch starts: the running executable by its absolute path, since the
// name it was started by may be relative to a folder the service manager never sees.
const char* ProgramPath() { return GetAppBundle()->executablePath.c_str(); }

}  // namespace

void WireMainWindowServices() {
  LMainWindowServices& services = MainWindowServices();
  services.createPushClient = CreateMainWindowPushClient;
  services.startupVersionCheck = [](bool osCheckRequested) {
    return CheckVersionAtStartup(osCheckRequested, ProgramStartupVersionCheckWorld(kProgramVersionText));
  };
  // A session ended by the system, or a run scripted to quit, asks nothing.
  services.endOfRun = [](bool, bool nobodyToAsk) {
    if (!nobodyToAsk)
      RunClosingTasks(nullptr, time(nullptr), ProgramArgument(1), ProgramClosingTaskActions(kProgramVersionText),
                      ProgramPath(), GetProgramBuildDate());
  };
  services.weekAfterInstallCheck = [] {
    OpenThanksWeekPage(time(nullptr), ProgramArgument(1), ProgramClosingTaskActions(kProgramVersionText));
  };
  services.surveyLaunch = [](std::vector<std::string>* args) {
    return HandleSurveyLaunchArgument(args, nullptr, ProgramClosingTaskActions(kProgramVersionText));
  };
  services.receivedSurveyLaunch = [] {
    HandleReceivedSurveyLaunch(AKApplication::GetShared()->GetModalWindow() == nullptr, ProgramPath(),
                               time(nullptr), ProgramClosingTaskActions(kProgramVersionText));
  };
}
