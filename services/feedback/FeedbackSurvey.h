// The feedback survey: a two-page wizard "Rate Quorvanta" that asks whether the user liked the
// program and, when not, for an optional comment, which is posted only to the server the
// "Feedback"/"Server" setting names (none by default) over verified TLS.
#pragma once

#include <functional>
#include <string>

#include "base/settings/QVSettingKeys.h"
#include "gui/framework/LWizard.h"

class LProgressHandler;

inline constexpr const char* kFeedbackSettingsSection = ServerKeys::kFeedback;
constexpr char kSurveyLaunchName[] = "VedaZizuzu";

// "https://<main site>/software/likeit.html?software=Quorvanta&version=..".
std::string BuildLikeItUrl(const char* version);
void OpenLikeItPage(const char* version);

// The form the comment is posted as.
std::string BuildCommentReportBody(const std::string& comment, const char* version);
// The report's address; empty when no server is named.
std::string GetCommentReportUrl();
// Posts the comment; 0 sent, 1 cancelled, 2 failed or no server. The answer is not read.
int SendCommentReport(const std::string& comment, const char* version, LProgressHandler* handler = nullptr);

class QVSurveyChoicePage : public LWizardPage {
 public:
  enum : int { kText = 111, kLiked = 112, kDisliked = 113, kRunAgain = 114, kAskNextTime = 115 };
  void OnInitDialog() override;
  void OnPageActivate() override;
  void OnPageDeactivate() override;
  void OnCommand(int command, int extra) override;
  bool OnOK() override;

  bool askAgain = true;
  bool runNow = false;
  std::function<void()> openLikeIt;
};

class QVSurveyCommentPage : public LWizardPage {
 public:
  enum : int { kComment = 202, kNote = 203 };
  void OnInitDialog() override;
  void OnPageActivate() override;
  void OnPageDeactivate() override;
  bool OnOK() override;

  std::function<void(const std::string&)> sendComment;
};

// The wizard with its two pages, wired to the like-it page and the comment report.
struct QVFeedbackSurvey {
  explicit QVFeedbackSurvey(const char* version);
  // The pages outlive the wizard, which destroys their windows as it goes.
  QVSurveyChoicePage choice;
  QVSurveyCommentPage comment;
  LWizard wizard;
};

// Removes the scheduled survey launch and runs the wizard; true when the user asked to run the
// program now.
bool RunFeedbackSurvey(const char* version);
