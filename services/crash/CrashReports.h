// Crashes caught while the program runs: handlers of the fault signals, run on a stack of their
// own, write a crash report of the program's own (signal, address, version, time, backtrace) with
// async-signal-safe calls only, then let the signal end the process as it would have. Reporting
// opens the maker's bug-report page.
#pragma once

#include <string>

struct AKView;

extern const char* const kCrashedQuestion;

// The folder the reports go to ("crashes" in the caches folder), created when missing.
std::string GetCrashReportFolder();

// SIGSEGV, SIGBUS, SIGILL and SIGFPE; version is copied. False when the stack or a handler could
// not be set up (the signals then act as before).
bool InstallCrashSignalHandler(const char* version);
void UninstallCrashSignalHandler();

// "https://<bug-report site>/software/bug.html?software=Quorvanta&version=..&xi=..&iid=.."
std::string BuildBugReportUrl();
// Opens that page in the browser.
void SendCrashReport(bool withDump, AKView* parent);
