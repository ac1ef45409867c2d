// The test programs run in a home of their own: nothing a test makes reaches the home of whoever
// runs them, and no test process meets what another one left.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

TEST(PrivateTestHome, HomeAndXdgFoldersAreFreshAndOfThisProcess) {
  const std::string home = Variable("HOME");
  ASSERT_FALSE(home.empty());
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) {
    EXPECT_NE(home, user->pw_dir);
  }
  EXPECT_EQ(Variable("QV_TEST_PRIVATE_HOME"), home);
  struct stat info {};
  ASSERT_EQ(stat(home.c_str(), &info), 0) << home;
  EXPECT_EQ(info.st_mode & 0777, 0700u) << home;
  // The XDG variables themselves are not compared: tests earlier in the process may have set them.
  for (const char* folder : {"/.config", "/.cache", "/.local/share", "/.local/state"}) {
    struct stat folderInfo {};
    EXPECT_EQ(stat((home + folder).c_str(), &folderInfo), 0) << folder;
  }
}

// A test program started again by a test keeps the home of the test that started it (which reads
// what the child leaves there), and its end leaves that home in place.
TEST(PrivateTestHome, ChildProgramKeepsItsParentsHome) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const qvtest::ToolResult child = qvtest::RunTool(
      {self, "--gtest_filter=PrivateTestHome.HomeAndXdgFoldersAreFreshAndOfThisProcess"});
  EXPECT_EQ(child.exitCode, 0) << child.output;
  struct stat info {};
  EXPECT_EQ(stat(Variable("HOME").c_str(), &info), 0) << "the child removed its parent's home";
}

}  // namespace
