#include "services/help/HelpLinks.h"

#include "base/system/LLaunch.h"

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
