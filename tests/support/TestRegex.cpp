/*
 * Compiles a POSIX extended expression once and walks its matches through a callback. Search and
 * SearchAll share EachMatch and differ in what their callbacks return: false stops after the first
 * match, true goes on to the end. An expression that does not compile fails the test at once, and
 * searches with it find nothing.
 */
#include "TestRegex.h"

#include <gtest/gtest.h>
#include <regex.h>

namespace qvtest {

Regex::Regex(const std::string& pattern, bool lines) {
  const int error = regcomp(&compiled_, pattern.c_str(), REG_EXTENDED | (lines ? REG_NEWLINE : 0));
  compiles_ = error == 0;
  if (!compiles_) {
    char message[256];
    regerror(error, &compiled_, message, sizeof message);
    ADD_FAILURE() << "the expression " << pattern << " does not compile: " << message;
  }
}

Regex::~Regex() {
  // After a failed regcomp there is nothing to free, so regfree is kept to compiled expressions.
  if (compiles_) regfree(&compiled_);
}

template <typename Found>
void Regex::EachMatch(const std::string& text, Found found) const {
  if (!compiles_) return;
  std::vector<regmatch_t> groups(compiled_.re_nsub + 1);
  // The bound includes text.size() so that an empty match at the very end counts: "x*" on "ab"
  // matches at 0, 1 and 2, then from is 3 and the loop ends.
  for (size_t from = 0; from <= text.size();) {
    // REG_STARTEND: the text may hold null bytes, and ^ and \b see the letter before from.
    groups[0].rm_so = regoff_t(from);
    groups[0].rm_eo = regoff_t(text.size());
    if (regexec(&compiled_, text.c_str(), groups.size(), groups.data(), REG_STARTEND) != 0) break;
    RegexMatch match;
    for (const regmatch_t& g : groups)
      match.push_back(g.rm_so < 0 ? std::string() : text.substr(size_t(g.rm_so), size_t(g.rm_eo - g.rm_so)));
    if (!found(std::move(match))) break;
    // After an empty match the next search starts a letter on.
    from = size_t(groups[0].rm_eo) + (groups[0].rm_so == groups[0].rm_eo ? 1 : 0);
  }
}

RegexMatch Regex::Search(const std::string& text) const {
  RegexMatch first;
  EachMatch(text, [&](RegexMatch match) {
    first = std::move(match);
    return false;
  });
  return first;
}

std::vector<RegexMatch> Regex::SearchAll(const std::string& text) const {
  std::vector<RegexMatch> all;
  EachMatch(text, [&](RegexMatch match) {
    all.push_back(std::move(match));
    return true;
  });
  return all;
}

}  // namespace qvtest
