// The main window's command families work on the parts the window hands them (QVMainParts):
// none includes the window's private header, takes the window itself, or reads a data member of
// the window through the host, so that what a family can reach is what its parts offer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestRegex.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(MainWindowFamilies, ReachTheWindowOnlyThroughItsParts) {
  const fs::path folder = fs::path(qvtest::SourceDir()) / "app" / "main_window";
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  const qvtest::Regex family(R"(^(QV\w+Commands|QVHtml5Page|MainWindowCommand\w+)\.(h|cpp)$)");
  // What a family must not write: the private header, the window's own type, and a member of
  // the window reached without a call (a call through Window() is one of the window's acts).
  const qvtest::Regex reachesIn(
      R"((#\s*include\s*"[^"]*MainDialogPrivate\.h")|(\bMainDialog\s*[&*])|(Window\(\)\s*(\.|->)\s*(\w+::)*\w+\b\s*[^ (\w:]))",
      true);
  std::vector<std::string> faults;
  size_t checked = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || family.Search(name).empty()) continue;
    ++checked;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    for (const qvtest::RegexMatch& match : reachesIn.SearchAll(text.str()))
      faults.push_back(name + ": " + match[0]);
  }
  // Every family's source and header, and the table that puts them together.
  EXPECT_GE(checked, 20u);
  std::ostringstream report;
  for (const std::string& fault : faults) report << "\n  " << fault;
  EXPECT_TRUE(faults.empty()) << faults.size() << " reaches into the window:" << report.str();
}

}  // namespace
