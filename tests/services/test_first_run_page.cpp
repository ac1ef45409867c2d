// The first-run thanks page: opened once per installation through the desktop's opener (a
// stand-in xdg-open that records its arguments) at an https page of the maker's main or secure
// site, with the first run's figures and the referral data encoded; and the survey launch it
// schedules (a stand-in systemctl): 45 seconds ahead with "ShowSurveyNow", or two days ahead, in
// one run of 2 (of 10 for an old build), only while the flag "FG5h" is on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/settings/LSettings.h"
#include "services/feedback/ClosingTasks.h"
#include "services/feedback/FeedbackSurvey.h"
#include "services/schedule/ScheduledLaunch.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr time_t kDay = 86400;

class FirstRunPage : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((home.runtime() + "/systemd").c_str(), 0700);
    std::ofstream(home.runtime() + "/systemd/private") << "";
    stubs.Add("xdg-open");
    stubs.Add("systemctl");
    SetSystemctlForTesting(systemctl.c_str());
  }
  void TearDown() override { SetSystemctlForTesting(nullptr); }
  std::string Timer() {
    return qvtest::ReadFile(GetUserUnitFolder() + "/quorvanta-schedule-" + kSurveyLaunchName + ".timer");
  }
  qvtest::FreshHome home;
  qvtest::TempDir tools;
  qvtest::ToolStubs stubs{tools.path() + "/bin"};
  const std::string systemctl = stubs.folder() + "/systemctl";  // the hook keeps the pointer
};

TEST_F(FirstRunPage, HostFollowsTheReferralData) {
  struct Case {
    const char* refData;
    const char* host;
  };
  for (const Case& c : {Case{"", "www.ostrelsoftware.example"}, Case{"ref=abc", "www.ostrelsoftware.example"},
                        Case{"ref=abc&refdate=2026-01-02", "secure.ostrelsoftware.example"},
                        Case{"x=1&refdate=5&ref=q", "secure.ostrelsoftware.example"},
                        Case{"href=abc&refdate=5", "www.ostrelsoftware.example"},
                        Case{"ref=&refdate=5", "www.ostrelsoftware.example"}}) {
    SetSettingString("Software", "RefData", c.refData);
    EXPECT_EQ(ChooseThanksPageHost(), c.host) << c.refData;
  }
}

TEST_F(FirstRunPage, OpensOncePerInstallationThroughTheBrowser) {
  SetSettingString("Software", "SVar", "FG5t");  // the survey flag off
  SetSettingString("Software", "RefData", "ref=abc&refdate=2026-01-02");
  SetSettingString("Settings", "FirstRunDurationSeconds", "95");
  SetSettingString("Settings", "FirstRunActive10sec", "7");
  const time_t now = 1800000000;
  // No site named (the default): nothing opens, nor is the page counted as shown.
  EXPECT_FALSE(OpenFirstRunPageAndScheduleSurvey(now, now - kDay, "/usr/bin/quorvanta",
                                                 ProgramClosingTaskActions("12.49")));
  char thanks[260];
  GetSettingString("Settings", "Thanks", "", thanks);
  EXPECT_STREQ(thanks, "");
  // A named site gets the page's path and query.
  SetSettingString("MakerPages", "Server", "https://pages.example.test/");
  const LClosingTaskActions actions = ProgramClosingTaskActions("12.49");
  const std::string expected = BuildFirstRunPageUrl();
  EXPECT_TRUE(OpenFirstRunPageAndScheduleSurvey(now, now - kDay, "/usr/bin/quorvanta", actions));
  EXPECT_FALSE(OpenFirstRunPageAndScheduleSurvey(now + 2, now - kDay, "/usr/bin/quorvanta", actions));
  const auto calls = stubs.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u) << "opened once, and nothing scheduled with the flag off";
  ASSERT_EQ(calls[0].size(), 2u);
  EXPECT_EQ(calls[0][0], "xdg-open");
  EXPECT_EQ(expected.rfind("https://secure.ostrelsoftware.example/software/thanks.html?software=", 0), 0u) << expected;
  EXPECT_EQ(calls[0][1], "https://pages.example.test" + expected.substr(expected.find("/software/")));
  EXPECT_NE(expected.find("&secsfr=95&active10s=7&refdata=ref%3Dabc%26refdate%3D2026-01-02"), std::string::npos)
      << expected;
  GetSettingString("Settings", "Thanks", "", thanks);
  EXPECT_STREQ(thanks, "1");
  // Without a first-run length the page leaves it out.
  DeleteSetting("Settings", "FirstRunDurationSeconds");
  EXPECT_EQ(BuildFirstRunPageUrl().find("&secsfr="), std::string::npos);
}

TEST_F(FirstRunPage, SurveyIsScheduledInOneRunOfTwoOrTen) {
  struct Case {
    time_t now;
    time_t age;         // of the build
    time_t ahead;       // 0: nothing scheduled
  };
  const time_t even = 1800000000;  // divisible by 20: now / 2 and now / 10 even
  for (const Case& c : {Case{even, kDay, 45}, Case{even + 2, kDay, 2 * kDay}, Case{even + 1, kDay, 0},
                        Case{even, 30 * kDay, 45}, Case{even + 10, 30 * kDay, 2 * kDay},
                        Case{even + 2, 30 * kDay, 0}}) {
    SCOPED_TRACE(testing::Message() << "now " << c.now << " build age " << c.age);
    DeleteSetting("Settings", "Thanks");
    DeleteSetting("Software", "ShowSurveyNow");
    SetSettingString("Software", "SVar", "FG5h");
    unlink((GetUserUnitFolder() + "/quorvanta-schedule-" + kSurveyLaunchName + ".timer").c_str());
    LClosingTaskActions quiet;
    quiet.openPage = [](const std::string&) {};
    EXPECT_TRUE(OpenFirstRunPageAndScheduleSurvey(c.now, c.now - c.age, "/usr/bin/quorvanta", quiet));
    char soon[260];
    GetSettingString("Software", "ShowSurveyNow", "", soon);
    EXPECT_STREQ(soon, c.ahead == 45 ? "1" : "");
    const std::string timer = Timer();
    if (c.ahead == 0) {
      EXPECT_EQ(timer, "");
    } else {
      EXPECT_NE(timer.find("OnCalendar=" + GetScheduleCalendar(QVScheduleTimes(), c.now + c.ahead) + "\n"),
                std::string::npos)
          << timer;
    }
  }
  // The service runs the program with the survey's option.
  const std::string service =
      qvtest::ReadFile(GetUserUnitFolder() + "/quorvanta-schedule-" + kSurveyLaunchName + ".service");
  EXPECT_NE(service.find("-surveysched"), std::string::npos) << service;
}

}  // namespace
