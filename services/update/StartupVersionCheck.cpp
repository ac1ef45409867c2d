/*
 * Decides at program start whether to look for a newer version, and whether the start goes on.
 * CheckVersionAtStartup passes gates built from settings, the build date and the system's release
 * date, then calls GetOnlineVersion, which prefers a newer version remembered in the settings to a
 * download. Clock, download, question and browser come in through the world struct, so the
 * decisions can run without windows. Settings carry the state from one start to the next: the
 * crash mark, the time of the last crash check, the system already checked and the newer version
 * found.
 */
#include "services/update/StartupVersionCheck.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LDateTime.h"
#include "base/system/LLaunch.h"
#include "gui/windows/LMessageBox.h"
#include "services/common/ServiceServer.h"
#include "services/update/UpdateCheck.h"

namespace {

constexpr int64_t kCrashCheckSeconds = 2419200;  // 28 days
constexpr char kWebSite[] = "www.ostrelsoftware.example";
constexpr char kDownloadPage[] = "https://www.ostrelsoftware.example/quorvanta/download.html";

// tm counts years from 1900 and months from 0; the -1 leaves it to mktime whether summer time
// applies on that day.
time_t LocalMidnight(int year, int month, int day) {
  tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_isdst = -1;
  return mktime(&t);
}


}  // namespace

time_t GetSystemReleaseDate(int v) {
  struct Release {
    int from;
    int year, month, day;
  };
  // Newest first: the first entry at or below the version.
  static const Release kReleases[] = {
      {1400, 2023, 9, 26}, {1300, 2022, 10, 24}, {1200, 2021, 10, 25}, {1100, 2020, 11, 12},
      {1015, 2019, 10, 7}, {1014, 2018, 9, 24},  {1013, 2017, 9, 25},  {1012, 2016, 9, 20},
      {1011, 2015, 9, 30}, {1010, 2014, 10, 16}, {1009, 2013, 10, 22},
  };
  if (v >= 1407) return 0;
  // A version between two entries takes the lower one's date: 1406 gets that of 1400, 2023-09-26.
  // Anything below 1009 falls through to the 2012 date.
  for (const Release& r : kReleases)
    if (v >= r.from) return LocalMidnight(r.year, r.month, r.day);
  return LocalMidnight(2012, 7, 25);
}

time_t GetProgramBuildDate() {
  static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char month[4] = {};
  int day = 1, year = 2000;
  sscanf(__DATE__, "%3s %d %d", month, &day, &year);
  // Each name has three letters, so the offset gives the month: "Mar" is found at 6, and 6 / 3 + 1
  // = 3.
  const char* at = strstr(kMonths, month);
  return LocalMidnight(year, at ? int(at - kMonths) / 3 + 1 : 1, day);
}

LStartupVersionCheckWorld ProgramStartupVersionCheckWorld(const char* ownVersion) {
  LStartupVersionCheckWorld world;
  world.now = time(nullptr);
  world.buildDate = GetProgramBuildDate();
  world.ownVersion = ownVersion;
  world.download = [](QVVersionInfo* info) {
    // Without a server there is nothing to wait for: no window.
    if (GetVersionFileUrl().empty()) return 2;
    QVUpdateCheckTask task(info);
    task.Run(nullptr);
    return task.result;
  };
  world.ask = [](const char* title, const char* text, const char* yes, const char* no) {
    return AskYesNoWithLabels(nullptr, text, title, yes, no);
  };
  world.openPage = [](const char* url) { OpenUrl(url); };
  return world;
}

int GetOnlineVersion(const LStartupVersionCheckWorld& world, std::string* online) {
  online->clear();
  // The published version is kept as its text, so that 3.10 stays newer than 3.9.
  const std::string known = ReadSetting(SettingsKeys::kNewerVersion);
  // A remembered version counts only while it is newer than the running one; once the program has
  // caught up with it, a fresh download is made.
  if (!known.empty() && known != "0" && CompareVersions(world.ownVersion, known.c_str()) < 0) {
    *online = known;
    return 0;
  }
  QVVersionInfo info;
  const int result = world.download ? world.download(&info) : 2;
  if (result != 0) return result == 1 ? 1 : 2;
  // The 0 stands for the download that has just succeeded, so this rejects only a version text
  // that does not start with a digit, before it can be stored.
  if (CompareWithPublished(world.ownVersion, 0, info) == UpdateState::kNoInformation) return 2;
  WriteSetting(SettingsKeys::kNewerVersion, info.version);
  *online = info.version;
  return 0;
}

bool CheckVersionAtStartup(bool osCheckRequested, const LStartupVersionCheckWorld& w) {
  // Reading the crash mark uses it up, so it affects one start only, however the check ends.
  const bool afterCrash = ReadSetting(SettingsKeys::kVersionCheckAfterCrash);
  ForgetSetting(SettingsKeys::kVersionCheckAfterCrash);
  const int64_t lastCrashCheck = ReadSetting(SettingsKeys::kLastCrashCheck);
  // The last crash check must be more than 28 days old unless the build is over six months old. A
  // crash check skips both gates of the else branch.
  const bool crashCheck =
      afterCrash && (w.now > AddMonths(w.buildDate, 6) || int64_t(w.now) - lastCrashCheck > kCrashCheckSeconds);
  if (crashCheck) {
    // Stored before the download, so a cancelled or failed attempt also starts the 28 days.
    WriteSetting(SettingsKeys::kLastCrashCheck, int64_t(w.now));
  } else {
    if (w.now < AddMonths(w.buildDate, 18)) return true;
    if (ReadSetting(SettingsKeys::kOsCheck) == w.systemVersion) return true;
  }
  const bool required = osCheckRequested && w.systemVersion > 1406;
  if (!required) {
    // A system released 60 months ago or more gets no check. A date of 0 means unknown and sets no
    // limit.
    const time_t released = GetSystemReleaseDate(w.systemVersion);
    if (released != 0 && w.now >= AddMonths(released, 60)) return true;
  }
  std::string online;
  const int result = GetOnlineVersion(w, &online);
  // Cancelling ends the start. Missing information lets it go on, and kOsCheck stays unwritten, so
  // a later start can try again.
  if (result == 1) return false;
  if (result != 0) return true;
  if (CompareVersions(w.ownVersion, online.c_str()) >= 0) {
    WriteSetting(SettingsKeys::kOsCheck, w.systemVersion);
    return true;
  }
  if (required) {
    char text[600];
    snprintf(text, sizeof text,
             "This version of %s (v %s) will only work on macOS %s or earlier. A newer version is available "
             "for download on %s.",
             "Quorvanta Image Converter", w.ownVersion, "14.6", kWebSite);
    if (w.ask && w.ask("Updated Version Required", text, "Get New Version", "Cancel") && w.openPage)
      w.openPage(kDownloadPage);
    return false;
  }
  // Written before the question: even after "Maybe later", ordinary checks stay quiet until the
  // system version changes.
  WriteSetting(SettingsKeys::kOsCheck, w.systemVersion);
  if (ReadSetting(SettingsKeys::kPromptUpdateDisabled)) return true;
  const std::string text =
      std::string("New features and bug fixes have been added to Quorvanta.\n\nDownload the new version from ") +
      kWebSite + ".";
  if (w.ask && w.ask("Updated Version Available", text.c_str(), "Get New Version", "Maybe later")) {
    if (w.openPage) w.openPage(kDownloadPage);
    return false;
  }
  return true;
}
