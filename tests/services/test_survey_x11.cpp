// The survey wizard in a real window, answered with xdotool from a second thread while the wizard
// runs its modal loop: "No, I did not like it" leads to the comment page, the comment typed in two
// lines is posted to a loopback HTTPS server (the configured feedback server), and "Ask Me Later" brings the
// survey back. With QV_SURVEY_SHOTS set to a folder each page is saved there (QV_SURVEY_DARK=1 for
// the dark look, GDK_SCALE=2 for scale 2).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/settings/LSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWizard.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKView.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "services/feedback/FeedbackSurvey.h"
#include "tests/gui/ModalWindowDriver.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/services/HttpsTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

using xdriver::Rect;

// A control's place in the wizard's window in device pixels, read on the main thread.
Rect PlaceOf(LWizard* wizard, LWindow* owner, int id) {
  Rect r;
  // The queue deletes the call once it has run.
  auto* call = new LMainThreadFunction([&] {
    AKView* control = owner->FindControl(id);
    if (!control || !wizard->view) return;
    const double s = wizard->GetBackingScaleFactor();
    const AKPoint corner{0, control->IsFlipped() ? 0 : control->GetBounds().Height()};
    const AKPoint p = wizard->view->ConvertPointFromView(corner, control);
    r = {int(p.x * s + 0.5), int(p.y * s + 0.5), int(control->GetBounds().Width() * s),
         int(control->GetBounds().Height() * s)};
  });
  LRunLoop::PerformOnMainThreadAndWait(call);
  return r;
}

// Waits up to 30 s (a hang guard) until the wizard shows the page, read on the main thread.
bool WaitForPage(LWizard* wizard, LWizardPage* page) {
  for (int i = 0; i < 300; ++i) {
    bool shown = false;
    auto* call = new LMainThreadFunction([&] { shown = wizard->GetCurrentPage() == page; });
    LRunLoop::PerformOnMainThreadAndWait(call);
    if (shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The survey window as the user sees it.
class Driver : public xdriver::ModalWindowDriver {
 public:
  Driver() : ModalWindowDriver("Rate Quorvanta", "QV_SURVEY_SHOTS", "QV_SURVEY_DARK") {}
};

bool IsDark() { return xdriver::IsSet("QV_SURVEY_DARK"); }

class SurveyX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    if (qvtest::FindTool("xdotool").empty()) GTEST_SKIP() << "xdotool is missing";
    signal(SIGPIPE, SIG_IGN);
    SetDarkThemeEnabled(IsDark());
  }
  qvtest::FreshHome home;
  qvtest::TempDir site;
};

TEST_F(SurveyX11, ACommentTypedIsPostedToTheFeedbackServer) {
  httpstest::Server server(site.path());
  if (!server.ok()) GTEST_SKIP() << "no loopback HTTPS server (openssl, python3)";
  SetSettingString(kFeedbackSettingsSection, "Server", server.base().c_str());
  QVFeedbackSurvey survey("12.49");
  int likeIt = 0;
  survey.choice.openLikeIt = [&] { ++likeIt; };
  Driver driver;
  driver.Start([&](xdriver::ModalWindowDriver& d) {
    d.Shot("survey-choice");
    d.Click(PlaceOf(&survey.wizard, &survey.choice, QVSurveyChoicePage::kDisliked));
    // The comment box lies where the choice page's buttons were: a click before the page has
    // turned (a loaded machine) would answer the first page instead.
    EXPECT_TRUE(WaitForPage(&survey.wizard, &survey.comment)) << "the comment page never came";
    // Low in the box, far below the first line: the box takes the keyboard wherever it is clicked,
    // and Return there starts a new line instead of pressing Submit.
    d.Click(PlaceOf(&survey.wizard, &survey.comment, QVSurveyCommentPage::kComment), 0.5f, 0.9f);
    d.Type("The colours came out too dark.");
    d.Key("Return");
    d.Type("Second line.");
    d.Shot("survey-comment");
    d.Click(PlaceOf(&survey.wizard, &survey.wizard, kCommandWizardFinish));
  });
  const int result = survey.wizard.Run(nullptr, "Rate Quorvanta");
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  EXPECT_EQ(result, kCommandOK);
  EXPECT_EQ(likeIt, 0);
  for (int i = 0; i < 200 && !server.HasPost(1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(server.Post(1, "path"), "/cgi-bin/report.exe");
  EXPECT_EQ(server.Post(1, "form"), BuildCommentReportBody("The colours came out too dark.\nSecond line.", "12.49"));
  char again[260];
  GetSettingString("Software", "ShowSurvey", "", again);
  EXPECT_STREQ(again, "");
}

TEST_F(SurveyX11, AskMeLaterBringsItBack) {
  QVFeedbackSurvey survey("12.49");
  Driver driver;
  driver.Start([&](xdriver::ModalWindowDriver& d) { d.Click(PlaceOf(&survey.wizard, &survey.wizard, kCommandWizardFinish)); });
  const int result = survey.wizard.Run(nullptr, "Rate Quorvanta");
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  EXPECT_EQ(result, kCommandOK);
  char again[260];
  GetSettingString("Software", "ShowSurvey", "", again);
  EXPECT_STREQ(again, "1");
}

}  // namespace
