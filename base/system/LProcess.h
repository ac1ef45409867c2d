// The process itself: preparing it at start-up, its argument list, locale and privileges, the
// scheduled-launch flag, the few questions asked of the application object, and the referrer
// file shipped with the program.
#pragma once

#include <cstdint>

// Calls into layers above the base library that start-up and worker tasks make. Each is empty
// until the layer that provides it installs it; an empty one does nothing (or answers null).
struct LProcessHooks {
  // The crash reporter's table of threads (labels of at most four characters).
  void (*registerCrashReportThread)(const char* label) = nullptr;
  void (*setCrashReportThreadLabel)(const char* label) = nullptr;
  // The content view of the application's modal window, null when no window is modal.
  void* (*getModalWindowContentView)() = nullptr;
  // Brings the application to the front (unhiding it first).
  void (*activateApplication)() = nullptr;
};
LProcessHooks& GetProcessHooks();

// The first step of main: registers the main thread as "MAIN" for crash reports, sets the
// file-creation mask to 022, ignores SIGPIPE (a write to a pipe nobody reads fails instead),
// builds the program argument list, sets up the locale (numbers stay in the "C" form) and raises
// the soft open-file limit to 2048 where it is lower. Always true.
bool PrepareProcess(int argc, char** argv);
// Replaces the program argument list by the arguments, leaving out argument 1 when it begins
// with "-psn" (a process serial number added by a launcher).
void FilterLaunchArguments(int argc, char** argv);
// Removes one entry, moving later ones down; an index outside the list is ignored.
void RemoveArgument(int index);
// The program argument list: count entries followed by a null pointer (never null itself).
char** GetProgramArguments(int* count);

// Sets the locale of every category from the environment, except LC_NUMERIC, which stays "C" so
// that numbers written anywhere keep "." as the decimal separator. Only the first call does the
// work; every call returns the name of the category the first call asked for.
const char* InitLocale(int category);

// Root is the real user id 0 (the environment is not asked).
bool IsRunningAsRoot();
// Root, or a member of a group of administrators ("sudo", "admin" or "wheel").
bool IsAdminUser();

// Raised by the main window when its dialog is cancelled, for whoever wants to know.
class LSignalObject;
LSignalObject& GetProcessQuitSignal();

void SetScheduledLaunch();
bool IsScheduledLaunch();

// With a modal window: true when view is its content view; without one: true when view is null.
bool IsModalContentView(void* view);
void* GetModalWindowContentView();
void ActivateApplication();

// The first line of "resources/ref.txt" in the program's resources (260 bytes, cut at 259: a
// short marker text, not a path; empty when the file cannot be read).
void ReadReferrer(char* out);
