/*
 * Points HOME and the XDG variables at a scratch folder and checks which paths the folder lookups
 * return, and which folders they create with mode 0700. The fixture saves the real environment in
 * SetUp and restores it in TearDown, because these variables belong to the whole process and would
 * leak into later tests. Individual tests then set single variables or write a user-dirs.dirs file
 * to move a result away from its default.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "TestSupport.h"
#include "base/files/LFileSystem.h"
#include "base/files/LPath.h"
#include "base/files/LStandardFolders.h"

namespace {

// Sets the environment of the folder lookups for one test and puts it back afterwards.
class StandardFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      const char* value = getenv(name);
      // The text is copied because a later setenv may invalidate getenv's pointer. The one-byte
      // marker stands for a variable that was not set, so TearDown can tell that case from one set
      // to an empty value. All four are saved before anything can fail.
      saved[name] = value ? value : "\x01";
    }
    home = scratch.file("home");
    ASSERT_TRUE(CreateFolderRecursive(home.c_str()));
    setenv("HOME", home.c_str(), 1);
    // With these unset, each lookup falls back to its default below the scratch home.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) unsetenv(name);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value == "\x01")
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
  }

  static std::string Get(std::string (*query)()) { return query(); }
  // A failed stat gives 0, so a folder that was not created fails the comparison with 0700 instead
  // of passing unnoticed.
  static unsigned ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }

  qvtest::TempDir scratch;
  std::string home;
  std::map<std::string, std::string> saved;
};

TEST_F(StandardFolders, BaseFoldersFollowXdgVariables) {
  EXPECT_EQ(Get(GetHomeFolder), home);
  EXPECT_EQ(Get(GetApplicationSupportFolder), home + "/.local/share");
  EXPECT_EQ(Get(GetApplicationsFolder), home + "/.local/share/applications");
  EXPECT_EQ(Get(GetSystemApplicationsFolder), "/usr/share/applications");
  EXPECT_EQ(Get(GetCachesFolder), home + "/.cache/Quorvanta");
  EXPECT_EQ(ModeOf(home + "/.cache/Quorvanta"), 0700u);  // created, private

  setenv("XDG_CACHE_HOME", scratch.file("c").c_str(), 1);
  // A relative value counts as not set, so the data folder stays at the default below home.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(Get(GetCachesFolder), scratch.file("c/Quorvanta"));
  EXPECT_EQ(Get(GetApplicationSupportFolder), home + "/.local/share");

  // A cache folder far past 259 bytes is used whole and created.
  std::string deep = qvtest::LongPath(scratch.path(), 700);
  setenv("XDG_CACHE_HOME", deep.c_str(), 1);
  EXPECT_EQ(Get(GetCachesFolder), deep + "/Quorvanta");
  EXPECT_EQ(ModeOf(deep + "/Quorvanta"), 0700u);
}

TEST_F(StandardFolders, AppDataFoldersAreCreatedOnceAndPrivate) {
  std::string product = home + "/.local/share/Quorvanta";
  // Nothing exists below home yet, so this single call has to create the missing parents too.
  EXPECT_EQ(Get(GetSharedFolder), product + "/Shared");
  EXPECT_EQ(ModeOf(product), 0700u);
  EXPECT_EQ(ModeOf(product + "/Shared"), 0700u);
  // The marker file shows that asking again returns the existing folder without emptying or
  // replacing it.
  ASSERT_TRUE(qvtest::WriteFile(product + "/Shared/keep", "k"));
  EXPECT_EQ(GetAppDataSubfolder("Shared"), product + "/Shared");
  EXPECT_EQ(qvtest::ReadFile(product + "/Shared/keep"), "k");
  EXPECT_EQ(Get(GetAppDataFolder), product);
}

TEST_F(StandardFolders, UserDirectoriesAgreeWithXdgUserDir) {
  QV_REQUIRE_TOOL(tool, "xdg-user-dir");
  ASSERT_TRUE(CreateFolderRecursive((home + "/.config").c_str()));
  // XDG_CONFIG_HOME is unset, so the file is looked for in .config below home. The second entry
  // holds a backslash before its inner quote, which must be removed: the result is /srv/in"coming.
  ASSERT_TRUE(qvtest::WriteFile(home + "/.config/user-dirs.dirs",
                                "# written by a test\n"
                                "XDG_PICTURES_DIR=\"$HOME/My Pictures\"\n"
                                "XDG_DOWNLOAD_DIR=\"/srv/in\\\"coming\"\n"));
  struct {
    std::string (*query)();
    const char* name;
    std::string expected;
  } cases[] = {
      {GetPicturesFolder, "PICTURES", home + "/My Pictures"},
      {GetDownloadsFolder, "DOWNLOAD", "/srv/in\"coming"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Get(c.query), c.expected) << c.name;
    // The real tool reads the same HOME and file, so the expected strings are checked against it
    // as well as against the lookups.
    auto tool_result = qvtest::RunTool({tool, c.name});
    EXPECT_EQ(tool_result.output, c.expected + "\n") << c.name;
  }
  // Not named by the user: the home folder's own, created for the occasion.
  EXPECT_EQ(Get(GetDocumentsFolder), home + "/Documents");
  EXPECT_TRUE(FolderExists((home + "/Documents").c_str()));
}

}  // namespace
