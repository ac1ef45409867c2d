// What follows a crash: the copy of the program started with "-crashhandler" finds the report the
// fault handler wrote, asks the user and, when asked to, opens the bug-report page and uploads the
// report to the crash-report server ("CrashReports"/"Server", none by default) over verified TLS.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "base/settings/QVSettingKeys.h"
#include "services/crash/RunLock.h"

class LProgressHandler;
class AKView;

inline constexpr const char* kCrashReportSettingsSection = ServerKeys::kCrashReports;

// What the header of a report says: each check passed on some line, and the time of its
// "Date/Time:" (UTC; 0 when none parses). Lines are read up to "Backtrace:".
struct LCrashReportFacts {
  bool process = false;  // "Process:" names Quorvanta
  bool path = false;     // "Path:" is program
  bool version = false;  // "Version:" is version
  time_t time = 0;
};
LCrashReportFacts ParseCrashReportHeader(FILE* in, const char* version, const char* program);

// The newest report in the crash-report folder (at most 1000 looked at) when it belongs to this
// program: "Process:" naming Quorvanta, "Path:" the running program, "Version:" the given version
// and a "Date/Time:". A newer report that fails a check hides the older ones. Reports that cannot
// be locked within 1000 ms are skipped.
bool FindNewestCrashReport(std::string* path, const char* version);
// The report's time ("Date/Time:" in UTC); 0 when it has none.
time_t CrashReportTime(const std::string& path);

// "Linux_Quorvanta_YYYY-MM-DD-HH-MM-SS-NNNN.crash", the time in UTC and random below 10000.
std::string CrashUploadName(time_t now, int random);
// The upload address; empty when no server is named.
std::string GetCrashUploadUrl();
// Sends the report as the multipart field "file" under name; the report is deleted once the
// server took it (a 2xx answer). 0 sent, 1 cancelled, 2 failed or no server.
int UploadCrashReport(LProgressHandler* handler, const std::string& path, const std::string& name);

// The machine's description for the bug-report page: memory, processor and display devices.
std::string SystemInfoParameters();
// The description alone, percent-encoded (at most 8192 characters).
std::string BuildSystemInfoParameter();
// "id=..&th=..&cs=" from "RDF"/"ID" and "Thread", encoded twice; empty while "RDF"/"Time" is 0.
std::string BuildRdfParameter();

// The "-crashhandler" process: looks for this crash's report (tries times, pauseSeconds apart,
// taking one written within 11 seconds before the start), then asks (null: the program's message
// box); "Report Bug" sends the report. Returns 0.
// uploadHandler, when given, takes the place of the upload's progress window.
int RunCrashHandlerProcess(LRunLockQuestion ask = nullptr, int tries = 12, int pauseSeconds = 5,
                           LProgressHandler* uploadHandler = nullptr);
// SendCrashReport with the upload's progress handler given (null: the program's window).
void SendCrashReportWith(bool withDump, AKView* parent, LProgressHandler* uploadHandler);
