// Addresses of the maker's pages that the program's windows open: product pages and knowledge-base
// articles, opened in the desktop's browser.
#pragma once

#include <string>

// The product's page, shown in the footer of mails sent from the program.
extern const char* const kProductPageUrl;

// "https://<second site>/kb/<number>.html".
std::string GetKnowledgeBaseArticleUrl(int number);
void OpenKnowledgeBaseArticle(int number);
// A name that begins with "+" is a page of the main site (the "+" dropped), any other one of the
// second site: "https://<site>/<name>.html".
std::string GetMakerPageUrl(const char* name);
void OpenMakerPage(const char* name);
