// The program as the desktop starts it. A second launch hands its command line to the running
// copy and ends without loading the program's libraries, which is most of a start's cost; any
// other launch becomes the program proper, told how the hand-over went.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/LSingleInstance.h"
#include "app/shell/LStartupOptions.h"
#include "base/system/LProcess.h"

int main(int argc, char** argv) {
  PrepareProcess(argc, argv);
  int count = 0;
  char** args = GetProgramArguments(&count);
  const std::vector<std::string> arguments(args, args + count);
  // "--version", "--help" and the options that end at once (worker tasks) never hand over.
  if (PrintInformationOption(arguments)) return 0;
  const bool plain = !DecideStartupOptions(arguments).exitNow;
  if (plain) {
    if (const std::string problem = CheckHomeFolder(); !problem.empty()) {
      std::fprintf(stderr, "quorvanta: %s\n", problem.c_str());
      return kCannotStartStatus;
    }
    if (const int status = RefuseUnusableCommandLine(arguments, true); status >= 0) return status;
    int runStatus = 0;
    const LHandOverResult result =
        SendCommandLineToRunningInstance(arguments, kSingleInstancePipeName, &runStatus);
    if (result == LHandOverResult::kDelivered) return runStatus;
    setenv(kHandOverOutcomeVariable, result == LHandOverResult::kFailed ? "failed" : "none", 1);
  }
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::perror("quorvanta: the program's own path");
    return 1;
  }
  std::string program(self, size_t(n));
  program = program.substr(0, program.rfind('/') + 1) + kProgramBinaryName;
  execv(program.c_str(), argv);
  std::fprintf(stderr, "quorvanta: %s could not be started\n", program.c_str());
  return 1;
}
