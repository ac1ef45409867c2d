// Every setting is declared once, with its type and its absent value, in
// base/settings/QVSettingKeys.h. A call of the settings store that spells a key itself would be
// a second declaration that can drift from the first (a default of 50 in one reader and 90 in
// another), so library code never passes a quoted key to the store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "TestRegex.h"

namespace {

namespace fs = std::filesystem;

// Top folders that hold no library code; tests spell keys on purpose, to read what was stored.
const char* const kNoLibraryCode[] = {"tests", "bench", "fuzz", "cmake", "scripts", "docs", "resources", "tools"};

bool HoldsNoLibraryCode(const fs::path& relative) {
  const std::string top = relative.begin()->string();
  for (const char* folder : kNoLibraryCode) {
    if (top == folder) return true;
  }
  return top.empty() || top[0] == '.' || top.rfind("build", 0) == 0;
}

// The store's calls whose second argument is a quoted key, as the compiler sees them (comments
// and line breaks between the arguments do not hide one).
const char kKeySpelledAtCall[] =
    R"(\b((Get|Set|Delete)(Shared)?Setting(String|Int|Int64|Double|Number|LongString|Encrypted|EncryptedLong)?|SettingExists)\s*\(\s*[^,();]+,\s*")";

// Comments blanked, so that a key named in one is not taken for a call.
std::string StripComments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 1;
      continue;
    }
    if (i < text.size()) out += text[i];
  }
  return out;
}

TEST(SettingKeys, LibraryCodeSpellsNoKeyAtACallOfTheStore) {
  const fs::path root(qvtest::SourceDir());
  const qvtest::Regex keySpelled(kKeySpelledAtCall);
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), root);
    if (it->is_directory()) {
      if (HoldsNoLibraryCode(relative)) it.disable_recursion_pending();
      continue;
    }
    const std::string extension = it->path().extension().string();
    if (extension != ".cpp" && extension != ".h" && extension != ".c") continue;
    std::ifstream in(it->path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = StripComments(text.str());
    for (const qvtest::RegexMatch& match : keySpelled.SearchAll(code)) found.push_back(relative.string() + ": " + match[0]);
  }
  std::string list;
  for (const std::string& line : found) list += "\n  " + line;
  EXPECT_TRUE(found.empty()) << "declare these keys in base/settings/QVSettingKeys.h and use the declaration:" << list;
}

}  // namespace
