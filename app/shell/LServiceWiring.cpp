#include "app/shell/LServiceWiring.h"

#include <ctime>
#include <string>
#include <vector>

#include "app/shell/LMainWindowPushClient.h"
#include "app/shell/LMainWindowServices.h"
#include "app/shell/LStartupOptions.h"
#include "base/system/LProcess.h"
#include "platform/appkit/AKApplication.h"
#include "services/feedback/ClosingTasks.h"
#include "services/update/StartupVersionCheck.h"

namespace {

const char* ProgramArgument(int index) {
  int count = 0;
  char** args = GetProgramArguments(&count);
  return index < count ? args[index] : nullptr;
}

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
                      ProgramArgument(0), GetProgramBuildDate());
  };
  services.weekAfterInstallCheck = [] {
    OpenThanksWeekPage(time(nullptr), ProgramArgument(1), ProgramClosingTaskActions(kProgramVersionText));
  };
  services.surveyLaunch = [](std::vector<std::string>* args) {
    return HandleSurveyLaunchArgument(args, nullptr, ProgramClosingTaskActions(kProgramVersionText));
  };
  services.receivedSurveyLaunch = [] {
    const char* program = ProgramArgument(0);
    HandleReceivedSurveyLaunch(AKApplication::GetShared()->GetModalWindow() == nullptr, program ? program : "",
                               time(nullptr), ProgramClosingTaskActions(kProgramVersionText));
  };
}
