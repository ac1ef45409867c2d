/*
 * Builds the addresses of help, product and article pages and hands them to the browser. A help
 * topic resolves to the installed page if there is one, else to an online address put together
 * from a path and the Append functions. AppendProductQuery has to come first among these, since it
 * writes the "?" and the others start with "&". Version, installation id and usage table come from
 * the shared sources, which the application sets beforehand; the other values are read from the
 * settings on each call.
 */
#include "services/help/HelpLinks.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/network/LNetworkIdentity.h"
#include "base/network/LUrl.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LString.h"
#include "base/strings/LTextUtils.h"
#include "base/system/LLaunch.h"
#include "base/system/LSystemInfo.h"
#include "gui/framework/LWindow.h"

namespace {

constexpr char kOnlineHelpSite[] = "help.ostrelsoftware.example";
constexpr char kWebSlug[] = "quorvanta";

// Holds pointers, not copies: the version text and the usage table must stay alive while addresses
// can be built.
HelpQuerySources sources;


// Walks the text as unsigned char, so UTF-8 bytes above 127 reach the encoder as 128 to 255 and
// not as negative values.
void AppendEncoded(std::string& url, const std::string& text) {
  LStringLongTemplate<char> encoded;
  for (unsigned char c : text) AppendUrlEncodedChar(&encoded, c);
  url += encoded.CStr();
}

// "&name=" and the value percent-encoded: a stored value can add no parameter of its own.
void AppendParameter(std::string& url, const char* name, const std::string& value) {
  url += std::string("&") + name + "=";
  AppendEncoded(url, value);
}

// Refuses null, empty text and names with a dot or slash, such as "../x". The uint8_t cast matters
// because isalnum is undefined for negative values other than EOF.
bool IsTopicName(const char* topic) {
  if (!topic || !topic[0]) return false;
  for (const char* p = topic; *p; ++p)
    if (!isalnum(uint8_t(*p)) && *p != '_' && *p != '-') return false;
  return true;
}

}  // namespace

const char* const kProductPageUrl = "https://www.ostrelsoftware.example/quorvanta/";

// Replaces the usage pointer as well, so a table set earlier through SetHelpUsageTable is dropped
// unless s carries it.
void SetHelpQuerySources(const HelpQuerySources& s) { sources = s; }
void SetHelpUsageTable(const std::vector<uint64_t>* table) { sources.usage = table; }

std::string GetKnowledgeBaseArticleUrl(int number) {
  return std::string("https://") + kMakerSupportSite + "/kb/" + std::to_string(number) + ".html";
}

void OpenKnowledgeBaseArticle(int number) { OpenUrl(GetKnowledgeBaseArticleUrl(number).c_str()); }

std::string GetMakerPageUrl(const char* name) {
  // "+slidora" becomes "/slidora.html" on the main site. The first character is read unchecked, so
  // name must not be null.
  if (name[0] == '+') return std::string("https://") + kMakerMainSite + "/" + (name + 1) + ".html";
  return std::string("https://") + kMakerSupportSite + "/" + name + ".html";
}

void OpenMakerPage(const char* name) { OpenUrl(GetMakerPageUrl(name).c_str()); }

void AppendProductQuery(std::string& url) {
  url += "?software=Quorvanta&appname=Quorvanta&version=";
  AppendEncoded(url, sources.version ? sources.version : "");
  url += kReportedSystemName;
  url += "&appbits=64&base=";
  url += kWebSlug;
  url += "&domain=ostrelsoftware";
  const std::string ref = ReadSetting(SoftwareKeys::kReferral);
  if (!ref.empty()) AppendParameter(url, "ref", ref);
  AppendParameter(url, "instby", ReadSetting(SoftwareKeys::kInstalledBy, "dl"));
  // Zeroed, so the buffer reads as an empty string if the callback writes nothing.
  char iid[260] = {};
  if (sources.installationId) sources.installationId(iid);
  else std::snprintf(iid, sizeof iid, "%s", ReadSetting(SoftwareKeys::kInstallationId).c_str());
  AppendParameter(url, "iid", iid);
  url += "&help=" + std::to_string(ReadSetting(SoftwareKeys::kHelpOpens));
  // The kernel's release, not the compatibility version the "newer system" branches read.
  utsname names{};
  url += "&osver=";
  // If uname fails, "osver" stays in the query with an empty value.
  if (uname(&names) == 0) AppendEncoded(url, names.release);
  const std::string svar = ReadSetting(SoftwareKeys::kFeatureFlags);
  if (!svar.empty()) AppendParameter(url, "svar", svar);
}

void AppendUsageParameters(std::string& url) {
  const std::vector<uint64_t>* table = sources.usage;
  if (table && !table->empty() && uint32_t((*table)[0]) != 0) {
    // Counts the entries before the first id 0, at most 256. The test above ensures at least one,
    // so the modulus below never divides by zero.
    size_t used = 0;
    while (used < table->size() && used < 256 && uint32_t((*table)[used]) != 0) ++used;
    SeedRandom();
    // The cast comes before the modulus: a negative random number turns into a large positive one
    // and the index stays below used.
    const uint64_t entry = (*table)[size_t(RandomInt()) % used];
    char text[32];
    // Id 0xA1F with count 300 gives "&usage=0A1FFF": the id is padded to four digits and the count
    // capped at 255 to fit two. A larger id prints up to eight digits, which the buffer still
    // holds.
    snprintf(text, sizeof text, "&usage=%04X%02X", unsigned(uint32_t(entry)),
             unsigned(std::min<uint64_t>(entry >> 32, 255)));
    url += text;
  }
  const int days = ReadSetting(SettingsKeys::kDaysUsedProgram);
  if (days > 0) url += "&daysusedprogram=" + std::to_string(days);
}

// The stored counter goes up as the program closes, so one is added for the run in progress.
void AppendDaysAndRuns(std::string& url, int days) {
  url += "&days=" + std::to_string(days) + "&runs=" + std::to_string(ReadSetting(SettingsKeys::kRuns) + 1);
}

void AppendInstallSVar(std::string& url) {
  const std::string svar = ReadSetting(SoftwareKeys::kInstallerFeatureFlags);
  if (!svar.empty()) AppendParameter(url, "instsvar", svar);
}

void AppendOsClassFor(std::string& url, const uint8_t* address) {
  url += "&osclass=2&ipprivclass=";
  if (address) url += GetAddressClassLetter(address);
}

void AppendOsClass(std::string& url) {
  uint32_t address = 0;
  if (!GetLocalPrivateAddress(&address)) return AppendOsClassFor(url, nullptr);
  uint8_t bytes[4];
  memcpy(bytes, &address, 4);  // network byte order: the first byte first
  AppendOsClassFor(url, bytes);
}

void AppendRefData(std::string& url) {
  const std::string refData = ReadSetting(SoftwareKeys::kReferralData);
  if (refData.empty()) return;
  AppendParameter(url, "refdata", refData);
}

// Adding 0.5 before floor rounds to the nearest day: 36 hours are 1.5 days and give 2, 35 hours
// give 1.
bool GetDaysSinceFirstInstall(int* days, int64_t now) {
  const int64_t first = ReadSetting(SettingsKeys::kInstallDateFirst);
  *days = 0;
  // days is already 0 here, which BuildOnlineHelpUrl relies on, as it ignores the result.
  if (first == 0) return false;
  *days = int(std::floor(double(now - first) / 86400.0 + 0.5));
  return true;
}

std::string BuildOnlineHelpUrl(const char* topic) {
  std::string url = std::string("https://") + kOnlineHelpSite + "/help/en/quorvanta/mac/" + topic + ".html";
  AppendProductQuery(url);
  AppendUsageParameters(url);
  int days = 0;
  GetDaysSinceFirstInstall(&days, int64_t(time(nullptr)));
  AppendDaysAndRuns(url, days);
  // Days and runs were appended last, so they are the first to go when the address is too long.
  if (url.size() > kHelpUrlCapacity) url.resize(kHelpUrlCapacity);
  return url;
}

std::string GetHelpTopicUrl(const char* topic) {
  const std::string resources = GetAppResourcesFolder();
  if (!resources.empty()) {
    const std::string file = resources + "/help/" + topic + ".html";
    struct stat info;
    // A folder or other non-regular file under that name does not count, and the online page is
    // used.
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return "file://" + file;
  }
  return BuildOnlineHelpUrl(topic);
}

void OpenHelpTopicInBrowser(AKView*, const char* topic) {
  // Written before the address is built, so the "help" value of an online address includes this
  // opening. A refused topic is counted too.
  WriteSetting(SoftwareKeys::kHelpOpens, ReadSetting(SoftwareKeys::kHelpOpens) + 1);
  // Topics are the program's own page names; anything else could leave the help folder.
  if (!IsTopicName(topic)) return;
  const std::string url = GetHelpTopicUrl(topic);
  if (!url.empty()) OpenUrl(url.c_str());
}

void RegisterHelpTopics() { SetOpenHelpTopicFunction(OpenHelpTopicInBrowser); }
