// The libraries point down only. The root CMakeLists.txt lists the library folders lowest first
// (QV_LIBRARY_FOLDERS), and a library may take in further folders (qv_library's FOLDERS); a file
// of a library may include headers of its own library and of the libraries listed before it, each
// of which its CMakeLists.txt must declare (directly or through another declared library), and
// every source file must belong to a listed library. Includes are resolved as the compiler does
// ("" beside the file first, then from the root; <> from the root, else a system header; "../"
// followed), so no spelling hides a dependency. The built archives are checked too: no library
// may need a symbol that only a library listed above it defines. Tests, benchmarks and fuzz
// targets stand above everything and are not checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "TestRegex.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Top folders that hold no library code.
const std::set<std::string> kUnchecked = {"tests", "bench", "fuzz", "cmake", "scripts",
                                          "docs",  "resources"};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WithoutComments(const std::string& cmake) {
  std::string kept;
  for (size_t at = 0; at < cmake.size();) {
    const size_t hash = std::min(cmake.find('#', at), cmake.size());
    kept.append(cmake, at, hash - at);
    at = std::min(cmake.find('\n', hash), cmake.size());
  }
  return kept;
}

struct Library {
  std::string folder;
  std::vector<std::string> alsoFolders;  // further folders of the same library (FOLDERS)
  std::string target;
  std::set<std::string> deps;  // the qv_ targets its CMakeLists.txt links
};

class Layers {
 public:
  explicit Layers(const fs::path& root) : root(root) {
    const std::string cmake = WithoutComments(ReadText(root / "CMakeLists.txt"));
    const qvtest::RegexMatch list = qvtest::RegexSearch(cmake, R"(set\(QV_LIBRARY_FOLDERS([^)]*)\))");
    if (list.empty()) return;
    std::istringstream folders(list[1]);
    for (std::string folder; folders >> folder;) libraries.push_back(Read(folder));
  }

  bool Empty() const { return libraries.empty(); }
  const std::vector<Library>& All() const { return libraries; }

  // The index of the library whose folder holds the path (the deepest listed folder), -1 for none.
  int Owner(const std::string& path) const {
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < libraries.size(); ++i) {
      std::vector<std::string> folders = libraries[i].alsoFolders;
      folders.push_back(libraries[i].folder);
      for (const std::string& folder : folders) {
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/' && folder.size() > bestLength) {
          best = static_cast<int>(i);
          bestLength = folder.size();
        }
      }
    }
    return best;
  }

  // Every qv_ target the library reaches through its declared links.
  std::set<std::string> Reach(const Library& library) const {
    std::set<std::string> reached;
    std::vector<std::string> next(library.deps.begin(), library.deps.end());
    while (!next.empty()) {
      const std::string target = next.back();
      next.pop_back();
      if (!reached.insert(target).second) continue;
      for (const Library& other : libraries) {
        if (other.target == target) next.insert(next.end(), other.deps.begin(), other.deps.end());
      }
    }
    return reached;
  }

  int IndexOfTarget(const std::string& target) const {
    for (size_t i = 0; i < libraries.size(); ++i) {
      if (libraries[i].target == target) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  Library Read(const std::string& folder) const {
    Library library;
    library.folder = folder;
    const std::string cmake = WithoutComments(ReadText(root / folder / "CMakeLists.txt"));
    const qvtest::RegexMatch name =
        qvtest::RegexSearch(cmake, R"((qv_library|add_executable)\(\s*([[:alnum:]_.-]+))");
    if (!name.empty()) library.target = name[2];
    // The folders end at DEPS or at the call's end.
    const qvtest::RegexMatch also = qvtest::RegexSearch(cmake, R"(qv_library\([^)]*\bFOLDERS\s+([^)]*)\))");
    if (!also.empty()) {
      std::istringstream folders(also[1]);
      for (std::string extra; folders >> extra && extra != "DEPS";) library.alsoFolders.push_back(extra);
    }
    for (const qvtest::RegexMatch& call :
         qvtest::RegexSearchAll(cmake, R"((qv_library|target_link_libraries)\(([^)]*)\))")) {
      for (const qvtest::RegexMatch& target : qvtest::RegexSearchAll(call[2], R"(\bqv_\w+)")) {
        if (target[0] != library.target) library.deps.insert(target[0]);
      }
    }
    return library;
  }

  fs::path root;
  std::vector<Library> libraries;
};

bool IsSource(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".cpp" || extension == ".h" || extension == ".c" || extension == ".cc" ||
         extension == ".hpp";
}

class LibraryLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(qvtest::SourceDir());
    ASSERT_TRUE(fs::exists(root / "CMakeLists.txt")) << "no source tree at " << root;
    layers = std::make_unique<Layers>(root);
    ASSERT_FALSE(layers->Empty()) << "the root CMakeLists.txt sets no QV_LIBRARY_FOLDERS";
  }

  // The project's source files below the library folders, as paths from the root.
  std::vector<std::string> SourceFiles() const {
    std::vector<std::string> files;
    for (const fs::directory_entry& top : fs::directory_iterator(root)) {
      const std::string name = top.path().filename().string();
      if (!top.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0 ||
          kUnchecked.count(name)) {
        continue;
      }
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top.path())) {
        if (entry.is_regular_file() && IsSource(entry.path())) {
          files.push_back(fs::relative(entry.path(), root).generic_string());
        }
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // The project file an include names, as a path from the root; empty for a system header.
  std::string Resolve(const std::string& file, const std::string& header, bool quoted) const {
    std::vector<fs::path> candidates;
    if (quoted) candidates.push_back((root / file).parent_path() / header);
    candidates.push_back(root / header);
    for (const fs::path& candidate : candidates) {
      const fs::path normal = candidate.lexically_normal();
      if (!fs::is_regular_file(normal)) continue;
      const std::string relative = normal.lexically_relative(root).generic_string();
      if (relative.rfind("../", 0) != 0) return relative;
    }
    return {};
  }

  fs::path root;
  std::unique_ptr<Layers> layers;
};

TEST_F(LibraryLayers, EveryIncludePointsDownAndIsDeclared) {
  const qvtest::Regex include(R"re(^\s*#\s*include\s*([<"])([^">]+)[">])re");
  std::map<int, std::set<std::string>> reach;
  std::vector<std::string> faults;
  for (const std::string& file : SourceFiles()) {
    const int own = layers->Owner(file);
    if (own < 0) {
      faults.push_back(file + " belongs to no library listed in QV_LIBRARY_FOLDERS");
      continue;
    }
    const Library& library = layers->All()[own];
    std::ifstream in(root / file);
    for (std::string line; std::getline(in, line);) {
      // Only a directive can match; the expression alone is slow on every line of the project.
      const size_t first = line.find_first_not_of(" \t\r\v\f");
      if (first == std::string::npos || line[first] != '#') continue;
      const qvtest::RegexMatch match = include.Search(line);
      if (match.empty()) continue;
      const std::string header = Resolve(file, match[2], match[1] == "\"");
      if (header.empty()) continue;
      const int other = layers->Owner(header);
      if (other < 0 || other == own) continue;
      const Library& used = layers->All()[other];
      if (other > own) {
        faults.push_back(file + " includes " + header + " of " + used.folder +
                         ", which is listed above " + library.folder);
        continue;
      }
      if (!reach.count(own)) reach[own] = layers->Reach(library);
      if (!reach[own].count(used.target)) {
        faults.push_back(file + " includes " + header + " but " + library.folder +
                         "/CMakeLists.txt does not link " + used.target);
      }
    }
  }
  std::ostringstream report;
  for (const std::string& fault : faults) report << "\n  " << fault;
  EXPECT_TRUE(faults.empty()) << faults.size() << " layering faults:" << report.str();
}

// The archives as built: every symbol a library leaves undefined is either defined by a library at
// or below it, or by none (the system's). Weak definitions (inline functions, templates) are
// everyone's and prove nothing. Skipped where nothing was built.
TEST_F(LibraryLayers, ArchivesNeedNoSymbolOfAHigherLibrary) {
  const char* build = qvtest::BuildFolder();
  const std::string nm = qvtest::FindTool("nm");
  if (nm.empty()) GTEST_SKIP() << "no nm";
  const auto& all = layers->All();
  std::vector<std::string> archives(all.size());
  std::map<std::string, int> definedBy;
  // The symbols each archive needs, read in the same pass of nm as those it defines.
  std::vector<std::vector<std::string>> needed(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const fs::path archive = fs::path(build) / all[i].folder / ("lib" + all[i].target + ".a");
    if (!fs::is_regular_file(archive)) continue;
    archives[i] = archive.string();
    const qvtest::ToolResult symbols = qvtest::RunTool({nm, "--format=posix", "--quiet", archives[i]});
    std::set<std::string> seen;
    std::istringstream lines(symbols.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string symbol, type;
      if (!(fields >> symbol >> type) || type.size() != 1) continue;
      // Undefined, weak or not (what --undefined-only lists).
      if (std::string("Uwv").find(type[0]) != std::string::npos) {
        if (seen.insert(symbol).second) needed[i].push_back(symbol);
        continue;
      }
      // Strong global definitions only: code, data, read-only data, uninitialised data.
      if (std::string("TDRBG").find(type[0]) == std::string::npos) continue;
      definedBy.emplace(symbol, int(i));
    }
  }
  if (std::all_of(archives.begin(), archives.end(), [](const std::string& a) { return a.empty(); }))
    GTEST_SKIP() << "no library archives in " << build;
  std::vector<std::string> faults;
  for (size_t i = 0; i < all.size(); ++i) {
    for (const std::string& symbol : needed[i]) {
      const auto owner = definedBy.find(symbol);
      if (owner != definedBy.end() && owner->second > int(i)) {
        faults.push_back(all[i].folder + " needs " + symbol + ", defined only in " +
                         all[owner->second].folder + " above it");
      }
    }
  }
  std::ostringstream report;
  for (size_t i = 0; i < faults.size() && i < 40; ++i) report << "\n  " << faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " upward symbol uses:" << report.str();
}

// A top folder is one layer: its libraries stand together in the list, and a library's further
// folders lie in its own top folder. With every include pointing down the list, no two top
// folders then include each other, and the folders stack as the list does.
TEST_F(LibraryLayers, EachTopFolderIsOneLayer) {
  const auto top = [](const std::string& folder) { return folder.substr(0, folder.find('/')); };
  std::vector<std::string> faults;
  std::set<std::string> left;  // top folders whose run of libraries has ended
  std::string current;
  for (const Library& library : layers->All()) {
    const std::string own = top(library.folder);
    for (const std::string& extra : library.alsoFolders) {
      if (top(extra) != own) {
        faults.push_back(library.folder + " takes in " + extra + ", which lies in another top folder");
      }
    }
    if (own == current) continue;
    if (left.count(own)) {
      faults.push_back(library.folder + " is listed after " + current + "/, apart from the rest of " +
                       own + "/");
    }
    if (!current.empty()) left.insert(current);
    current = own;
  }
  std::ostringstream report;
  for (const std::string& fault : faults) report << "\n  " << fault;
  EXPECT_TRUE(faults.empty()) << report.str();
}

TEST_F(LibraryLayers, DeclaredDependenciesPointDown) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < layers->All().size(); ++i) {
    const Library& library = layers->All()[i];
    if (library.target.empty()) {
      faults.push_back(library.folder + "/CMakeLists.txt makes no library or program");
      continue;
    }
    for (const std::string& dep : library.deps) {
      const int index = layers->IndexOfTarget(dep);
      if (index > static_cast<int>(i)) {
        faults.push_back(library.folder + " links " + dep + ", which is listed above it");
      }
    }
  }
  std::ostringstream report;
  for (const std::string& fault : faults) report << "\n  " << fault;
  EXPECT_TRUE(faults.empty()) << report.str();
}

}  // namespace
