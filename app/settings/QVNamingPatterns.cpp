/*
 * Builds the example text for a name pattern, checks a pattern on OK and strips forbidden
 * characters while the user types. The functions keep no state and work on plain strings, so the
 * page that calls them does all the reading and writing of controls.
 */
#include "app/settings/QVNamingPatterns.h"

#include <algorithm>
#include <cstring>

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as it would then be found at every
// position without end.
void ReplaceAll(std::string& s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) {
    s.replace(at, what.size(), with);
  }
}

bool Has(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

std::string NamingPatternExample(const std::string& pattern, bool appendPattern, bool newLayout) {
  const bool valid = appendPattern ? Has(pattern, "%filename%") && Has(pattern, "%number%")
                                   : Has(pattern, "%number%");
  if (!valid) {
    const char* text = appendPattern ? "INVALID FORMAT - requires both %filename% and %number%"
                                     : "INVALID FORMAT - requires %number%";
    // Only the append pattern in the old layout goes without the "Example: " prefix.
    return (newLayout || !appendPattern) ? std::string("Example: ") + text : text;
  }
  // A new file name is taken without a number by the first output and numbered from 1 by the
  // next ones, as the batch names them; an appended number starts at 1.
  std::string names[3];
  for (int i = 0; i < 3; ++i) {
    names[i] = pattern;
    if (appendPattern) ReplaceAll(names[i], "%filename%", "photo");
    // "%filename%-%number%" gives photo-1, photo-2 and photo-3, while "converted%number%" gives
    // converted, converted1 and converted2.
    const int number = appendPattern ? i + 1 : i;
    ReplaceAll(names[i], "%number%", number == 0 ? std::string() : std::to_string(number));
  }
  // The first name alone decides about shortening, and then all three are cut to the same 40
  // characters of std::string.
  if (names[0].size() > 40) {
    for (std::string& n : names) n = n.substr(0, 40) + "(...)";
  }
  std::string out = newLayout ? "Example: " : "";
  for (const std::string& n : names) out += n + (newLayout ? ".bmp, " : ".bmp\n");
  return out + "etc.";
}

std::string CheckNamingPattern(const std::string& pattern, bool appendPattern) {
  if (appendPattern) {
    if (Has(pattern, "%filename%") && Has(pattern, "%number%")) return {};
    return "Format must contain both %filename% and %number%";
  }
  return Has(pattern, "%number%") ? std::string() : "Format must contain %number%";
}

bool RemoveForbiddenNameCharacter(std::string* text, int* caret) {
  std::string t = Trimmed(*text);
  const size_t at = t.find_first_of("\\/:*?<>|");
  // Without a forbidden character the caller's text is left as it is, with the blanks around it.
  if (at == std::string::npos) return false;
  const char bad = t[at];
  // Only one kind goes per call: "a:b?c:" becomes "ab?c", and the question mark waits for the next
  // call. The character is copied first because std::remove shifts the text it came from.
  t.erase(std::remove(t.begin(), t.end(), bad), t.end());
  *text = t;
  if (caret) *caret = std::clamp(*caret - 1, 0, int(t.size()));
  return true;
}
