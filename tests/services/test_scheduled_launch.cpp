// Scheduled launches as systemd user units: daily, weekly and one-day schedules give a service and
// a timer that systemd-analyze accepts (with a program path holding a blank, "%" and "$")
// and whose calendar it can place; systemctl is asked to enable and, on removal, to disable them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "services/schedule/ScheduledLaunch.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Creates scheduled launches in a temporary home and checks the unit files, the calendar text and
// the systemctl calls that result. A shell stub replaces systemctl and logs its arguments, so no
// real timer is enabled, while the real systemd-analyze judges the files. The fixture must prepare
// the runtime folder and the stub before a launch is created, since creation needs both a user
// manager and systemctl. The second test goes through input that must leave no unit behind.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class ScheduledLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(analyzeRuntime.path().c_str(), 0700);
    mkdir((home.runtime() + "/systemd").c_str(), 0700);
    // A plain file takes the place of the socket a running user manager keeps at this path.
    std::ofstream(home.runtime() + "/systemd/private") << "";
    systemctl = tools.file("systemctl");
    // Each call adds one line of arguments to a log beside the stub, so the tests can check the
    // order of calls as well.
    std::ofstream(systemctl) << "#!/bin/sh\necho \"$@\" >> \"$0.log\"\n";
    chmod(systemctl.c_str(), 0755);
    SetSystemctlForTesting(systemctl.c_str());
    // In a unit file "%" begins a specifier, "$" a variable and a blank ends a word, so this path
    // works only if it is quoted and escaped.
    program = tools.file("Quorvanta 50% $HOME");
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    chmod(program.c_str(), 0755);
  }
  void TearDown() override { SetSystemctlForTesting(nullptr); }
  std::string Unit(const char* name, const char* kind) {
    return GetUserUnitFolder() + "/quorvanta-schedule-" + name + "." + kind;
  }
  qvtest::FreshHome home;
  qvtest::TempDir analyzeRuntime, tools;
  std::string systemctl, program;
};

TEST_F(ScheduledLaunch, UnitsThatSystemdAcceptsAndRemoval) {
  const std::string analyze = qvtest::FindTool("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is missing";
  tm when{};
  // Months count from 0, so 2 is March: the moment is 7 March 2027, 14:05 local time.
  when.tm_year = 2027 - 1900, when.tm_mon = 2, when.tm_mday = 7, when.tm_hour = 14, when.tm_min = 5;
  when.tm_isdst = -1;
  const time_t moment = mktime(&when);
  struct Case {
    const char* name;
    QVScheduleTimes times;
    const char* calendar;
  };
  // Daily and weekly schedules take just the time of day from the moment; the one-day schedule
  // takes its date too. In the day mask bit 1 is Monday and bit 5 Friday, so 0b0100010 gives
  // "Mon,Fri".
  const Case cases[] = {
      {"Daily", {true, false, 0}, "*-*-* 14:05:00"},
      {"Weekly", {false, true, 0b0100010}, "Mon,Fri *-*-* 14:05:00"},
      {"Once", {false, false, 0}, "2027-03-07 14:05:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetScheduleCalendar(c.times, moment), c.calendar);
    ASSERT_TRUE(CreateScheduledLaunch(c.times, c.name, program.c_str(), "-surveysched", moment));
    const std::string timer = Unit(c.name, "timer"), service = Unit(c.name, "service");
    // systemd-analyze sets up a runtime folder of its own; ours stands for the running manager.
    setenv("XDG_RUNTIME_DIR", analyzeRuntime.path().c_str(), 1);
    const qvtest::ToolResult verified = qvtest::RunTool({analyze, "--user", "verify", timer, service});
    // The runtime folder must be put back before the next case, because creating a launch fails
    // without the manager's folder.
    setenv("XDG_RUNTIME_DIR", home.runtime().c_str(), 1);
    EXPECT_EQ(verified.exitCode, 0) << verified.output << verified.errorOutput;
    const qvtest::ToolResult next = qvtest::RunTool({analyze, "calendar", c.calendar});
    EXPECT_EQ(next.exitCode, 0) << next.errorOutput;
    EXPECT_NE(next.output.find("Next elapse:"), std::string::npos) << next.output;
  }
  // The program's own switch comes first and the caller's argument follows, each in its own
  // quotes.
  EXPECT_NE(smtptest::ReadText(Unit("Once", "service")).find("-scheduled_launch\" \"-surveysched\""), std::string::npos);
  const std::string log = smtptest::ReadText(systemctl + ".log");
  // The reload has to come first, or the manager would not know the new files. The restart makes a
  // timer that was already running take up its new times.
  EXPECT_NE(log.find("--user daemon-reload\n--user enable quorvanta-schedule-Daily.timer\n"
                     "--user restart quorvanta-schedule-Daily.timer\n"),
            std::string::npos)
      << log;

  EXPECT_TRUE(RemoveScheduledLaunch("Weekly"));
  EXPECT_FALSE(Exists(Unit("Weekly", "timer")));
  EXPECT_FALSE(Exists(Unit("Weekly", "service")));
  // With --now the timer is also stopped at once, not just kept from starting at the next login.
  EXPECT_NE(smtptest::ReadText(systemctl + ".log").find("--user disable --now quorvanta-schedule-Weekly.timer\n"),
            std::string::npos);
}

TEST_F(ScheduledLaunch, NothingIsWrittenWhenItCannotBeScheduled) {
  // A weekly schedule with no day set has no calendar, and the empty text stops the creation
  // before a file is written.
  const QVScheduleTimes noDay{false, true, 0};
  EXPECT_EQ(GetScheduleCalendar(noDay, 0), "");
  EXPECT_FALSE(CreateScheduledLaunch(noDay, "NoDay", program.c_str(), "", 0));
  EXPECT_FALSE(Exists(Unit("NoDay", "service")));
  const QVScheduleTimes daily{true, false, 0};
  // The name becomes part of a file name and a unit name, so path parts, blanks and dots are
  // refused.
  for (const char* name : {"", "../escape", "a b", "x.timer"}) {
    EXPECT_FALSE(CreateScheduledLaunch(daily, name, program.c_str(), "", 0)) << name;
  }
  // A line break would end ExecStart and let the rest count as a directive of its own, so the text
  // is refused, not escaped.
  EXPECT_EQ(BuildScheduleService("/bin/true", "-x\nExecStartPre=/bin/evil"), "");
  // Quotes in the program path are refused, whereas quotes in the argument are escaped, as the
  // full text further down shows.
  EXPECT_EQ(BuildScheduleService("/opt/\"q\"/quorvanta", ""), "");
  // A program named relative to the folder it was started in would not be found by the manager.
  for (const char* relative : {"quorvanta", "./quorvanta", "build/app/quorvanta-main", ""}) {
    EXPECT_EQ(BuildScheduleService(relative, "-surveysched"), "") << relative;
    EXPECT_FALSE(CreateScheduledLaunch(daily, "Relative", relative, "-surveysched", 0)) << relative;
  }
  EXPECT_FALSE(Exists(Unit("Relative", "service")));
  // "%" and "$" are doubled so that systemd passes them on literally: 50% becomes 50%% and $HOME
  // becomes $$HOME.
  EXPECT_EQ(BuildScheduleService("/bin/true", "50% $HOME \"x\""),
            "[Unit]\nDescription=Quorvanta scheduled launch\n\n[Service]\nType=exec\n"
            "ExecStart=\"/bin/true\" \"-scheduled_launch\" \"50%% $$HOME \\\"x\\\"\"\n");
  EXPECT_FALSE(CreateScheduledLaunch(daily, "Evil", program.c_str(), "-x\nExecStartPre=/bin/evil", 0));
  EXPECT_FALSE(Exists(Unit("Evil", "service")));
  // Without a user service manager the feature is not available.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(IsScheduledLaunchAvailable());
  EXPECT_FALSE(CreateScheduledLaunch(daily, "Daily", program.c_str(), "", 0));
  EXPECT_FALSE(Exists(Unit("Daily", "timer")));
}

}  // namespace
