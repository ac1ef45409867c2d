/*
 * Keeps a named schedule as a pair of systemd units in the user's unit folder and has systemctl
 * load, start and stop them. CreateScheduledLaunch builds the unit name, the calendar and the
 * service text first, then writes the files, and talks to the service manager last.
 * RemoveScheduledLaunch derives the same unit name again, so the name is all a caller has to
 * remember. Failure travels as an empty text or false from the builders up to the caller.
 */
#include "services/schedule/ScheduledLaunch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "base/files/LFileSystem.h"
#include "base/files/LStandardFolders.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"

namespace {

// The pointer is kept rather than the text, so a path set for testing has to stay alive while
// commands run.
const char* gSystemctl = nullptr;
constexpr uint32_t kSystemctlWaitMs = 20000;
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// One word of a unit's command line, quoted, with the characters systemd would read otherwise
// escaped ("%" starts a specifier, "$" a variable). The executable itself is taken as it stands
// apart from specifiers, and systemd refuses quotes and backslashes in it.
bool AppendQuoted(std::string* line, const char* word, bool executable) {
  *line += line->empty() ? "\"" : " \"";
  // As an argument, 5% "a" $b is written as "5%% \"a\" $$b". On false the line is left half
  // written, and the caller must drop it.
  for (const char* p = word; *p; ++p) {
    if (*p == '\n' || *p == '\r') return false;
    if (*p == '"' || *p == '\\') {
      if (executable) return false;
      *line += '\\';
    }
    if (*p == '%') *line += '%';
    if (*p == '$' && !executable) *line += '$';
    *line += *p;
  }
  *line += '"';
  return true;
}

int Systemctl(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {gSystemctl ? gSystemctl : "systemctl", "--user"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  LDefaultProgressHandler quiet;
  int exitCode = -1;
  const int status = RunShellCommandWithTimeout(&quiet, argv.data(), kSystemctlWaitMs, &exitCode);
  // A command that did not run to its end gives -1, so callers need to compare with 0 only.
  return status == 0 ? exitCode : -1;
}

// Writes beside the target and renames over it, so a reader finds either the old unit or the
// complete new one. The inner block closes the file before the rename.
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  chmod(temporary.c_str(), 0644);
  return rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

void SetSystemctlForTesting(const char* path) { gSystemctl = path; }

std::string GetUserUnitFolder() {
  const char* config = getenv("XDG_CONFIG_HOME");
  const std::string base = config && config[0] == '/' ? config : GetHomeFolder() + "/.config";
  return base + "/systemd/user";
}

bool GetScheduleUnitName(const char* name, std::string* unit) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  }
  *unit = std::string("quorvanta-schedule-") + name;
  return true;
}

std::string GetScheduleCalendar(const QVScheduleTimes& times, time_t moment) {
  tm local{};
  localtime_r(&moment, &local);
  char clock[16];
  snprintf(clock, sizeof clock, "%02d:%02d:00", local.tm_hour, local.tm_min);
  if (times.daily) return std::string("*-*-* ") + clock;
  if (times.weekly) {
    // The weekdays value 34 has bits 1 and 5 set and gives "Mon,Fri". With no bit set the text
    // stays empty, which CreateScheduledLaunch takes as nothing to schedule.
    std::string days;
    for (int i = 0; i < 7; ++i)
      if (times.weekdays & (1 << i)) days += (days.empty() ? "" : ",") + std::string(kDays[i]);
    return days.empty() ? "" : days + " *-*-* " + clock;
  }
  char date[32];
  snprintf(date, sizeof date, "%04d-%02d-%02d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return date + std::string(clock);
}

std::string BuildScheduleService(const char* program, const char* extraOption) {
  // The service manager starts it from a folder of its own: a relative name would miss.
  if (!program || program[0] != '/') return "";
  std::string command;
  if (!AppendQuoted(&command, program, true) || !AppendQuoted(&command, "-scheduled_launch", false)) return "";
  if (extraOption && *extraOption && !AppendQuoted(&command, extraOption, false)) return "";
  return "[Unit]\nDescription=Quorvanta scheduled launch\n\n[Service]\nType=exec\nExecStart=" + command + "\n";
}

// The install section is what "systemctl enable" acts on: it ties the timer to timers.target, so
// the timer starts again with the user's service manager.
std::string BuildScheduleTimer(const std::string& unit, const std::string& calendar) {
  return "[Unit]\nDescription=Quorvanta scheduled launch\n\n[Timer]\nOnCalendar=" + calendar + "\nUnit=" + unit +
         ".service\n\n[Install]\nWantedBy=timers.target\n";
}

bool IsScheduledLaunchAvailable() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st;
  return stat((std::string(runtime) + "/systemd/private").c_str(), &st) == 0;
}

bool CreateScheduledLaunch(const QVScheduleTimes& times, const char* name, const char* program,
                           const char* extraOption, time_t moment) {
  std::string unit;
  if (!GetScheduleUnitName(name, &unit) || !IsScheduledLaunchAvailable()) return false;
  const std::string calendar = GetScheduleCalendar(times, moment);
  const std::string service = BuildScheduleService(program, extraOption);
  // Everything that can be refused is checked before the first file is written.
  if (calendar.empty() || service.empty()) return false;
  const std::string folder = GetUserUnitFolder();
  if (!FolderExists(folder.c_str()) && !CreateFolderRecursive(folder.c_str(), 0700)) return false;
  if (!WriteWhole(folder + "/" + unit + ".service", service) ||
      !WriteWhole(folder + "/" + unit + ".timer", BuildScheduleTimer(unit, calendar)))
    return false;
  // The manager works from the units it has loaded, so it must read the new files before the timer
  // is enabled and restarted.
  if (Systemctl({"daemon-reload"}) != 0) return false;
  // Restarting picks up a timer that was already enabled with another time.
  return Systemctl({"enable", unit + ".timer"}) == 0 && Systemctl({"restart", unit + ".timer"}) == 0;
}

bool RemoveScheduledLaunch(const char* name) {
  std::string unit;
  if (!GetScheduleUnitName(name, &unit)) return false;
  const bool manager = IsScheduledLaunchAvailable();
  // Disabling comes before the files go, because systemctl reads the timer's install section to
  // undo the enabling; "--now" also stops the running timer. Without a manager the files are still
  // deleted.
  if (manager) Systemctl({"disable", "--now", unit + ".timer"});
  const std::string folder = GetUserUnitFolder();
  const bool removed = unlink((folder + "/" + unit + ".timer").c_str()) == 0;
  unlink((folder + "/" + unit + ".service").c_str());
  if (manager) Systemctl({"daemon-reload"});
  return removed;
}
