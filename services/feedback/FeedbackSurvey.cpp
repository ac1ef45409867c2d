/*
 * Runs a two-page wizard and turns the user's choice into settings, a browser page or a posted
 * comment. The choice page either closes the wizard or, after a dislike, moves on to the comment
 * page. Its askAgain reaches later runs through kShowSurvey, which the closing tasks read, and its
 * runNow is what RunFeedbackSurvey returns. The pages act on the outside through openLikeIt and
 * sendComment, which QVFeedbackSurvey fills in. Both pages share the wizard's buttons, so each
 * sets them anew when it becomes active.
 */
#include "services/feedback/FeedbackSurvey.h"

#include <algorithm>
#include <cmath>

#include "base/network/LHttpClient.h"
#include "base/network/LNetworkIdentity.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "base/threads/LProgressHandler.h"
#include "gui/layout/LControlTable.h"
#include "gui/windows/LCommandLinkButton.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKWindow.h"
#include "services/common/ServiceServer.h"
#include "services/schedule/ScheduledLaunch.h"

namespace {

constexpr char kLikeItPage[] = "https://www.ostrelsoftware.example/software/likeit.html";
constexpr int kReportMs = 23194;
constexpr size_t kMinimumComment = 10;

// For values of 0 and up: the cast drops the fraction, so 9.5 gives 10 but -1.6 gives -1.
int Round(double v) { return int(v + 0.5); }

// The pages' one column (points): 520 less a margin, centred on the page.
int PageColumnWidth(const LWizardPage* page) { return Round(520 - 2.5 * page->charWidthPoints); }
// pageWidth is in pixels, width in points: 1200 pixels at scale 2 are 600 points, which leaves a
// column of 500 a margin of 50. A column wider than the page starts at 0.
int ColumnLeft(const LWizardPage* page, int width) {
  return std::max(0, Round(page->pageWidth / page->GetBackingScaleFactor() - width) / 2);
}
// How tall the text stands wrapped to the width (points).
int WrappedTextHeight(LWindow* window, const char* text, int width) {
  const double s = window->GetBackingScaleFactor();
  // Measured in pixels and rounded up to whole points, so the last line is not clipped: 33 pixels
  // at scale 2 need 17.
  return int(std::ceil(MeasureWrappedTextHeight(window, nullptr, text, Round(width * s)) / s));
}

// Shows or hides every control of a page.
void ShowPageControls(LWindow* page, std::initializer_list<int> ids, bool show) {
  for (int id : ids) page->ShowControl(id, show);
}

}  // namespace

std::string BuildLikeItUrl(const char* version) {
  // The platform follows the version directly, version 7 giving "version=7Linux". The email value
  // stays empty without a mail account.
  std::string url = std::string(kLikeItPage) + "?software=Quorvanta&version=" + UrlEncoded(version) +
                    "Linux&appname=Quorvanta%20Image%20Converter&domain=&base=quorvanta&email=";
  char host[256], account[256];
  if (GetMailSettings(host, account) && account[0]) url += UrlEncoded(account);
  const std::string ref = ReadSetting(SoftwareKeys::kReferral), svar = ReadSetting(SoftwareKeys::kFeatureFlags);
  if (!ref.empty()) url += "&ref=" + UrlEncoded(ref);
  if (!svar.empty()) url += "&svar=" + UrlEncoded(svar);
  return url;
}

void OpenLikeItPage(const char* version) { OpenUrl(BuildLikeItUrl(version).c_str()); }

std::string BuildCommentReportBody(const std::string& comment, const char* version) {
  return "software=Quorvanta&version=" + UrlEncoded(version) + "&report=COMMENT&text=COMMENT-" + UrlEncoded(comment) +
         "&language=en&platform=Linux";
}

std::string GetCommentReportUrl() { return ServiceServerUrl(kFeedbackSettingsSection, "/cgi-bin/report.exe"); }

int SendCommentReport(const std::string& comment, const char* version, LProgressHandler* handler) {
  const std::string url = GetCommentReportUrl();
  if (url.empty()) return 2;
  // Stands in for a missing handler and has to live until the post returns.
  LDefaultProgressHandler never;
  return HttpPostForm(handler ? handler : &never, url.c_str(), BuildCommentReportBody(comment, version).c_str(),
                      kReportMs);
}

void QVSurveyChoicePage::OnInitDialog() {
  const double s = GetBackingScaleFactor();
  const int width = PageColumnWidth(this);
  const char* text =
      "We'd love to hear about your experience. Help us to improve our products by selecting one "
      "of the answers "
      "below.";
  // Read here because the end of this method forgets it. It decides whether the third link puts
  // the survey off or starts the program.
  const bool nextTime = ReadSetting(SoftwareKeys::kShowSurveyNow);
  struct Link {
    int id;
    const char* title;
  };
  const Link links[] = {
      {kLiked, "Yes, I liked Quorvanta."},
      {kDisliked, "No, I did not like it or had problems."},
      nextTime ? Link{kAskNextTime, "Ask me next time."} : Link{kRunAgain, "I don't remember (run it for me again now)."},
  };
  LControlTable table;
  table.Row().Control(width, WrappedTextHeight(this, text, width),
                      [this, text](int x, int y, int w, int h) {
                        CreateStaticTextAt(kText, text, LStaticTextFlags(), x, y, w, h);
                      });
  for (const Link& link : links) {
    table.Space(Round(0.59 * charHeightPoints))
        .Row()
        .Control(width, 50, [this, link, s](int x, int y, int w, int h) {
          CreateCommandLinkButton(this, link.id, link.title, "");
          // The link is made without a frame: it takes its cell's, in the window's pixels.
          MoveControl(link.id, Round(x * s), Round(y * s), Round(w * s), Round(h * s));
        });
  }
  table.Place(ColumnLeft(this, width), 0);
  // Used up by this showing: a later survey offers to run the program instead, unless the flag has
  // been set again.
  ForgetSetting(SoftwareKeys::kShowSurveyNow);
}

void QVSurveyChoicePage::OnPageActivate() {
  if (!wizard) return;
  wizard->ShowControl(kCommandCancel, false);
  // The finish button puts the survey off on this page and submits on the comment page, so its
  // title has to be set at each activation.
  wizard->SetButtonText(kCommandWizardFinish, "Ask Me Later");
  wizard->ShowControl(kCommandWizardFinish, true);
  wizard->EnableControl(kCommandWizardFinish, true);
  wizard->ShowControl(kCommandWizardBack, false);
  wizard->ShowControl(kCommandOK, false);
  // One of the last two ids has no control, depending on which link OnInitDialog made; naming both
  // covers either form.
  ShowPageControls(this, {kText, kLiked, kDisliked, kRunAgain, kAskNextTime}, true);
}

void QVSurveyChoicePage::OnPageDeactivate() {
  ShowPageControls(this, {kText, kLiked, kDisliked, kRunAgain, kAskNextTime}, false);
}

void QVSurveyChoicePage::OnCommand(int command, int extra) {
  switch (command) {
    case kLiked:
      // Must be false before the dialog ends, or OnOK would make the survey pending again.
      askAgain = false;
      if (openLikeIt) openLikeIt();
      CancelDialog();
      return;
    case kDisliked:
      askAgain = false;
      if (!wizard) return;
      // The comment page enables this button but does not show it, and OnPageActivate has hidden
      // it.
      wizard->ShowControl(kCommandOK, true);
      wizard->EnableControl(kCommandOK, true);
      // While the wizard is not valid, the move is only noted in nextPending.
      if (wizard->IsValid()) wizard->Next(); else nextPending = true;
      return;
    case kRunAgain:
      runNow = true;
      CancelDialog();
      return;
    case kAskNextTime:
      CancelDialog();
      return;
    default:
      LWizardPage::OnCommand(command, extra);
  }
}

bool QVSurveyChoicePage::OnOK() {
  if (askAgain) WriteSetting(SoftwareKeys::kShowSurvey, true);
  return true;
}

void QVSurveyCommentPage::OnInitDialog() {
  const int width = PageColumnWidth(this);
  LEditFlags flags;
  flags.border = true;
  flags.vScroller = true;
  const char* note =
      "This is entirely optional but we appreciate all information that helps us to improve our products.";
  LControlTable table;
  table.Row().Control(width, 160, [this, flags](int x, int y, int w, int h) {
    CreateEditViewAt(kComment, flags, x, y, w, h);
  });
  table.Space(Round(0.59 * charHeightPoints))
      .Row()
      .Control(width, WrappedTextHeight(this, note, width),
               [this, note](int x, int y, int w, int h) {
                 CreateStaticTextAt(kNote, note, LStaticTextFlags(), x, y, w, h);
               });
  table.Place(ColumnLeft(this, width), 0);
}

void QVSurveyCommentPage::OnPageActivate() {
  if (!wizard) return;
  wizard->SetButtonText(kCommandWizardFinish, "Submit");
  wizard->SetButtonText(kCommandCancel, "I don't want to tell you");
  wizard->ShowControl(kCommandCancel, true);
  wizard->EnableControl(kCommandWizardBack, true);
  wizard->EnableControl(kCommandOK, true);
  ShowPageControls(this, {kComment, kNote}, true);
  // Typing goes to the comment at once, wherever the box is clicked.
  if (auto* scroll = dynamic_cast<AKScrollView*>(FindControl(kComment))) {
    // The scroll view is only the frame; its document view takes the keys.
    if (AKWindow* window = scroll->GetWindow()) window->MakeFirstResponder(scroll->GetDocumentView());
  }
}

void QVSurveyCommentPage::OnPageDeactivate() { ShowPageControls(this, {kComment, kNote}, false); }

bool QVSurveyCommentPage::OnOK() {
  std::string text;
  GetControlTextLong(kComment, &text);
  // A text of 10 bytes or fewer is dropped and one of 11 is sent. Whether the post succeeds is not
  // looked at: the page accepts either way.
  if (text.size() > kMinimumComment && sendComment) sendComment(text);
  return true;
}

QVFeedbackSurvey::QVFeedbackSurvey(const char* version) {
  const std::string v = version ? version : "";
  choice.openLikeIt = [v] { OpenLikeItPage(v.c_str()); };
  comment.sendComment = [v](const std::string& text) { SendCommentReport(text, v.c_str()); };
  // The wizard gets the addresses of the members, so this object must stay where it was built. The
  // order of the calls is the order of the pages.
  wizard.AddPage(&choice, "You recently downloaded the program Quorvanta Image Converter", "", 280, 162, false);
  wizard.AddPage(&comment, "Please let us know what problems you found or why you didn't like it:", "", 280, 162,
                 false);
}

bool RunFeedbackSurvey(const char* version) {
  // Done before the wizard opens, so the pending launch cannot bring up the survey a second time
  // while it is shown.
  RemoveScheduledLaunch(kSurveyLaunchName);
  QVFeedbackSurvey survey(version);
  survey.wizard.Run(nullptr, "Rate Quorvanta");
  return survey.choice.runNow;
}
