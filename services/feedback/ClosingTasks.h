// What the program does as its main window closes at the end of a run: counting the day of use,
// the thanks pages of the maker's site after a week and after half a year and a year, and the
// pending survey or, at the ninth run, the rating prompt. Pages open in the desktop's browser.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

class AKView;

// The page opened for a thanks (null for none), the survey and the rating prompt; tests replace
// them. The program's are the browser at the maker's site of the settings, RunFeedbackSurvey and
// ShowRatingPrompt, all null while no site is named. Without a page opener no thanks page is
// due: nothing is recorded as shown.
struct LClosingTaskActions {
  std::function<void(const std::string&)> openPage;
  std::function<bool()> runSurvey;
  std::function<int(AKView*)> promptRating;
};
LClosingTaskActions ProgramClosingTaskActions(const char* version);

// The days since the first installation ("Settings"/"InstallDateFirst", else "InstallDate");
// -1 when none is recorded.
int GetDaysSinceFirstInstall(time_t now);

// At the first closing 180 or more days after the first installation, and again at the first
// one 365 or more days after it ("Settings"/"LongTermDays" remembers which). True when opened.
bool OpenLongTermThanksPage(time_t now, const LClosingTaskActions& actions);
// Once, in the second week after the installation ("Settings"/"ThanksWeekShown"), unless the run
// was started for a scheduled task (firstArgument). True when opened.
bool OpenThanksWeekPage(time_t now, const char* firstArgument, const LClosingTaskActions& actions);

// The host of the first-run page: the secure site when "Software"/"RefData" names both a
// referrer ("ref=") and a referral date ("refdate="), else the main site.
std::string ChooseThanksPageHost();
// "Settings"/"FirstRunActive10sec": the first run's active use in tens of seconds.
int GetFirstRunActive10sec();
// The first-run thanks page: "https://<host>/software/thanks.html" and its query.
std::string BuildFirstRunPageUrl();
// Once per installation ("Settings"/"Thanks"): opens the first-run page, then, when the feature
// flag "FG5h" is on, in one run of 2 (of 10 once the build is over 21 days old) schedules the
// survey launch of program: 45 seconds ahead with "Software"/"ShowSurveyNow" set, or two days
// ahead. True when the page was opened.
bool OpenFirstRunPageAndScheduleSurvey(time_t now, time_t buildDate, const char* program,
                                       const LClosingTaskActions& actions);

// The whole sequence; runs has been counted for this run already ("Settings"/"Runs"). program
// is the running executable, for the survey launch.
void RunClosingTasks(AKView* parent, time_t now, const char* firstArgument, const LClosingTaskActions& actions,
                     const char* program = nullptr, time_t buildDate = 0);

// "-surveysched" among the arguments: the survey of a scheduled launch. True when the process is
// to end now; the argument is removed from args when the user asked to run the program now.
bool HandleSurveyLaunchArgument(std::vector<std::string>* args, bool* surveyShown,
                                const LClosingTaskActions& actions);

// "-surveysched" handed over while the program runs: the survey now when no other dialog is open
// (windowIsFront), otherwise the scheduled launch again in two minutes. True when it ran.
bool HandleReceivedSurveyLaunch(bool windowIsFront, const char* program, time_t now,
                                const LClosingTaskActions& actions);
