// What the program does with its start-up options before any window exists, and the
// bookkeeping of who installed which version.
#pragma once

#include <string>
#include <vector>

constexpr const char* kProgramVersionText = "12.49";
// The status of a launch that cannot start for a reason of its own (no display for a window, no
// folder it may write its settings or caches in), as that of a usage error: nothing was done.
constexpr int kCannotStartStatus = 2;

struct LStartupDecision {
  bool exitNow = false;  // the option did its work: end with exitStatus
  int exitStatus = 0;
  bool installer = false;  // "-installer": the first-run step runs its set-up whatever it finds
  enum Work { kNone, kWorkerTask, kNotAvailable, kCrashHandler } work = kNone;
  std::string taskName;  // for kWorkerTask
};

// The option rules over the program argument list (argument 0 the program, a leading "-psn..."
// already removed). Options that hand the system shell a text are not built: they end the
// process without running anything. Every other argument is left to the main window.
LStartupDecision DecideStartupOptions(const std::vector<std::string>& args);

// "--version" or "--help" as the only argument: prints the version or the options on standard
// output and gives true (the process ends with status 0, handing nothing over).
bool PrintInformationOption(const std::vector<std::string>& args);

// "Software"/"InstalledBy" is valid for the version that recorded it only.
void UpdateInstallerVersionRecord();

// Runs the option's work when it has one and gives the process's exit status; -1: go on.
int RunStartupOptions(const std::vector<std::string>& args, bool* installerFlag);

// A conversion command line that cannot be used as written (an unknown option, a missing value,
// an unknown format, a value out of range) is refused before any work: one line on standard
// error names the argument and "--help", a running copy is told when asked, and the result is
// 2, the status of a usage error. -1: the line can be used. With checkFormatsAvailable (the
// program proper) a format this installation does not write is refused too.
int RefuseUnusableCommandLine(const std::vector<std::string>& args, bool tellRunningCopy,
                              bool checkFormatsAvailable = false);

// Why the program may not start where its folders would be: a home folder that does not exist
// (HOME=/nonexistent, as services and containers set it) while a folder of its own would be made
// under it. A home is the user's, never made by a program. Empty when it may start.
std::string CheckHomeFolder();

// Why the program could not keep its settings or caches (their folder cannot be made or written,
// as under a read-only home); empty when it can.
std::string CheckProgramFolders();
