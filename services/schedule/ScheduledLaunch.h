// Scheduled launches: the program asks the user's service manager (systemd --user) to start it
// again at a calendar time, through a service unit that runs the program with "-scheduled_launch"
// (and one more option when given) and a timer unit that fires it. Where no user service manager
// runs, scheduling is not available.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct QVScheduleTimes {
  bool daily = false;
  bool weekly = false;
  int32_t weekdays = 0;  // bit i: weekday i, 0 Sunday to 6 Saturday
};

// The folder of the user's own units ($XDG_CONFIG_HOME/systemd/user).
std::string GetUserUnitFolder();
// "quorvanta-schedule-<name>"; false for a name that is empty or holds anything but letters,
// digits, '-' and '_' (a name can then not reach another unit or folder).
bool GetScheduleUnitName(const char* name, std::string* unit);
// The timer's calendar at the local time of the moment: daily "*-*-* 09:30:00", weekly
// "Mon,Fri *-*-* 09:30:00" (empty without a day), once "2026-03-07 14:05:00" (that day only).
std::string GetScheduleCalendar(const QVScheduleTimes& times, time_t moment);
// The unit texts; empty when an argument cannot be written into a unit (a line break) or the
// program is not named by an absolute path.
std::string BuildScheduleService(const char* program, const char* extraOption);
std::string BuildScheduleTimer(const std::string& unit, const std::string& calendar);

// True while a user service manager answers ($XDG_RUNTIME_DIR/systemd/private exists).
bool IsScheduledLaunchAvailable();
// Writes both units and enables the timer; false when nothing could be scheduled (no day chosen,
// a bad name or argument, no service manager, or systemctl failed).
bool CreateScheduledLaunch(const QVScheduleTimes& times, const char* name, const char* program,
                           const char* extraOption, time_t moment);
// Disables the timer where a service manager runs and deletes both units.
bool RemoveScheduledLaunch(const char* name);

// The program run in place of systemctl; null goes back to it.
void SetSystemctlForTesting(const char* path);
