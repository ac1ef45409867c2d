// The start-up version check as a table: when it asks the server (old build, a system not yet found
// current, after a crash), what it remembers, and when the start goes on or ends; the system release
// dates and month arithmetic behind its age rules.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "base/strings/LDateTime.h"
#include "services/update/StartupVersionCheck.h"
#include "services/update/UpdateCheck.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds a local-time stamp. The tm fields count years from 1900 and months from 0, so Local(2024,
// 6, 1) sets 124 and 5; tm_isdst = -1 leaves it to mktime to find out whether summer time holds on
// that day.
time_t Local(int y, int m, int d, int h = 0) {
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = h, t.tm_isdst = -1;
  return mktime(&t);
}

TEST(StartupVersionCheck, ReleaseDatesAndMonths) {
  struct Case {
    int system;
    time_t date;
  };
  // Versions are the major number times 100 plus the minor, so 1015 is 10.15 and 1406 is 14.6.
  // 1406 shares the date of 1400, 1016 counts as 1015, and 1407 and 1500 yield 0, the answer for a
  // version without a known date.
  const Case cases[] = {
      {1500, 0},        {1407, 0},        {1406, Local(2023, 9, 26)}, {1400, Local(2023, 9, 26)},
      {1305, Local(2022, 10, 24)}, {1100, Local(2020, 11, 12)}, {1015, Local(2019, 10, 7)},
      {1016, Local(2019, 10, 7)},  {1009, Local(2013, 10, 22)}, {1008, Local(2012, 7, 25)},
  };
  for (const Case& c : cases) EXPECT_EQ(GetSystemReleaseDate(c.system), c.date) << c.system;
  // A day the target month lacks falls back to that month's last day, 29 in the leap year 2024 and
  // 28 in 2023, while the hour stays 15.
  EXPECT_EQ(AddMonths(Local(2024, 1, 31, 15), 1), Local(2024, 2, 29, 15));
  EXPECT_EQ(AddMonths(Local(2023, 1, 31, 15), 1), Local(2023, 2, 28, 15));
  EXPECT_EQ(AddMonths(Local(2023, 9, 26), 60), Local(2028, 9, 26));
  // The sum passes two year ends: zero-based month 10 + 18 = 28, which is two years and month 4,
  // May 2025.
  EXPECT_EQ(AddMonths(Local(2023, 11, 30), 18), Local(2025, 5, 30));
  EXPECT_GT(GetProgramBuildDate(), Local(2020, 1, 1));
}

struct Setting {
  const char* key;
  const char* value;
};

struct Case {
  const char* what;
  std::vector<Setting> settings;
  time_t now;
  int system;
  bool requested;
  // Doubles as the stub's return code: 0 delivers version information, 1 stands for a cancelled
  // request and 2 for no information. A negative value makes the row expect no download.
  int download;             // -1: must not be asked
  const char* published;    // the version file's version
  bool answer;              // to a question
  // True lets the start go on, false ends it.
  bool result;
  const char* question;     // the question's title, null for none
  bool opened;              // the download page
  const char* osCheck;      // "Settings"/"OSCheck" afterwards ("" absent)
};

TEST(StartupVersionCheck, WhenItAsksAndWhatFollows) {
  const time_t build = Local(2024, 6, 1);
  // Counted from the build, these are 3, 12 and 24 months and more than four years. The last also
  // lies past 26 September 2028, five years after the release date of system 1406.
  const time_t fresh = Local(2024, 9, 1), young = Local(2025, 6, 1), old = Local(2026, 6, 1), late = Local(2029, 1, 1);
  const char* kAvailable = "Updated Version Available";
  // Version parts compare as whole numbers against 12.49: 12.5 is older since 5 < 49, 12.100 newer
  // since 100 > 49. OSCheck is stored even when the user puts an optional update off, but stays
  // absent after a cancelled or fruitless request and when the update is required. Both
  // LastCrashCheck stamps lie seven to nine days before the row's time, so there the age of the
  // build decides whether the server is asked.
  const Case cases[] = {
      {"young build", {}, young, 1406, false, -1, "", false, true, nullptr, false, ""},
      {"old build, system found current", {{"OSCheck", "1406"}}, old, 1406, false, -1, "", false, true, nullptr, false, "1406"},
      {"old build, current", {}, old, 1406, false, 0, "12.49", false, true, nullptr, false, "1406"},
      {"numbers, not fractions", {}, old, 1406, false, 0, "12.5", false, true, nullptr, false, "1406"},
      {"newer, get it", {}, old, 1406, false, 0, "12.100", true, false, kAvailable, true, "1406"},
      {"newer, maybe later", {}, old, 1406, false, 0, "13.0", false, true, kAvailable, false, "1406"},
      {"newer, prompts off", {{"PromptUpdateDisabled", "1"}}, old, 1406, false, 0, "13.0", true, true, nullptr, false, "1406"},
      {"newer known already", {{"NewerVersion", "12.100"}}, old, 1406, false, -1, "", true, false, kAvailable, true, "1406"},
      {"cancelled", {}, old, 1406, false, 1, "", false, false, nullptr, false, ""},
      {"no information", {}, old, 1406, false, 2, "", false, true, nullptr, false, ""},
      {"system five years old", {}, late, 1406, false, -1, "", false, true, nullptr, false, ""},
      {"crash, build half a year old", {{"VersionCheckAfterCrash", "1"}, {"LastCrashCheck", "1748000000"}}, young, 1406, false, 0, "12.49", false, true, nullptr, false, "1406"},
      {"crash, fresh build, never checked", {{"VersionCheckAfterCrash", "1"}}, fresh, 1406, false, 0, "12.49", false, true, nullptr, false, "1406"},
      {"crash, fresh build, checked lately", {{"VersionCheckAfterCrash", "1"}, {"LastCrashCheck", "1724500000"}}, fresh, 1406, false, -1, "", false, true, nullptr, false, ""},
      {"crash flag off", {{"VersionCheckAfterCrash", "0"}}, young, 1406, false, -1, "", false, true, nullptr, false, ""},
      {"new system, required", {}, old, 1500, true, 0, "13.0", false, false, "Updated Version Required", false, ""},
      {"new system, required, get it", {}, late, 1500, true, 0, "13.0", true, false, "Updated Version Required", true, ""},
      {"new system, not required", {}, old, 1500, false, 0, "13.0", false, true, kAvailable, false, "1500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, so that an OSCheck or NewerVersion stored by one row can't decide
    // the next. The row's settings must be written after it and before the check runs.
    qvtest::FreshHome home;
    for (const Setting& s : c.settings) SetSettingString("Settings", s.key, s.value);
    int downloads = 0;
    std::vector<std::string> questions, pages;
    LStartupVersionCheckWorld world;
    world.now = c.now;
    world.systemVersion = c.system;
    world.buildDate = build;
    world.ownVersion = "12.49";
    world.download = [&](QVVersionInfo* info) {
      ++downloads;
      info->version = c.published;
      info->info = "https://example.org/new";
      info->download = "https://example.org/get";
      return c.download;
    };
    // Records the title and hands back the row's answer. The "prompts off" row answers true, so a
    // question asked there by mistake would also change the result and open a page.
    world.ask = [&](const char* title, const char*, const char* yes, const char*) {
      questions.push_back(title);
      EXPECT_STREQ(yes, "Get New Version");
      return c.answer;
    };
    world.openPage = [&](const char* url) { pages.push_back(url); };
    EXPECT_EQ(CheckVersionAtStartup(c.requested, world), c.result);
    EXPECT_EQ(downloads, c.download < 0 ? 0 : 1);
    EXPECT_EQ(questions.size(), c.question ? 1u : 0u);
    // EXPECT_EQ does not stop the test, so the list is tested for emptiness before its first
    // element is read.
    if (c.question && !questions.empty()) {
      EXPECT_EQ(questions[0], c.question);
    }
    EXPECT_EQ(pages.size(), c.opened ? 1u : 0u);
    char osCheck[260];
    GetSettingString("Settings", "OSCheck", "", osCheck);
    EXPECT_STREQ(osCheck, c.osCheck);
    // The crash request is read once.
    char flag[260];
    // This holds for the row that sets the flag to "0" as well: the check removes it whatever its
    // value.
    GetSettingString("Settings", "VersionCheckAfterCrash", "", flag);
    EXPECT_STREQ(flag, "");
  }
}

TEST(StartupVersionCheck, APublishedNewerVersionIsRememberedAsItsText) {
  qvtest::FreshHome home;
  LStartupVersionCheckWorld world;
  world.ownVersion = "12.49";
  int downloads = 0;
  world.download = [&](QVVersionInfo* info) {
    ++downloads;
    *info = {"12.100", "https://example.org/new", "https://example.org/get"};
    return 0;
  };
  std::string online;
  // The first call downloads and stores the version under NewerVersion. That entry answers later
  // calls as long as it is newer than the program's own version.
  EXPECT_EQ(GetOnlineVersion(world, &online), 0);
  EXPECT_EQ(online, "12.100");
  EXPECT_EQ(GetOnlineVersion(world, &online), 0);  // known: no second download
  EXPECT_EQ(downloads, 1);
  char stored[260];
  // The text form matters: read as a decimal number, 12.100 would become 12.1 and lose to 12.49.
  GetSettingString("Settings", "NewerVersion", "", stored);
  EXPECT_STREQ(stored, "12.100");
  // Once the program is as new, the server is asked again.
  world.ownVersion = "12.100";
  // The stored 12.100 is no longer newer than the program itself, so it can't answer this call and
  // the download count rises to 2.
  EXPECT_EQ(GetOnlineVersion(world, &online), 0);
  EXPECT_EQ(downloads, 2);
  // No server named: the program's own world asks nobody and shows no window.
  EXPECT_EQ(ProgramStartupVersionCheckWorld("12.49").download(nullptr), 2);
}

}  // namespace
