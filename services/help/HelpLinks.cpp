#include "services/help/HelpLinks.h"

#include "base/system/LLaunch.h"
#include "gui/framework/LWindow.h"

namespace {

constexpr char kMainSite[] = "www.ostrelsoftware.example";
constexpr char kSecondSite[] = "support.ostrelsoftware.example";

}  // namespace

const char* const kProductPageUrl = "https://www.ostrelsoftware.example/quorvanta/";

std::string GetKnowledgeBaseArticleUrl(int number) {
  return std::string("https://") + kSecondSite + "/kb/" + std::to_string(number) + ".html";
}

void OpenKnowledgeBaseArticle(int number) { OpenUrl(GetKnowledgeBaseArticleUrl(number).c_str()); }

std::string GetMakerPageUrl(const char* name) {
  if (name[0] == '+') return std::string("https://") + kMainSite + "/" + (name + 1) + ".html";
  return std::string("https://") + kSecondSite + "/" + name + ".html";
}

void OpenMakerPage(const char* name) { OpenUrl(GetMakerPageUrl(name).c_str()); }

std::string GetHelpTopicUrl(const char* topic) {
  std::string name = topic && topic[0] ? topic : "index";
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return {};
  }
  return GetMakerPageUrl(("help/" + name).c_str());
}

void OpenHelpTopicPage(AKView*, const char* topic) {
  const std::string url = GetHelpTopicUrl(topic);
  if (!url.empty()) OpenUrl(url.c_str());
}

void RegisterHelpTopics() { SetOpenHelpTopicFunction(OpenHelpTopicPage); }
