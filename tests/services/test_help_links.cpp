// The help and web addresses: the query every online help page carries (product, installation,
// usage, days and runs), and how a Help button opens a topic through the desktop's opener.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "services/help/HelpLinks.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks the addresses built from stored settings, a version and an installation id. The fixture
// supplies fixed sources, so the expected strings can be spelled out whole. The tests store
// settings, run the Append functions over one string or let BuildOnlineHelpUrl join the parts, and
// compare the result. The sources and the usage table are set through free functions and outlast a
// single call, so they are cleared again after use.
class HelpQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    HelpQuerySources s;
    s.version = "12.49";
    s.installationId = [](char out[260]) { snprintf(out, 260, "AbCdEfGhIjK"); };
    SetHelpQuerySources(s);
  }
  void TearDown() override { SetHelpQuerySources({}); }
  // The whole-string comparisons depend on this order of calls, because each function appends to
  // what is already there.
  static std::string Query() {
    std::string url;
    AppendProductQuery(url);
    AppendUsageParameters(url);
    AppendInstallSVar(url);
    AppendRefData(url);
    return url;
  }
  qvtest::FreshHome home;
};

// The machine's system as the kernel itself tells it, never the compatibility version the
// program's "newer system" branches read.
TEST_F(HelpQuery, ProductQueryLeavesOutEmptyValuesAndEncodesReferralData) {
  // The kernel ends this file with a newline that the query does not carry, so it is stripped
  // before the comparison.
  std::string release = qvtest::ReadFile("/proc/sys/kernel/osrelease");
  while (!release.empty() && release.back() == '\n') release.pop_back();
  ASSERT_FALSE(release.empty());
  const std::string osver = "&osver=" + release;
  // With nothing stored, the referral, svar, day count and refdata parameters are missing
  // altogether, while instby falls back to "dl" and help to 0.
  EXPECT_EQ(Query(),
            "?software=Quorvanta&appname=Quorvanta&version=12.49Linux&appbits=64&base=quorvanta"
            "&domain=ostrelsoftware&instby=dl&iid=AbCdEfGhIjK&help=0" + osver);
  SetSettingString("Software", "Ref", "partner7");
  SetSettingString("Software", "InstalledBy", "su");
  SetSettingString("Software", "HelpOpens", "4");
  SetSettingString("Software", "SVar", "ab12");
  SetSettingString("Software", "InstallerSVar", "cd34");
  // A blank, "&" and "=" would break the query and come out as %20, %26 and %3D. The "~" needs no
  // encoding and stays.
  SetSettingString("Software", "RefData", "a b&c=d~");
  SetSettingString("Settings", "DaysUsedProgram", "3");
  EXPECT_EQ(Query(),
            "?software=Quorvanta&appname=Quorvanta&version=12.49Linux&appbits=64&base=quorvanta"
            "&domain=ostrelsoftware&ref=partner7&instby=su&iid=AbCdEfGhIjK&help=4" + osver +
                "&svar=ab12&daysusedprogram=3&instsvar=cd34&refdata=a%20b%26c%3Dd~");
  // Every stored value is one encoded value: none adds or changes a parameter.
  SetSettingString("Software", "Ref", "p&iid=forged");
  // An unencoded "#" would begin the fragment, and a server would not receive the parameters after
  // it.
  SetSettingString("Software", "InstalledBy", "su#frag");
  SetSettingString("Software", "SVar", "a b");
  SetSettingString("Software", "InstallerSVar", "x=y");
  const std::string url = Query();
  // The "&" closing the searched text proves that the value ends there and the next parameter
  // follows whole.
  EXPECT_NE(url.find("&ref=p%26iid%3Dforged&instby=su%23frag&iid=AbCdEfGhIjK&"), std::string::npos) << url;
  EXPECT_NE(url.find("&svar=a%20b&"), std::string::npos) << url;
  EXPECT_NE(url.find("&instsvar=x%3Dy&"), std::string::npos) << url;
  EXPECT_EQ(url.find("&iid=forged"), std::string::npos) << url;
}

// A table entry packs the use count in the upper 32 bits and the id in the lower 32. The parameter
// writes the id as four hex digits and the count as two, so id 26 used 300 times becomes 001A and
// FF, the count being capped at 255. An entry of 0 ends the table: id 99 behind it is not among
// the allowed results.
TEST_F(HelpQuery, UsageSendsOneUsedEntryWithItsCountCapped) {
  struct Case {
    std::vector<uint64_t> table;
    std::vector<std::string> allowed;  // empty: no usage parameter
  };
  const Case cases[] = {
      {{}, {}},
      {{0, (uint64_t(5) << 32) | 26}, {}},  // an id 0 first: nothing is used
      {{(uint64_t(300) << 32) | 26}, {"&usage=001AFF"}},
      {{(uint64_t(7) << 32) | 0x1234, (uint64_t(1) << 32) | 2, 0, (uint64_t(9) << 32) | 99},
       {"&usage=123407", "&usage=000201"}},
  };
  for (const Case& c : cases) {
    SetHelpUsageTable(&c.table);
    // With several used entries either one may be sent, so repeated draws are checked against the
    // allowed set and not against one fixed value.
    for (int draw = 0; draw < 20; ++draw) {
      std::string url;
      AppendUsageParameters(url);
      if (c.allowed.empty()) {
        EXPECT_EQ(url, "");
      } else {
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), url), c.allowed.end()) << url;
      }
    }
  }
  // The table was passed by address and lives in this test's local array, so the pointer must be
  // dropped before the array goes.
  SetHelpUsageTable(nullptr);
}

TEST_F(HelpQuery, DaysRoundHalfUpAndRunsCountThisOne) {
  const int64_t now = 1700000000;
  int days = -1;
  // Without a stored install date the call returns false but still writes 0 over the -1.
  EXPECT_FALSE(GetDaysSinceFirstInstall(&days, now));
  EXPECT_EQ(days, 0);
  struct Case {
    int64_t hoursAgo;
    int days;
  };
  // 36 hours are 1.5 days and round up to 2; 35 hours are just under 1.5 and give 1; 11 hours fall
  // short of half a day and give 0.
  for (const Case& c : {Case{36, 2}, Case{35, 1}, Case{11, 0}, Case{24 * 400, 400}}) {
    SetSettingString("Settings", "InstallDateFirst", std::to_string(now - c.hoursAgo * 3600).c_str());
    EXPECT_TRUE(GetDaysSinceFirstInstall(&days, now));
    EXPECT_EQ(days, c.days) << c.hoursAgo;
  }
  // The stored 8 does not yet include the present run, hence runs=9.
  SetSettingString("Settings", "Runs", "8");
  std::string url;
  AppendDaysAndRuns(url, 2);
  EXPECT_EQ(url, "&days=2&runs=9");
}

TEST_F(HelpQuery, NetworkClassOfThePrivateAddress) {
  struct Case {
    uint8_t address[4];
    const char* expected;
  };
  // The loopback address has no class, yet the parameter itself stays, with an empty value. A null
  // address, tested last, gives the same text.
  const Case cases[] = {{{192, 168, 1, 20}, "C"}, {{10, 0, 0, 1}, "A"}, {{172, 16, 0, 1}, "B"}, {{127, 0, 0, 1}, ""}};
  for (const Case& c : cases) {
    std::string url;
    AppendOsClassFor(url, c.address);
    EXPECT_EQ(url, std::string("&osclass=2&ipprivclass=") + c.expected);
  }
  std::string none;
  AppendOsClassFor(none, nullptr);
  EXPECT_EQ(none, "&osclass=2&ipprivclass=");
}

// A Help button counts the opening and hands the online address, whole and as one argument, to
// xdg-open; a topic that is not a page name is counted but opens nothing.
TEST_F(HelpQuery, HelpTopicOpensTheOnlinePageThroughTheOpener) {
  qvtest::TempDir tools;
  qvtest::ToolStubs stubs(tools.path() + "/bin");
  stubs.Add("xdg-open");
  SetSettingString("Settings", "Runs", "2");
  // Built before any opening is counted, so it holds help=0; the address opened later must differ
  // from it in that number alone.
  const std::string expected = BuildOnlineHelpUrl("options");
  EXPECT_EQ(expected.rfind("https://help.ostrelsoftware.example/help/en/quorvanta/mac/options.html?software=", 0), 0u);
  EXPECT_NE(expected.find("&help=0&"), std::string::npos);
  EXPECT_NE(expected.find("&days=0&runs=3"), std::string::npos) << expected;
  EXPECT_EQ(GetHelpTopicUrl("options"), expected);

  OpenHelpTopicInBrowser(nullptr, "options");
  EXPECT_EQ(GetSettingInt("Software", "HelpOpens", 0), 1);
  // Four refused topics after one good one bring the counter to 5.
  for (const char* refused : {"../../etc/passwd", "a b", "x;rm", ""}) OpenHelpTopicInBrowser(nullptr, refused);
  EXPECT_EQ(GetSettingInt("Software", "HelpOpens", 0), 5);
  const auto calls = stubs.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  // The two entries are the program name and the address, so the address was not split at any
  // character.
  ASSERT_EQ(calls[0].size(), 2u);
  EXPECT_EQ(calls[0][0], "xdg-open");
  // The opening was counted before the address was built.
  std::string opened = expected;
  // The replaced text is eight characters long, both "&" included, so a 0 elsewhere in the address
  // cannot be hit.
  opened.replace(opened.find("&help=0&"), 8, "&help=1&");
  EXPECT_EQ(calls[0][1], opened);
}

TEST_F(HelpQuery, LongAddressesAreCutAtTheBuilderCapacity) {
  SetSettingString("Software", "SVar", std::string(250, 'v').c_str());
  // The topic is made of letters alone, so its length is what is tested: the result fills the
  // capacity exactly and does not grow past it.
  const std::string topic(8300, 't');
  EXPECT_EQ(BuildOnlineHelpUrl(topic.c_str()).size(), kHelpUrlCapacity);
}

}  // namespace
