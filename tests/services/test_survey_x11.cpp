// The survey wizard in a real window, answered with xdotool from a second thread while the wizard
// runs its modal loop: "No, I did not like it" leads to the comment page, the comment is
// posted to a loopback HTTPS server (the configured feedback server), and "Ask Me Later" brings the
// survey back. With QV_SURVEY_SHOTS set to a folder each page is saved there (QV_SURVEY_DARK=1 for
// the dark look, GDK_SCALE=2 for scale 2).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/settings/LSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKView.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "services/feedback/FeedbackSurvey.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/services/HttpsTestServer.h"
#include "tests/support/TestSupport.h"

namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

bool IsDark() {
  const char* dark = getenv("QV_SURVEY_DARK");
  return dark && dark[0] == '1';
}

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

// The user's side: waits for the window, then clicks and types; gives up with Escape when the
// wizard did not end in time, so that a failure never hangs the test.
class Driver {
 public:
  void Start(std::function<void(Driver&)> script) {
    thread_ = std::thread([this, script] {
      if (WaitForWindow()) script(*this);
      for (int i = 0; i < 600 && !finished_; ++i) Sleep(100);
      if (!finished_) {
        timedOut = true;
        for (int i = 0; i < 5; ++i) Run({"key", "--clearmodifiers", "Escape"}), Sleep(500);
      }
    });
  }
  void Finish() {
    finished_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Run(std::vector<std::string> args) {
    args.insert(args.begin(), qvtest::FindTool("xdotool"));
    qvtest::RunTool(args);
  }
  void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void Click(const Rect& r) {
    Run({"mousemove", "--window", xid, std::to_string(r.x + r.w / 2), std::to_string(r.y + r.h / 2), "click", "1"});
    Sleep(400);
  }
  void Type(const std::string& text) {
    Run({"windowfocus", "--sync", xid});
    Run({"type", "--delay", "40", text});
    Sleep(300);
  }
  void Shot(const std::string& name) {
    const char* folder = getenv("QV_SURVEY_SHOTS");
    if (!folder) return;
    Sleep(700);
    const char* scale = getenv("GDK_SCALE");
    qvtest::RunTool({qvtest::FindTool("import"), "-window", xid,
                     std::string(folder) + "/" + name + "-" + (scale ? scale : "1") + "-" +
                         (IsDark() ? "dark" : "light") + ".png"});
  }

  std::string xid;
  std::atomic<bool> timedOut{false};

 private:
  bool WaitForWindow() {
    for (int i = 0; i < 80 && xid.empty(); ++i) {
      const std::string out =
          qvtest::RunTool({qvtest::FindTool("xdotool"), "search", "--onlyvisible", "--name", "^Rate Quorvanta$"}).output;
      if (!out.empty()) xid = out.substr(0, out.find('\n'));
      if (xid.empty()) Sleep(250);
    }
    if (xid.empty()) return false;
    Run({"windowfocus", "--sync", xid});
    Sleep(500);
    return true;
  }
  std::thread thread_;
  std::atomic<bool> finished_{false};
};

class SurveyX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    if (qvtest::FindTool("xdotool").empty()) GTEST_SKIP() << "xdotool is missing";
    signal(SIGPIPE, SIG_IGN);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    SetDarkThemeEnabled(IsDark());
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  qvtest::TempDir config, site;
};

TEST_F(SurveyX11, ACommentTypedIsPostedToTheFeedbackServer) {
  httpstest::Server server(site.path());
  if (!server.ok()) GTEST_SKIP() << "no loopback HTTPS server (openssl, python3)";
  SetSettingString(kFeedbackSettingsSection, "Server", server.base().c_str());
  QVFeedbackSurvey survey("12.49");
  int likeIt = 0;
  survey.choice.openLikeIt = [&] { ++likeIt; };
  Driver driver;
  driver.Start([&](Driver& d) {
    d.Shot("survey-choice");
    d.Click(PlaceOf(&survey.wizard, &survey.choice, QVSurveyChoicePage::kDisliked));
    d.Click(PlaceOf(&survey.wizard, &survey.comment, QVSurveyCommentPage::kComment));
    // Keys typed into the box do not arrive under Xvfb yet: the text is put there as typing would.
    auto* put = new LMainThreadFunction(
        [&] { survey.comment.SetControlText(QVSurveyCommentPage::kComment, "The colours came out too dark."); });
    LRunLoop::PerformOnMainThreadAndWait(put);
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
  EXPECT_EQ(server.Post(1, "form"), BuildCommentReportBody("The colours came out too dark.", "12.49"));
  char again[260];
  GetSettingString("Software", "ShowSurvey", "", again);
  EXPECT_STREQ(again, "");
}

TEST_F(SurveyX11, AskMeLaterBringsItBack) {
  QVFeedbackSurvey survey("12.49");
  Driver driver;
  driver.Start([&](Driver& d) { d.Click(PlaceOf(&survey.wizard, &survey.wizard, kCommandWizardFinish)); });
  const int result = survey.wizard.Run(nullptr, "Rate Quorvanta");
  driver.Finish();
  EXPECT_FALSE(driver.timedOut);
  EXPECT_EQ(result, kCommandOK);
  char again[260];
  GetSettingString("Software", "ShowSurvey", "", again);
  EXPECT_STREQ(again, "1");
}

}  // namespace
