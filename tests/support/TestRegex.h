// Regular expressions for the tests' checks of text.
#pragma once

#include <regex.h>

#include <string>
#include <vector>

namespace qvtest {

// Searches with POSIX extended regular expressions (glibc's, which also know \w, \s and \b; no
// \d, no lazy quantifiers, and a backslash in brackets is a backslash): std::regex costs every
// file that uses it ten to twenty seconds of compiling, most of such a file's time. A match is
// the matched text followed by each group's (empty where the group took no part). Lines: ^ and
// $ also match at line ends inside the text, and neither . nor [^...] crosses a new line. An
// expression that does not compile fails the test and matches nothing.
using RegexMatch = std::vector<std::string>;
class Regex {
 public:
  explicit Regex(const std::string& pattern, bool lines = false);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  RegexMatch Search(const std::string& text) const;
  std::vector<RegexMatch> SearchAll(const std::string& text) const;

 private:
  // Calls found(match) for each match from the text's start on, until it returns false.
  template <typename Found>
  void EachMatch(const std::string& text, Found found) const;

  regex_t compiled_;
  bool compiles_ = false;
};
inline RegexMatch RegexSearch(const std::string& text, const std::string& pattern, bool lines = false) {
  return Regex(pattern, lines).Search(text);
}
inline std::vector<RegexMatch> RegexSearchAll(const std::string& text, const std::string& pattern,
                                              bool lines = false) {
  return Regex(pattern, lines).SearchAll(text);
}
// Whether the expression matches the whole text.
inline bool RegexMatchesAll(const std::string& text, const std::string& pattern) {
  // Without lines, ^ and $ match only at the text's ends.
  return !RegexSearch(text, "^(" + pattern + ")$").empty();
}

}  // namespace qvtest
