// The survey wizard in the headless host (its pages, buttons and what each answer stores), the
// comment report posted to a loopback HTTPS server only when one is configured, and the closing
// sequence: thanks pages by the days since installation, the survey or the rating prompt, and the
// scheduled survey launch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/LSettings.h"
#include "gui/framework/LWizard.h"
#include "platform/appkit/AKButton.h"
#include "services/feedback/ClosingTasks.h"
#include "services/feedback/FeedbackSurvey.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/services/HttpsTestServer.h"
#include "tests/support/FreshHome.h"

namespace {

// Drives the real wizard pages but replaces their two outward actions with a counter and a list,
// so a test can tell which answer was given without opening or sending anything.
class Survey : public wintest::SettingsWindowTest {
 protected:
  // The replacements go in before the wizard opens, so they are in place for every answer.
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
  // calling test goes on. Running the pending events lets the window settle before a test looks at
  // its buttons.
  void Open(QVFeedbackSurvey& survey) {
    survey.choice.openLikeIt = [this] { ++likeIt; };
    survey.comment.sendComment = [this](const std::string& text) { sent.push_back(text); };
    ASSERT_TRUE(survey.wizard.Open("Rate Quorvanta"));
    survey.wizard.InitAndShow(1, true);
    LRunLoop::RunPending();
  }
  // A missing control, or one that is not a button, gives an empty string, so a comparison fails
  // instead of crashing.
  static std::string Text(LWindow& w, int id) {
    auto* button = dynamic_cast<AKButton*>(w.FindControl(id));
    return button ? button->GetTitle() : "";
  }
  // A missing control counts as not visible, so an expected false does not prove that the control
  // exists.
  static bool Visible(LWindow& w, int id) {
    AKView* v = w.FindControl(id);
    return v && !v->IsHidden();
  }
  // A key that was never stored reads as an empty string and so counts as off, the same as "0".
  static bool IsOn(const char* key) {
    char value[260];
    GetSettingString("Software", key, "", value);
    return value[0] && value[0] != '0';
  }
  int likeIt = 0;
  std::vector<std::string> sent;
};

TEST_F(Survey, AskMeLaterComesBackAndLikingItStoresNothing) {
  {
    // Each survey lives in its own block, so it is destroyed before the settings are changed for
    // the next one.
    QVFeedbackSurvey survey("12.49");
    Open(survey);
    LWizard& w = survey.wizard;
    EXPECT_EQ(w.GetCurrentPageIndex(), 0);
    EXPECT_FALSE(Visible(w, kCommandCancel));
    EXPECT_FALSE(Visible(w, kCommandOK));
    EXPECT_FALSE(Visible(w, kCommandWizardBack));
    EXPECT_TRUE(Visible(w, kCommandWizardFinish));
    EXPECT_EQ(Text(w, kCommandWizardFinish), "Ask Me Later");
    EXPECT_NE(survey.choice.FindControl(QVSurveyChoicePage::kRunAgain), nullptr);
    EXPECT_EQ(survey.choice.FindControl(QVSurveyChoicePage::kAskNextTime), nullptr);
    // On the first page the finish button carries "Ask Me Later": the wizard ends with OK, yet
    // ShowSurvey stays on so that the question returns.
    w.SendCommand(kCommandWizardFinish);
    EXPECT_EQ(w.GetResult(), kCommandOK);
    EXPECT_TRUE(IsOn("ShowSurvey"));
  }
  // Clears what the first survey left, so that a ShowSurvey found later can only come from the
  // second one.
  DeleteSetting("Software", "ShowSurvey");
  SetSettingString("Software", "ShowSurveyNow", "1");
  {
    QVFeedbackSurvey survey("12.49");
    Open(survey);
    // Shown after being scheduled: "Ask me next time." in place of running again; read once.
    EXPECT_NE(survey.choice.FindControl(QVSurveyChoicePage::kAskNextTime), nullptr);
    EXPECT_EQ(survey.choice.FindControl(QVSurveyChoicePage::kRunAgain), nullptr);
    EXPECT_FALSE(IsOn("ShowSurveyNow"));
    survey.choice.SendCommand(QVSurveyChoicePage::kLiked);
    // The window need not be closed when the command returns, so the loop runs until it is, and
    // only then are the results read.
    wintest::RunUntil([&] { return !survey.wizard.IsValid(); }, 2000);
    EXPECT_EQ(likeIt, 1);
    EXPECT_FALSE(IsOn("ShowSurvey"));
    EXPECT_FALSE(survey.choice.runNow);
  }
  {
    QVFeedbackSurvey survey("12.49");
    Open(survey);
    survey.choice.SendCommand(QVSurveyChoicePage::kRunAgain);
    wintest::RunUntil([&] { return !survey.wizard.IsValid(); }, 2000);
    // Running again counts as a wish for now, not as an open question: runNow is set while
    // ShowSurvey stays off.
    EXPECT_TRUE(survey.choice.runNow);
    EXPECT_FALSE(IsOn("ShowSurvey"));
  }
}

TEST_F(Survey, ACommentOfMoreThanTenBytesIsSent) {
  // Ten and eleven bytes, the two sides of the limit: the first comment is dropped and the second
  // is sent. The wizard closes with OK in both cases.
  for (const char* comment : {"0123456789", "0123456789a"}) {
    SCOPED_TRACE(comment);
    sent.clear();
    QVFeedbackSurvey survey("12.49");
    Open(survey);
    LWizard& w = survey.wizard;
    survey.choice.SendCommand(QVSurveyChoicePage::kDisliked);
    // The checks below read the buttons as the comment page sets them, so they make sense only
    // once the wizard is on that page.
    ASSERT_EQ(w.GetCurrentPageIndex(), 1);
    EXPECT_EQ(Text(w, kCommandWizardFinish), "Submit");
    EXPECT_EQ(Text(w, kCommandCancel), "I don't want to tell you");
    EXPECT_TRUE(Visible(w, kCommandCancel));
    EXPECT_TRUE(Visible(w, kCommandWizardBack));
    EXPECT_TRUE(Visible(survey.comment, QVSurveyCommentPage::kComment));
    survey.comment.SetControlText(QVSurveyCommentPage::kComment, comment);
    w.SendCommand(kCommandWizardFinish);
    EXPECT_EQ(w.GetResult(), kCommandOK);
    EXPECT_EQ(sent.size(), strlen(comment) > 10 ? 1u : 0u);
    // EXPECT_EQ goes on after a failure, so reading the first element needs its own guard.
    if (!sent.empty()) {
      EXPECT_EQ(sent[0], comment);
    }
    EXPECT_FALSE(IsOn("ShowSurvey"));  // answered: not asked again
  }
}

TEST_F(Survey, CommentReportGoesOnlyToTheConfiguredServer) {
  // The & of the comment becomes "%26". Left as it is, it would end the text field and start
  // another one.
  EXPECT_EQ(BuildCommentReportBody("too slow & big", "12.49"),
            "software=Quorvanta&version=12.49&report=COMMENT&text=COMMENT-too%20slow%20%26%20big&language=en"
            "&platform=Linux");
  EXPECT_EQ(GetCommentReportUrl(), "");
  // Without a configured server the address is empty and the result is 2. Further down, a
  // delivered report gives 0.
  EXPECT_EQ(SendCommentReport("nobody hears this", "12.49"), 2);
  qvtest::TempDir site;
  httpstest::Server server(site.path());
  if (!server.ok()) GTEST_SKIP() << "no loopback HTTPS server (openssl, python3)";
  SetSettingString(kFeedbackSettingsSection, "Server", server.base().c_str());
  EXPECT_EQ(SendCommentReport("too slow & big", "12.49"), 0);
  // Waits up to five seconds, 200 times 25 ms, because the server's record of the post may appear
  // later than the return of the call.
  for (int i = 0; i < 200 && !server.HasPost(1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(server.Post(1, "path"), "/cgi-bin/report.exe");
  EXPECT_EQ(server.Post(1, "form"), BuildCommentReportBody("too slow & big", "12.49"));
}

class Closing : public ::testing::Test {
 protected:
  // The lambdas write to the fixture's members, so the actions must not outlive it. The survey
  // answers false, meaning that the user did not ask to run it now, and the rating prompt answers
  // 0.
  LClosingTaskActions Recording() {
    LClosingTaskActions a;
    a.openPage = [this](const std::string& url) { pages.push_back(url); };
    a.runSurvey = [this] {
      ++surveys;
      return false;
    };
    a.promptRating = [this](AKView*) {
      ++ratings;
      return 0;
    };
    return a;
  }
  qvtest::FreshHome home;
  std::vector<std::string> pages;
  int surveys = 0, ratings = 0;
};

TEST_F(Closing, ThanksForUsingAtHalfAYearAndAYear) {
  const time_t installed = 1700000000;
  SetSettingString("Settings", "InstallDateFirst", std::to_string(installed).c_str());
  // A later installation, 90 days after the first. Day 200 of the table is only day 110 by this
  // date and still opens the page, so the count runs from InstallDateFirst.
  SetSettingString("Settings", "InstallDate", std::to_string(installed + 90 * 86400).c_str());
  struct Step {
    int days;
    bool opens;
    int stored;
  };
  // The steps share the stored LongTermDays, so their order matters: day 300 opens nothing because
  // day 200 has already served the half year, and day 365 opens the page again for the year. After
  // that, day 800 brings nothing new.
  const Step steps[] = {{100, false, 0}, {200, true, 200}, {300, false, 200}, {365, true, 365}, {800, false, 365}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.days);
    pages.clear();
    // The extra hour puts the time inside the day, so whole days since installation come out as
    // exactly the step's number.
    EXPECT_EQ(OpenLongTermThanksPage(installed + s.days * 86400 + 3600, Recording()), s.opens);
    EXPECT_EQ(pages.size(), s.opens ? 1u : 0u);
    if (s.opens) {
      EXPECT_EQ(pages[0].rfind("https://www.ostrelsoftware.example/software/thanksforusing.html?software=Quorvanta", 0), 0u);
    }
    EXPECT_EQ(GetSettingInt("Settings", "LongTermDays", 0), s.stored);
  }
}

TEST_F(Closing, ThanksForTheWeekOnceInTheSecondWeek) {
  const time_t installed = 1700000000;
  SetSettingString("Settings", "InstallDate", std::to_string(installed).c_str());
  const auto a = Recording();
  EXPECT_FALSE(OpenThanksWeekPage(installed + 6 * 86400, nullptr, a));
  EXPECT_FALSE(OpenThanksWeekPage(installed + 14 * 86400, nullptr, a));
  // Day 8 is within the time for the page, but a start for the scheduled survey does not open it.
  // Nor does it use up the one showing, as the next call proves.
  EXPECT_FALSE(OpenThanksWeekPage(installed + 8 * 86400, "-surveysched", a));
  EXPECT_TRUE(OpenThanksWeekPage(installed + 8 * 86400, "picture.png", a));
  EXPECT_FALSE(OpenThanksWeekPage(installed + 9 * 86400, nullptr, a));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].rfind("https://www.ostrelsoftware.example/software/thanksfortheweek.html?", 0), 0u);
}

TEST_F(Closing, PendingSurveyOrTheRatingPromptAtTheNinthRun) {
  // Five closings on both sides of the ninth run bring a single prompt in all.
  for (int runs = 7; runs <= 11; ++runs) {
    SetSettingString("Settings", "Runs", std::to_string(runs).c_str());
    RunClosingTasks(nullptr, time(nullptr), nullptr, Recording());
  }
  EXPECT_EQ(ratings, 1);
  EXPECT_EQ(surveys, 0);
  // A pending survey takes the place of the prompt and is marked as coming from a schedule.
  SetSettingString("Settings", "Runs", "9");
  // The run count is 9 again, so the prompt would be due. The pending survey wins, and the count
  // of ratings stays at 1.
  SetSettingString("Software", "ShowSurvey", "1");
  RunClosingTasks(nullptr, time(nullptr), nullptr, Recording());
  EXPECT_EQ(surveys, 1);
  EXPECT_EQ(ratings, 1);
  EXPECT_EQ(GetSettingInt("Software", "ShowSurvey", 0), 0);
  // This is the mark the wizard reads to offer "Ask me next time." in place of running again.
  EXPECT_EQ(GetSettingInt("Software", "ShowSurveyNow", 0), 1);
  EXPECT_GE(GetSettingInt("Settings", "DaysUsedProgram", 0), 1);
}

TEST_F(Closing, ScheduledSurveyLaunch) {
  std::vector<std::string> args = {"q", "a.png"};
  // False tells the caller to go on with a normal start. True, as below, means that the launch has
  // been dealt with.
  EXPECT_FALSE(HandleSurveyLaunchArgument(&args, nullptr, Recording()));
  EXPECT_EQ(surveys, 0);
  // Scheduled to come soon: deferred to the next closing.
  SetSettingString("Software", "ShowSurveyNow", "1");
  args = {"q", "-surveysched"};
  EXPECT_TRUE(HandleSurveyLaunchArgument(&args, nullptr, Recording()));
  EXPECT_EQ(surveys, 0);
  EXPECT_EQ(GetSettingInt("Software", "ShowSurvey", 0), 1);
  // Otherwise shown now; answered: the process ends.
  DeleteSetting("Software", "ShowSurveyNow");
  bool shown = false;
  EXPECT_TRUE(HandleSurveyLaunchArgument(&args, &shown, Recording()));
  EXPECT_TRUE(shown);
  EXPECT_EQ(surveys, 1);
  // The default is 1 here, so the check passes only if a 0 was really stored, not if the setting
  // is missing.
  EXPECT_EQ(GetSettingInt("Software", "ShowSurvey", 1), 0);
  // "Run it for me again now": the start goes on without the argument.
  auto runNow = Recording();
  runNow.runSurvey = [] { return true; };
  EXPECT_FALSE(HandleSurveyLaunchArgument(&args, &shown, runNow));
  // The survey option has been removed from the caller's list, so the start that follows does not
  // take it for a file or handle it again.
  EXPECT_EQ(args, std::vector<std::string>{"q"});
}

}  // namespace
