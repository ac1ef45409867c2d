// The maker's programs as the suite launcher lists them: the product and task tables, the order
// of the product list, whether a program is installed here (its desktop entry), starting an
// installed one through GIO, the launcher's web addresses and its usage counters.
#pragma once

#include <string>
#include <vector>

struct SuiteProduct {
  const char* key;
  const char* fullName;
  const char* setupName;
  const char* slug;  // a leading "+": a page of the main web site
  int popularity;    // 0 none; higher first
  const char* description;
};

struct SuiteTask {
  const char* category;
  const char* productKey;
  const char* text;
};

extern const SuiteProduct kSuiteProducts[];
extern const int kSuiteProductCount;
extern const SuiteTask kSuiteTasks[];
extern const int kSuiteTaskCount;

// The product row of a key, compared without case; null when none.
const SuiteProduct* FindSuiteProduct(const char* key);
// The categories in the order of their first task row.
std::vector<std::string> SuiteCategories();

// One product of a list with the tasks that brought it there.
struct SuiteListEntry {
  const SuiteProduct* product = nullptr;
  bool installed = false;
  std::vector<const SuiteTask*> tasks;
};
// The product list of a category (compared without case): every task row of it in table order,
// grouped by product and sorted (missing before installed, then popularity, then name); the
// program itself is left out unless the launcher runs on its own.
std::vector<SuiteListEntry> BuildSuiteList(const char* category, bool standalone);
// Where a new product goes: after every entry that it does not come before.
bool SuiteProductComesBefore(const SuiteListEntry& a, const SuiteListEntry& b);
// Adds one task row: to its product's entry, made and placed by the sort rule when new.
void AddSuiteTaskRow(std::vector<SuiteListEntry>& list, const SuiteTask& task, bool standalone);
// The featured tasks of a category: min(3, n) distinct rows of its n task rows, drawn with the
// random source (an index drawn twice is drawn again), added like the product list's rows.
std::vector<SuiteListEntry> PickFeaturedTasks(const char* category, bool standalone, int (*random)());

// The desktop entry of a product ("ostrel-<key in lower case>.desktop") in the applications
// folders of $XDG_DATA_HOME and $XDG_DATA_DIRS; empty when it is not installed.
std::string FindSuiteProductDesktopFile(const char* key);
bool IsRelatedAppInstalled(const char* key);
// Starts the installed product through "gio launch" with an argument vector; false when it is
// not installed or could not be started.
bool LaunchSuiteProduct(const char* key);

// "https://<site>/<slug>/index.html?ref=ostrelsuite".
std::string SuiteProductPageUrl(const SuiteProduct& product);
// The search page with the keywords (trimmed, percent-encoded, 258 characters at most) and the
// user's mail address when one is known; empty for no keywords.
std::string SuiteSearchUrl(const std::string& keywords, const std::string& email);
std::string SuiteNewsletterUrl(const std::string& email);
std::string SuiteDiscountsUrl(const std::string& email);
std::string SuiteSoftwareListUrl();
// The address of the install-failure message ("https://<main site>").
const char* SuiteMakerSite();

// Counts one use of a link: "ar" for a product that was installed, "ai" otherwise, and the
// child of "SuiteUsage\Links" with the same key, tab and task.
void RecordSuiteLinkUse(const char* key, const char* tab, const char* task, bool installed);
// Adds one to "SuiteUsage"/"oi" (with a parent window) or "oe".
void CountSuiteLauncherOpening(bool withParent);
void AddSuiteLauncherSeconds(int seconds);
