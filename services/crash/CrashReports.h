// Crashes caught while the program runs: handlers of the fault signals, run on a stack of their
// own, write a crash report of the program's own (signal, address, version, time, backtrace) with
// async-signal-safe calls only, then let the signal end the process as it would have. Reporting
// opens the maker's bug-report page.
#pragma once

#include <string>

class AKView;

extern const char* const kCrashedQuestion;

// The folder the reports go to ("crashes" in the caches folder), created when missing.
std::string GetCrashReportFolder();

// SIGSEGV, SIGBUS, SIGILL and SIGFPE; version is copied. After writing the report the handler
// starts the program (by default the running executable) again with the single argument
// "-crashhandler", which asks the user about the crash. False when the stack or a handler could
// not be set up (the signals then act as before).
bool InstallCrashSignalHandler(const char* version);
void UninstallCrashSignalHandler();
// The program the handler starts; null or empty for none (the crash-handler child itself, tests).
void SetCrashHandlerProgram(const char* path);
// The version given to InstallCrashSignalHandler.
const char* GetCrashReportVersion();
// A report of a main thread that has not answered for seconds, in the folder and with the header
// of a crash report ("Hang:" in place of the signal), so that the next start offers it after the
// run was ended by force. Its path; empty before InstallCrashSignalHandler or when not written.
std::string WriteHangReport(int seconds);

// "https://<bug-report site>/software/bug.html?software=Quorvanta&version=..&xi=..&iid=..&data=..
// &rdf=..", the data naming the uploaded report (when there is one) and the machine.
std::string BuildBugReportUrl(const std::string& uploadName = "");
// Opens that page in the browser and, with withDump, uploads the newest crash report of this
// program to the crash-report server a setting names (none by default) while a progress window
// shows.
void SendCrashReport(bool withDump, AKView* parent);
