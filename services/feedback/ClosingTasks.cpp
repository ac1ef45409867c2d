#include "services/feedback/ClosingTasks.h"

#include <cstring>

#include "base/settings/LSettings.h"
#include "base/system/LLaunch.h"
#include "base/system/LProcess.h"
#include "gui/windows/LMessageBox.h"
#include "services/common/ServiceServer.h"
#include "services/feedback/FeedbackSurvey.h"
#include "services/feedback/RatingPrompt.h"
#include "services/schedule/ScheduledLaunch.h"

namespace {

constexpr char kSite[] = "https://www.ostrelsoftware.example/software/";
constexpr int64_t kWeek = 604800;

std::string ProductQuery(int days) {
  std::string query = "?software=Quorvanta&appname=Quorvanta%20Image%20Converter&lang=en&os=Linux";
  if (days >= 0) {
    query += "&days=" + std::to_string(days) + "&runs=" + std::to_string(GetSettingInt("Settings", "Runs", 0));
  }
  return query;
}

void Open(const LClosingTaskActions& actions, const std::string& url) {
  if (actions.openPage) actions.openPage(url);
}

}  // namespace

LClosingTaskActions ProgramClosingTaskActions(const char* version) {
  const std::string v = version ? version : "";
  LClosingTaskActions actions;
  actions.openPage = [](const std::string& url) { OpenUrl(url.c_str()); };
  actions.runSurvey = [v] { return RunFeedbackSurvey(v.c_str()); };
  actions.promptRating = [v](AKView* parent) {
    const int rating = ShowRatingPrompt(parent);
    if (rating >= 1 && rating <= 4) OpenUrl(BuildRatingUrl(rating, v.c_str()).c_str());
    return rating;
  };
  return actions;
}

int GetDaysSinceFirstInstall(time_t now) {
  int64_t first = GetSettingInt64("Settings", "InstallDateFirst", 0);
  if (first <= 0) first = GetSettingInt64("Settings", "InstallDate", 0);
  if (first <= 0 || int64_t(now) < first) return -1;
  return int((int64_t(now) - first) / 86400);
}

bool OpenLongTermThanksPage(time_t now, const LClosingTaskActions& actions) {
  const int shown = GetSettingInt("Settings", "LongTermDays", 0);
  const int days = GetDaysSinceFirstInstall(now);
  if (shown > 364 || days < 0 || days < 180 || (shown >= 180 && days < 365)) return false;
  Open(actions, std::string(kSite) + "thanksforusing.html" + ProductQuery(days));
  SetSettingString("Settings", "LongTermDays", std::to_string(days).c_str());
  return true;
}

bool OpenThanksWeekPage(time_t now, const char* firstArgument, const LClosingTaskActions& actions) {
  if (IsSettingOn("Settings", "ThanksWeekShown")) return false;
  const int64_t installed = GetSettingInt64("Settings", "InstallDate", 0);
  if (int64_t(now) < installed + kWeek || int64_t(now) >= installed + 2 * kWeek) return false;
  if (firstArgument) {
    for (const char* skip : {"-sevendays", "-surveysched", "-downgrade", "-systemnotifyevent"})
      if (!strcmp(firstArgument, skip)) return false;
  }
  SetSettingString("Settings", "ThanksWeekShown", "1");
  Open(actions, std::string(kSite) + "thanksfortheweek.html" + ProductQuery(-1));
  return true;
}

void RunClosingTasks(AKView* parent, time_t now, const char* firstArgument, const LClosingTaskActions& actions) {
  CountUsageDay();
  OpenLongTermThanksPage(now, actions);
  OpenThanksWeekPage(now, firstArgument, actions);
  if (IsSettingOn("Software", "ShowSurvey")) {
    DeleteSetting("Software", "ShowSurvey");
    SetSettingString("Software", "ShowSurveyNow", "1");
    if (actions.runSurvey) actions.runSurvey();
  } else if (GetSettingInt("Settings", "Runs", 0) == 9 && actions.promptRating) {
    // The closing that completed the ninth run.
    actions.promptRating(parent);
  }
}

bool HandleSurveyLaunchArgument(std::vector<std::string>* args, bool* surveyShown,
                                const LClosingTaskActions& actions) {
  bool scheduled = false;
  for (size_t i = 1; i < args->size(); ++i) scheduled = scheduled || (*args)[i] == "-surveysched";
  if (!scheduled) return false;
  SetScheduledLaunch();
  if (IsSettingOn("Software", "ShowSurveyNow")) {
    SetSettingString("Software", "ShowSurvey", "1");
    return true;
  }
  if (surveyShown) *surveyShown = true;
  if (actions.runSurvey && actions.runSurvey()) {
    if (args->size() > 1) args->erase(args->begin() + 1);
    return false;
  }
  SetSettingString("Software", "ShowSurvey", "0");
  return true;
}

bool HandleReceivedSurveyLaunch(bool windowIsFront, const char* program, time_t now,
                                const LClosingTaskActions& actions) {
  if (windowIsFront) {
    if (actions.runSurvey) actions.runSurvey();
    return true;
  }
  RemoveScheduledLaunch(kSurveyLaunchName);
  CreateScheduledLaunch(QVScheduleTimes(), kSurveyLaunchName, program, "-surveysched", now + 120);
  return false;
}
