// Addresses of the maker's pages that the program's windows open: help topics, product pages and
// knowledge-base articles, opened in the desktop's browser. The online ones carry a query that
// tells the site which product, version and installation a visit comes from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AKView;

// The maker's sites: pages, the support site and the site for forms that send personal data.
constexpr char kMakerMainSite[] = "www.ostrelsoftware.example";
constexpr char kMakerSupportSite[] = "support.ostrelsoftware.example";
constexpr char kMakerSecureSite[] = "secure.ostrelsoftware.example";

// The system the maker's pages are told of, after the version ("12.49Linux").
constexpr char kReportedSystemName[] = "Linux";

// The product's page, shown in the footer of mails sent from the program.
extern const char* const kProductPageUrl;

// "https://<second site>/kb/<number>.html".
std::string GetKnowledgeBaseArticleUrl(int number);
void OpenKnowledgeBaseArticle(int number);
// A name that begins with "+" is a page of the main site (the "+" dropped), any other one of the
// second site: "https://<site>/<name>.html".
std::string GetMakerPageUrl(const char* name);
void OpenMakerPage(const char* name);

// What the query needs from the application above this library: the program's version, the
// installation id (made when missing) and the usage table of the running program (entries of a
// 32-bit id in the low half and a 32-bit count in the high half; an id 0 ends the used part).
struct HelpQuerySources {
  const char* version = "";
  void (*installationId)(char out[260]) = nullptr;
  const std::vector<uint64_t>* usage = nullptr;
};
void SetHelpQuerySources(const HelpQuerySources& sources);
// The running main window's table (null when it closes).
void SetHelpUsageTable(const std::vector<uint64_t>* table);

// The whole address is cut at 8193 characters.
constexpr size_t kHelpUrlCapacity = 8193;

// "?software=...&osver=..&svar=..": product, version and system ("12.49Linux"), installation,
// kernel release and feature flags.
void AppendProductQuery(std::string& url);
// "&usage=IIIICC" for one used entry picked at random, "&daysusedprogram=N" when above 0.
void AppendUsageParameters(std::string& url);
void AppendDaysAndRuns(std::string& url, int days);
void AppendInstallSVar(std::string& url);
// "&osclass=2&ipprivclass=" and the class letter of the machine's first private address.
void AppendOsClass(std::string& url);
void AppendOsClassFor(std::string& url, const uint8_t* privateAddress);  // null: none
void AppendRefData(std::string& url);

// Whole days since "Settings"/"InstallDateFirst" (rounded half up); false and 0 when none is
// recorded.
bool GetDaysSinceFirstInstall(int* days, int64_t now);

// "file://" and the topic's page in the installed help folder when it is there, else the online
// help address with the full query.
std::string GetHelpTopicUrl(const char* topic);
std::string BuildOnlineHelpUrl(const char* topic);
// Counts the opening in "Software"/"HelpOpens", then opens the topic's address. A topic is a
// file base name: one with any other character than letters, digits, "_" and "-" opens nothing.
void OpenHelpTopicInBrowser(AKView* view, const char* topic);
// Makes the windows' Help buttons open their topics this way.
void RegisterHelpTopics();
