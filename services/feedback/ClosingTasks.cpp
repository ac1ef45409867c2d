/*
 * Decides at each closing which page or question is due and records it in settings that carry over
 * to later runs. RunClosingTasks tries the thanks pages first, then either the survey or the
 * rating. The survey travels through two flags: a scheduled launch that finds kShowSurveyNow set
 * only sets kShowSurvey and ends, and the next closing takes kShowSurvey, sets kShowSurveyNow for
 * the survey's first page and runs it. A null callback in LClosingTaskActions switches its part
 * off.
 */
#include "services/feedback/ClosingTasks.h"

#include <algorithm>
#include <cstring>

#include "base/settings/LSettings.h"
#include "base/settings/QVFeatures.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "base/system/LProcess.h"
#include "gui/windows/LMessageBox.h"
#include "services/common/ServiceServer.h"
#include "services/feedback/FeedbackSurvey.h"
#include "services/feedback/RatingPrompt.h"
#include "services/help/HelpLinks.h"
#include "services/schedule/ScheduledLaunch.h"

namespace {

constexpr char kSite[] = "https://www.ostrelsoftware.example/software/";
constexpr int64_t kWeek = 604800;
constexpr int64_t kYoungBuild = 1814400;  // 21 days
constexpr int kSoonSeconds = 45, kLaterSeconds = 172800;

// The value of key ("ref=") at the start of data or after "&", up to the next "&".
std::string RefDataValue(const std::string& data, const std::string& key) {
  // The key counts only at the start or after "&", so "ref=" is not found inside "xref=1".
  size_t at = data.rfind(key, 0) == 0 ? 0 : data.find("&" + key);
  if (at == std::string::npos) return "";
  if (data[at] == '&') ++at;
  at += key.size();
  // Without a further "&" find gives npos, and the minimum with 259 then bounds the length; substr
  // stops at the end of data by itself.
  return data.substr(at, std::min<size_t>(data.find('&', at) - at, 259));
}

std::string ProductQuery(int days) {
  std::string query = "?software=Quorvanta&appname=Quorvanta%20Image%20Converter&lang=en&os=Linux";
  // A negative count, as the week page passes, leaves out both days and runs.
  if (days >= 0) {
    query += "&days=" + std::to_string(days) + "&runs=" + std::to_string(ReadSetting(SettingsKeys::kRuns));
  }
  return query;
}

void Open(const LClosingTaskActions& actions, const std::string& url) {
  if (actions.openPage) actions.openPage(url);
}

}  // namespace

LClosingTaskActions ProgramClosingTaskActions(const char* version) {
  // The callbacks hold their own copy, as they may run after the caller's string is gone.
  const std::string v = version ? version : "";
  LClosingTaskActions actions;
  // The placeholder site serves nothing: without a site of the settings nothing opens by itself,
  // and neither the survey nor the rating question, which lead there, is asked.
  if (ServiceServerUrl(kMakerPagesSettingsSection, "").empty()) return actions;
  actions.openPage = [](const std::string& url) {
    const std::string page = MakerSitePageUrl(url);
    if (!page.empty()) OpenUrl(page.c_str());
  };
  actions.runSurvey = [v] { return RunFeedbackSurvey(v.c_str()); };
  actions.promptRating = [v, open = actions.openPage](AKView* parent) {
    const int rating = ShowRatingPrompt(parent);
    // 0 means the prompt was closed without an answer, and no page opens.
    if (rating >= 1 && rating <= 4) open(BuildRatingUrl(rating, v.c_str()));
    return rating;
  };
  return actions;
}

int GetDaysSinceFirstInstall(time_t now) {
  int64_t first = ReadSetting(SettingsKeys::kInstallDateFirst);
  if (first <= 0) first = ReadSetting(SettingsKeys::kInstallDate);
  // A clock set to before the installation counts as unknown, not as negative days.
  if (first <= 0 || int64_t(now) < first) return -1;
  return int((int64_t(now) - first) / 86400);
}

bool OpenLongTermThanksPage(time_t now, const LClosingTaskActions& actions) {
  if (!actions.openPage) return false;
  const int shown = ReadSetting(SettingsKeys::kLongTermDays);
  const int days = GetDaysSinceFirstInstall(now);
  // shown is the day count at the last opening. Opened on day 200, the page is held back until day
  // 365; opened on day 400, the count exceeds 364 and it does not come again, so a late first
  // opening stands for both.
  if (shown > 364 || days < 0 || days < 180 || (shown >= 180 && days < 365)) return false;
  Open(actions, std::string(kSite) + "thanksforusing.html" + ProductQuery(days));
  WriteSetting(SettingsKeys::kLongTermDays, days);
  return true;
}

bool OpenThanksWeekPage(time_t now, const char* firstArgument, const LClosingTaskActions& actions) {
  if (!actions.openPage) return false;
  if (ReadSetting(SettingsKeys::kThanksWeekShown)) return false;
  const int64_t installed = ReadSetting(SettingsKeys::kInstallDate);
  // Day 7 is inside the window and day 14 outside. An installation date of 0 puts the window in
  // 1970, so nothing opens.
  if (int64_t(now) < installed + kWeek || int64_t(now) >= installed + 2 * kWeek) return false;
  if (firstArgument) {
    for (const char* skip : {"-sevendays", "-surveysched", "-downgrade", "-systemnotifyevent"})
      if (!strcmp(firstArgument, skip)) return false;
  }
  WriteSetting(SettingsKeys::kThanksWeekShown, true);
  Open(actions, std::string(kSite) + "thanksfortheweek.html" + ProductQuery(-1));
  return true;
}

std::string ChooseThanksPageHost() {
  const std::string data = ReadSetting(SoftwareKeys::kReferralData);
  const bool referred = !RefDataValue(data, "ref=").empty() && !RefDataValue(data, "refdate=").empty();
  return referred ? kMakerSecureSite : kMakerMainSite;
}

int GetFirstRunActive10sec() { return ReadSetting(SettingsKeys::kFirstRunActive10sec); }

std::string BuildFirstRunPageUrl() {
  std::string url = "https://" + ChooseThanksPageHost() + "/software/thanks.html";
  AppendProductQuery(url);
  AppendUsageParameters(url);
  const int firstRunSeconds = ReadSetting(SettingsKeys::kFirstRunDurationSeconds);
  if (firstRunSeconds > 0) url += "&secsfr=" + std::to_string(firstRunSeconds);
  url += "&active10s=" + std::to_string(GetFirstRunActive10sec());
  AppendRefData(url);
  // The cut takes from the end, so the referral data is lost first.
  if (url.size() > kHelpUrlCapacity) url.resize(kHelpUrlCapacity);
  return url;
}

bool OpenFirstRunPageAndScheduleSurvey(time_t now, time_t buildDate, const char* program,
                                       const LClosingTaskActions& actions) {
  if (!actions.openPage || ReadSetting(SettingsKeys::kThanks)) return false;
  // Set before the page opens, so a browser that fails to start does not bring the page back at
  // the next closing.
  WriteSetting(SettingsKeys::kThanks, true);
  Open(actions, BuildFirstRunPageUrl());
  if (!IsFeatureOn(Features::kSurveyAfterFirstRun)) return true;
  const int64_t a = int64_t(now) - int64_t(buildDate) < kYoungBuild ? 2 : 10;
  // The clock's seconds serve as the draw. With a at 10, 1000000 passes and its tenth, 100000, is
  // even, so the survey comes soon; 1000010 passes with 100001, which is odd, so it comes later. A
  // buildDate of 0 counts as an old build.
  if (int64_t(now) % a != 0) return true;
  const bool soon = (int64_t(now) / a) % 2 == 0;
  if (soon) WriteSetting(SoftwareKeys::kShowSurveyNow, true);
  if (program && *program)
    CreateScheduledLaunch(QVScheduleTimes(), kSurveyLaunchName, program, "-surveysched",
                          now + (soon ? kSoonSeconds : kLaterSeconds));
  return true;
}

void RunClosingTasks(AKView* parent, time_t now, const char* firstArgument, const LClosingTaskActions& actions,
                     const char* program, time_t buildDate) {
  CountUsageDay();
  OpenLongTermThanksPage(now, actions);
  OpenFirstRunPageAndScheduleSurvey(now, buildDate, program, actions);
  OpenThanksWeekPage(now, firstArgument, actions);
  // A survey pending at the ninth run takes the place of the rating question, which later closings
  // do not make up for, as the count has moved on.
  if (ReadSetting(SoftwareKeys::kShowSurvey)) {
    // Forgotten before the survey runs, because its first page may set it again to ask later.
    ForgetSetting(SoftwareKeys::kShowSurvey);
    WriteSetting(SoftwareKeys::kShowSurveyNow, true);
    if (actions.runSurvey) actions.runSurvey();
  } else if (ReadSetting(SettingsKeys::kRuns) == 9 && actions.promptRating) {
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
  // The survey is left to the closing of a normal run, so this process can end.
  if (ReadSetting(SoftwareKeys::kShowSurveyNow)) {
    WriteSetting(SoftwareKeys::kShowSurvey, true);
    return true;
  }
  if (surveyShown) *surveyShown = true;
  if (actions.runSurvey && actions.runSurvey()) {
    if (args->size() > 1) args->erase(args->begin() + 1);
    return false;
  }
  WriteSetting(SoftwareKeys::kShowSurvey, false);
  return true;
}

bool HandleReceivedSurveyLaunch(bool windowIsFront, const char* program, time_t now,
                                const LClosingTaskActions& actions) {
  if (windowIsFront) {
    if (actions.runSurvey) actions.runSurvey();
    return true;
  }
  // The launch is replaced under the same name, so repeated delays do not pile up.
  RemoveScheduledLaunch(kSurveyLaunchName);
  CreateScheduledLaunch(QVScheduleTimes(), kSurveyLaunchName, program, "-surveysched", now + 120);
  return false;
}
