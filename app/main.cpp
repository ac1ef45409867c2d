#include <cstdio>

#include "app/LProgramWiring.h"
#include "app/main_window/MainDialog.h"
#include "app/shell/LApplicationRun.h"
#include "app/shell/LStartupOptions.h"
#include "services/crash/CrashReports.h"
#include "services/crash/ThreadTags.h"

namespace {

bool RegisterComponents() {
  RegisterThreadTag("MAIN");
  // A crash from here on leaves a report of the program's own in its caches folder.
  InstallCrashSignalHandler(kProgramVersionText);
  if (!WireProgramComponents()) {
    std::fprintf(stderr, "quorvanta: the image codecs could not be set up\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return RunApplication(argc, argv, CreateMainDialog, RegisterComponents);
}
