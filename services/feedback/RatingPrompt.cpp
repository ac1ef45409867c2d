/*
 * Asks for a rating from 1, the best, to 4 and opens a page of the maker's site with it.
 * CountRunAndPromptRating counts the run, asks at the ninth and hands a given rating to
 * BuildRatingUrl. ShowRatingPrompt and BuildRatingUrl also serve the closing tasks, which test the
 * run count themselves.
 */
#include "services/feedback/RatingPrompt.h"

#include "base/network/LNetworkIdentity.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/system/LLaunch.h"
#include "gui/windows/LMessageBox.h"
#include "services/common/ServiceServer.h"

namespace {

constexpr char kRatingPage[] = "https://www.ostrelsoftware.example/software/rateit.html";


}  // namespace

std::string BuildRatingUrl(int rating, const char* version) {
  std::string url = std::string(kRatingPage) + "?software=Quorvanta&appname=Quorvanta%20Image%20Converter";
  url += "&version=" + UrlEncoded(version) + "&rating=" + std::to_string(rating);
  url += "&os=Linux&lang=en&appbits=64&base=quorvanta&domain=ostrelsoftware";
  // ref and email are left out when unknown, while instby falls back to "dl" and iid is sent even
  // when empty.
  const std::string ref = ReadSetting(SoftwareKeys::kReferral);
  if (!ref.empty()) url += "&ref=" + UrlEncoded(ref.c_str());
  char host[256], account[256];
  if (GetMailSettings(host, account) && account[0]) url += "&email=" + UrlEncoded(account);
  url += "&instby=" + UrlEncoded(ReadSetting(SoftwareKeys::kInstalledBy, "dl").c_str());
  url += "&iid=" + UrlEncoded(ReadSetting(SoftwareKeys::kInstallationId).c_str());
  return url;
}

int ShowRatingPrompt(AKView* parent) {
  static const LMessageBoxChoice kChoices[] = {
      {5000, "I Love It", "This is a really good program"},
      {5001, "It's OK", "This is an acceptable program"},
      {5002, "It Needs Work", "It is usable but could be improved"},
      {5003, "I Hate It", "If you don't like Quorvanta"},
      {0, nullptr, nullptr},
  };
  LMessageBoxDialog box(parent, "Rate Quorvanta", "Enjoying Quorvanta?", "", kChoices);
  const int chosen = box.DoModal();
  // The ids become 1 to 4: 5000 less 4999 is 1, "I Love It". Any other result of the box gives 0.
  return chosen >= 5000 && chosen <= 5003 ? chosen - 4999 : 0;
}

bool CountRunAndPromptRating(AKView* parent, const char* version, LRatingPrompt prompt) {
  const int32_t runs = ReadSetting(SettingsKeys::kRuns);
  WriteSetting(SettingsKeys::kRuns, runs + 1);
  const int32_t sinceInstall = ReadSetting(SettingsKeys::kRunsSinceLastInstall);
  WriteSetting(SettingsKeys::kRunsSinceLastInstall, sinceInstall + 1);
  // runs is the count before this run, so 8 means that 9 has just been written.
  if (runs != 8) return false;
  const int rating = (prompt ? prompt : ShowRatingPrompt)(parent);
  if (rating >= 1 && rating <= 4) OpenUrl(BuildRatingUrl(rating, version).c_str());
  return true;
}
