// Helpers of the loading, frame reading and frame writing tests: a caches folder and a home of
// their own with the built-in codecs registered, and the names a folder holds.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "FreshHome.h"
#include "TestSupport.h"
#include "codecs/builtin/BuiltinCodecs.h"

namespace imagefiletest {

class CodecEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // No test of the program reaches the user's own folders, even one that sets the XDG
    // variables back to nothing.
    home = std::make_unique<qvtest::FreshHome>();
    ASSERT_TRUE(RegisterBuiltinCodecs());
  }
  void TearDown() override { home.reset(); }
  std::unique_ptr<qvtest::FreshHome> home;
};
// One per program, however many of its files include this: the caches folder of these tests,
// so that leftover temporary files can be counted.
inline ::testing::Environment* const kCodecEnvironment =
    ::testing::AddGlobalTestEnvironment(new CodecEnvironment);

inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace imagefiletest
