// Addresses of the maker's pages that the program's windows open: product pages and knowledge-base
// articles, opened in the desktop's browser.
#pragma once

#include <string>

class AKView;

// The product's page, shown in the footer of mails sent from the program.
extern const char* const kProductPageUrl;

// "https://<second site>/kb/<number>.html".
std::string GetKnowledgeBaseArticleUrl(int number);
void OpenKnowledgeBaseArticle(int number);
// A name that begins with "+" is a page of the main site (the "+" dropped), any other one of the
// second site: "https://<site>/<name>.html".
std::string GetMakerPageUrl(const char* name);
void OpenMakerPage(const char* name);

// The help page of a topic ("effects" for the effects dialog): "https://<second site>/help/<topic>.html".
// Topics are the program's own names; anything but letters, digits and "-_" is refused.
std::string GetHelpTopicUrl(const char* topic);
// Opens it in the browser (the windows' help function, see RegisterHelpTopics).
void OpenHelpTopicPage(AKView* view, const char* topic);
// Makes the windows' Help open the topic pages.
void RegisterHelpTopics();
