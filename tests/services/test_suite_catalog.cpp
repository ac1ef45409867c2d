// The suite launcher's catalogue: the table's shape, the product list of a tab (grouped, sorted,
// the program itself only when standalone), installed products found by their desktop entries
// and started through gio with an argument vector, the launcher's addresses and its counters.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "base/settings/LSettings.h"
#include "services/suite/RelatedPrograms.h"
#include "services/suite/SuiteCatalog.h"
#include "tests/base/LaunchToolStubs.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Gives each test its own home and system data folder, so that products count as installed just
// when the test has written their desktop entries. The search path also names a folder that does
// not exist, which the lookup has to pass over. Both folders are members, so they exist before
// SetUp puts their paths into the environment.
class SuiteCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_DIRS", (system.path() + ":" + system.path() + "/missing").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_DATA_DIRS"); }
  // Makes a product count as installed by writing its desktop entry. The key must be in lower
  // case, as the lookup expects it in the file name. The result of mkdir is ignored because a
  // second product finds the folder already there.
  void Install(const std::string& where, const char* key) {
    mkdir((where + "/applications").c_str(), 0755);
    qvtest::WriteFile(where + "/applications/ostrel-" + key + ".desktop",
                      "[Desktop Entry]\nType=Application\nName=Test\nExec=true\n");
  }
  qvtest::FreshHome home;
  qvtest::TempDir system;
};

TEST_F(SuiteCatalog, TablesHoldTheCategoriesInOrder) {
  EXPECT_EQ(kSuiteProductCount, 34);
  EXPECT_EQ(kSuiteTaskCount, 62);
  const std::vector<std::string> categories = SuiteCategories();
  const std::vector<std::string> expected = {"Popular", "Audio", "Dictation", "Business", "Video", "Graphics", "Utilities", "Converters"};
  EXPECT_EQ(categories, expected);
  // The expected counts add up to kSuiteTaskCount: 10 + 21 + 5 + 5 + 5 + 7 + 4 + 5 = 62. A task
  // added to the table changes its category's count and the total together.
  std::map<std::string, int> counts;
  int own = 0;
  for (int i = 0; i < kSuiteTaskCount; ++i) {
    ++counts[kSuiteTasks[i].category];
    // A task refers to its product by key, so a key without a product would leave a row that can't
    // be shown or started.
    EXPECT_NE(FindSuiteProduct(kSuiteTasks[i].productKey), nullptr) << kSuiteTasks[i].productKey;
    if (strcmp(kSuiteTasks[i].productKey, "Quorvanta") == 0) {
      ++own;
      EXPECT_STREQ(kSuiteTasks[i].text, "Convert image file formats");
    }
  }
  EXPECT_EQ(own, 2);
  const std::map<std::string, int> want = {{"Popular", 10}, {"Audio", 21}, {"Dictation", 5}, {"Business", 5},
                                           {"Video", 5}, {"Graphics", 7}, {"Utilities", 4}, {"Converters", 5}};
  EXPECT_EQ(counts, want);
  // The lookup ignores case and returns the table's own element, which is why addresses are
  // compared; an unknown key gives null.
  EXPECT_EQ(FindSuiteProduct("quorvanta"), &kSuiteProducts[0]);
  EXPECT_EQ(FindSuiteProduct("nothing"), nullptr);
}

TEST_F(SuiteCatalog, ProductListGroupsAndSorts) {
  // Graphics: Lumetra (90), Slidora (70), then the unranked by name; the program itself only
  // standalone, where its popularity places it.
  auto keys = [](const std::vector<SuiteListEntry>& list) {
    std::vector<std::string> out;
    for (const SuiteListEntry& e : list) out.push_back(e.product->key);
    return out;
  };
  // The lower-case name finds the same tab as "Graphics" does below.
  std::vector<SuiteListEntry> list = BuildSuiteList("graphics", false);
  EXPECT_EQ(keys(list), (std::vector<std::string>{"Lumetra", "Slidora", "Drawbrook", "Pixmend"}));
  // An assertion that stops the test, because the next lines index both tasks.
  ASSERT_EQ(list[0].tasks.size(), 2u);  // one product, both its tasks in table order
  EXPECT_STREQ(list[0].tasks[0]->text, "Edit photos and add effects");
  EXPECT_STREQ(list[0].tasks[1]->text, "Retouch portraits");
  EXPECT_EQ(keys(BuildSuiteList("Graphics", true)),
            (std::vector<std::string>{"Lumetra", "Slidora", "Quorvanta", "Drawbrook", "Pixmend"}));

  // An installed product goes after every missing one.
  Install(system.path(), "lumetra");
  list = BuildSuiteList("Graphics", false);
  // Being installed outweighs popularity: Lumetra led the list with 90 and now comes last, while
  // the others keep their order.
  EXPECT_EQ(keys(list), (std::vector<std::string>{"Slidora", "Drawbrook", "Pixmend", "Lumetra"}));
  EXPECT_TRUE(list.back().installed);
  EXPECT_TRUE(BuildSuiteList("Nothing", true).empty());
}

// Three distinct rows drawn (a repeated draw is drawn again), shown grouped in list order; a tab
// of fewer rows features them all, and the program itself only when standalone.
TEST_F(SuiteCatalog, FeaturedTasksAreDistinctAndGrouped) {
  // With seven rows the draws run 1, 1 again (refused), 5, 0, so the third distinct row is found
  // at the fourth draw and the 7 is not reached.
  static const int draws[] = {1, 1, 5, 0, 7};
  static int next;
  next = 0;
  // The script and its position are static, so the lambda needs no captures; the modulo starts the
  // script over should more than five draws be asked for.
  auto scripted = [] { return draws[next++ % 5]; };
  // Graphics rows: 0 Lumetra, 1 Quorvanta, 2 Slidora, 3 Drawbrook, 4 Pixmend, 5 Lumetra, 6 Drawbrook.
  std::vector<SuiteListEntry> picked = PickFeaturedTasks("Graphics", true, scripted);
  // Three rows make two entries: 5 and 0 both belong to Lumetra, which comes before Quorvanta in
  // list order although Quorvanta was drawn first.
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_STREQ(picked[0].product->key, "Lumetra");
  ASSERT_EQ(picked[0].tasks.size(), 2u);
  EXPECT_STREQ(picked[0].tasks[0]->text, "Retouch portraits");  // in the order drawn
  EXPECT_STREQ(picked[0].tasks[1]->text, "Edit photos and add effects");
  EXPECT_STREQ(picked[1].product->key, "Quorvanta");
  next = 0;
  picked = PickFeaturedTasks("Graphics", false, scripted);
  // The same draws come up, and row 1, the program itself, still uses up one of the three places
  // before it is left out. What remains is Lumetra with its two tasks, not three.
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].tasks.size(), 2u);

  int count = 0;
  // The tab has four rows and the draws start at 3 and climb, so from the second on they lie
  // outside the table and must be brought into range; modulo 4 they would be rows 3, 0 and 1.
  // Tasks are summed over the entries because one product can hold several.
  for (const SuiteListEntry& e : PickFeaturedTasks("Utilities", false, [] { static int n = 0; return 3 + n++; })) count += int(e.tasks.size());
  EXPECT_EQ(count, 3);
  count = 0;
  for (const SuiteListEntry& e : PickFeaturedTasks("Dictation", false, [] { static int n = 0; return n++; })) count += int(e.tasks.size());
  EXPECT_EQ(count, 3);
}

TEST_F(SuiteCatalog, InstalledProductsStartThroughGio) {
  qvtest::TempDir tools;
  qvtest::ToolStubs stubs(tools.path() + "/bin");
  stubs.Add("gio");
  EXPECT_FALSE(IsRelatedAppInstalled("Sonaveil"));
  EXPECT_FALSE(LaunchSuiteProduct("Sonaveil"));
  Install(home.data(), "sonaveil");
  EXPECT_EQ(FindSuiteProductDesktopFile("Sonaveil"),
            home.data() + "/applications/ostrel-sonaveil.desktop");
  ASSERT_TRUE(LaunchSuiteProduct("Sonaveil"));
  // The tool runs as a separate process, so its record may appear after the launch has returned. A
  // count of one also shows that the refused launch above started nothing.
  const auto calls = stubs.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (qvtest::ToolStubs::Call{
                          "gio", "launch", home.data() + "/applications/ostrel-sonaveil.desktop"}));
}

TEST_F(SuiteCatalog, AddressesOfTheLauncher) {
  // The host depends on the product: Lumetra's page is on www, Pixmend's on support. The folder is
  // the product's name in lower case.
  EXPECT_EQ(SuiteProductPageUrl(*FindSuiteProduct("Lumetra")),
            "https://www.ostrelsoftware.example/lumetra/index.html?ref=ostrelsuite");
  EXPECT_EQ(SuiteProductPageUrl(*FindSuiteProduct("Pixmend")),
            "https://support.ostrelsoftware.example/pixmend/index.html?ref=ostrelsuite");
  // Keywords of nothing but blanks give an empty address, so a caller can tell that there is
  // nothing to search for.
  EXPECT_EQ(SuiteSearchUrl("  \t ", ""), "");
  EXPECT_EQ(SuiteSearchUrl(" photo & audio ", "me@example.org"),
            "https://search.ostrelsoftware.example/cgi-bin/search.exe?q=photo%20%26%20audio"
            "&site=support.ostrelsoftware.example&email=me%40example.org");
  // An address from the environment is one encoded value: it adds no parameter.
  EXPECT_EQ(SuiteSearchUrl("x", "a&site=evil.example#b c@d"),
            "https://search.ostrelsoftware.example/cgi-bin/search.exe?q=x&site=support.ostrelsoftware.example"
            "&email=a%26site%3Devil.example%23b%20c%40d");
  // The keywords stop at 258 characters, never inside an escape.
  const std::string long_ = SuiteSearchUrl(std::string(85, 'a') + std::string(100, ' ') + "b", "");
  // Cuts out the encoded keywords: the 2 skips "q=" and is taken off the length again.
  const std::string q = long_.substr(long_.find("q=") + 2, long_.find("&site") - long_.find("q=") - 2);
  // The limit counts encoded characters: 85 letters and 57 escapes of three make 85 + 171 = 256.
  // One more escape would reach 259, so the text ends two short of 258.
  EXPECT_EQ(q, std::string(85, 'a') + [] { std::string s; for (int i = 0; i < 57; ++i) s += "%20"; return s; }());
  SetSettingString("Software", "RefData", "x y");
  // Without an address the email parameter is dropped, but the "&" before refdata stays.
  EXPECT_EQ(SuiteNewsletterUrl(""), "https://www.ostrelsoftware.example/software/newsletter.html?&refdata=x%20y");
  EXPECT_EQ(SuiteNewsletterUrl("me@example.org"),
            "https://www.ostrelsoftware.example/software/newsletter.html?email=me%40example.org&refdata=x%20y");
  EXPECT_EQ(SuiteNewsletterUrl("a&refdata=z"),
            "https://www.ostrelsoftware.example/software/newsletter.html?email=a%26refdata%3Dz&refdata=x%20y");
  const std::string discounts = SuiteDiscountsUrl("me+1@example.org");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(discounts.rfind("https://secure.ostrelsoftware.example/cgi-bin/register.exe?software=Quorvanta&", 0), 0u);
  // The plus sign has to become %2B, since a query string commonly reads a bare "+" as a space.
  EXPECT_NE(discounts.find("&email=me%2B1%40example.org&osclass=2&ipprivclass="), std::string::npos) << discounts;
}

TEST_F(SuiteCatalog, LinkUseAndOpeningCounters) {
  // The last argument picks the total that is raised, "ai" for false and "ar" for true. The count
  // per link ignores it: the first two calls share link 1, while the empty task text of the third
  // opens link 2.
  RecordSuiteLinkUse("Lumetra", "Graphics", "Edit photos and add effects", false);
  RecordSuiteLinkUse("Lumetra", "Graphics", "Edit photos and add effects", true);
  RecordSuiteLinkUse("Lumetra", "Graphics", "", true);
  EXPECT_EQ(GetSettingInt("SuiteUsage", "ai", 0), 1);
  EXPECT_EQ(GetSettingInt("SuiteUsage", "ar", 0), 2);
  char value[260];
  GetSettingString("SuiteUsage/Links/1", "lc", "", value);
  EXPECT_STREQ(value, "2");
  // The default "?" tells a stored empty text from a missing entry.
  GetSettingString("SuiteUsage/Links/2", "lf", "?", value);
  EXPECT_STREQ(value, "");
  GetSettingString("SuiteUsage/Links/2", "lc", "", value);
  EXPECT_STREQ(value, "1");
  CountSuiteLauncherOpening(true);
  CountSuiteLauncherOpening(false);
  CountSuiteLauncherOpening(true);
  AddSuiteLauncherSeconds(12);
  AddSuiteLauncherSeconds(3);
  EXPECT_EQ(GetSettingInt("SuiteUsage", "oi", 0), 2);
  EXPECT_EQ(GetSettingInt("SuiteUsage", "oe", 0), 1);
  EXPECT_EQ(GetSettingInt("SuiteUsage", "os", 0), 15);
}

// The related programs: lookups of the application-name table, the missing count that stops
// above three, and starting an installed one with its arguments as separate words.
TEST_F(SuiteCatalog, RelatedProgramsLookupsCountAndLaunch) {
  EXPECT_EQ(LookupSuiteProductName("Sonaveil"), "Sonaveil Audio Editor");
  // An unknown name comes back as it is; the slug and short-id lookups below return it in lower
  // case instead, with its spaces kept.
  EXPECT_EQ(LookupSuiteProductName("Unknown"), "Unknown");
  EXPECT_EQ(LookupSuiteProductSlug("Sonaveil Audio Editor"), "sonaveil");
  EXPECT_EQ(LookupSuiteProductSlug("Some Tool"), "some tool");
  EXPECT_EQ(LookupSuiteProductShortId("Clipvane"), "clv");
  EXPECT_EQ(LookupSuiteProductShortId("ABC"), "abc");

  // Six programs are missing here, as the installs below show, but counting ends at 4, which
  // therefore means "more than three".
  EXPECT_EQ(CountMissingRelatedPrograms(), 4);
  for (const char* key : {"lumetra", "clipvane", "slidora"}) Install(home.data(), key);
  EXPECT_EQ(CountMissingRelatedPrograms(), 3);
  // These go into the system folder and the first three into the home folder; both places count as
  // installed.
  for (const char* key : {"docuweave", "tunebrisk", "pagelark"}) Install(system.path(), key);
  EXPECT_EQ(CountMissingRelatedPrograms(), 0);
  EXPECT_FALSE(HasMissingRelatedPrograms());

  qvtest::TempDir tools;
  qvtest::ToolStubs stubs(tools.path() + "/bin");
  stubs.Add("gio");
  RelatedAppRequest request;
  request.name = "Beatmoor Studio";
  EXPECT_EQ(LaunchRelatedApplication(nullptr, request), 2);  // not installed
  request.name = "Lumetra";
  // The quotes hold the path with its blank together as one argument and are themselves removed,
  // so gio receives two words after the desktop file.
  request.arguments = "\"/tmp/a b.png\" --x";
  request.wait = true;
  EXPECT_EQ(LaunchRelatedApplication(nullptr, request), 0);
  const auto calls = stubs.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (qvtest::ToolStubs::Call{"gio", "launch",
                                               home.data() + "/applications/ostrel-lumetra.desktop",
                                               "/tmp/a b.png", "--x"}));
}

}  // namespace
