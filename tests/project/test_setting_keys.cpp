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

// The store's calls whose second argument is a quoted key, and the record fields' reader and
// writer (QVSettingsReader/QVSettingsWriter, section given beside) called with a quoted key or a
// field made on the spot, as the compiler sees them (comments and line breaks between the
// arguments do not hide one).
const char kKeySpelledAtCall[] =
    R"(\b((Get|Set|Delete)(Shared)?Setting(String|Int|Int64|Double|Number|LongString|Encrypted|EncryptedLong)?|SettingExists)\s*\(\s*[^,();]+,\s*")"
    R"(|\.(Int|Double|FloatWide|FloatShort|Flag|Bool\w*|Text)\s*\(\s*[{]?\s*")";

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

// Every match of the pattern in library code (comments left out), as "file: match". A search
// that reads no library code at all (the source folder not found) would find nothing and pass:
// it fails the test instead.
std::vector<std::string> FindInLibraryCode(const char* pattern,
                                           const char* exemptFolder = nullptr) {
  const fs::path root(qvtest::SourceDir());
  const qvtest::Regex regex(pattern);
  std::vector<std::string> found;
  size_t filesRead = 0;
  bool readTheProgram = false;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = fs::relative(it->path(), root);
    if (it->is_directory()) {
      if (HoldsNoLibraryCode(relative) || (exemptFolder && relative == exemptFolder))
        it.disable_recursion_pending();
      continue;
    }
    const std::string extension = it->path().extension().string();
    if (extension != ".cpp" && extension != ".h" && extension != ".c") continue;
    std::ifstream in(it->path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = StripComments(text.str());
    ++filesRead;
    readTheProgram = readTheProgram || relative == "app/main.cpp";
    for (const qvtest::RegexMatch& match : regex.SearchAll(code))
      found.push_back(relative.string() + ": " + match[0]);
  }
  EXPECT_TRUE(readTheProgram && filesRead > 500)
      << "the sources were not found under \"" << root.string() << "\" (QV_SOURCE_DIR): " << filesRead
      << " files read";
  return found;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string list;
  for (const std::string& line : lines) list += "\n  " + line;
  return list;
}

TEST(SettingKeys, LibraryCodeSpellsNoKeyAtACallOfTheStore) {
  const std::vector<std::string> found = FindInLibraryCode(kKeySpelledAtCall);
  EXPECT_TRUE(found.empty())
      << "declare these keys in base/settings/QVSettingKeys.h and use the declaration:"
      << Listed(found);
}

// A feature flag's code or tokens spelled at a call would be a second name for the flag, and a
// typo there draws a new flag for every user instead of failing to build.
TEST(SettingKeys, LibraryCodeAsksEveryFeatureFlagByName) {
  const std::vector<std::string> found =
      FindInLibraryCode(R"(\bIsSVar\w*\s*\(\s*")", "base/settings");
  EXPECT_TRUE(found.empty())
      << "name these flags in base/settings/QVFeatures.h and ask IsFeatureOn:" << Listed(found);
}

}  // namespace
