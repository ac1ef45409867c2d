// The Trash: files trashed on two volumes (the home Trash and a volume's own ".Trash-<uid>")
// all go when it is emptied, through GLib's own trashing, with private folders standing in for
// the volumes.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/appkit/AKWorkspace.h"
#include "tests/support/TestSupport.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

class WorkspaceTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    saved = old ? old : "";
    hadData = old != nullptr;
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
  }
  void TearDown() override {
    if (hadData) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  qvtest::TempDir dir;
  std::string saved;
  bool hadData = false;
};

TEST_F(WorkspaceTrash, EmptyingReachesTheHomeTrashAndEveryVolumesTrash) {
  // GLib reads XDG_DATA_HOME once per process: never empty a Trash that is not the test's own.
  if (std::string(g_get_user_data_dir()) != dir.file("data"))
    GTEST_SKIP() << "the process fixed its data folder before the test";
  const std::string home = dir.file("data") + "/Trash";
  const std::string uid = std::to_string(getuid());
  const std::string volume = dir.file("volume"), shared = dir.file("shared");
  ASSERT_EQ(0, system(("mkdir -p '" + home + "/files/folder/deeper' '" + home + "/info' '" +
                       volume + "/.Trash-" + uid + "/files' '" + volume + "/.Trash-" + uid +
                       "/info' '" + shared + "/.Trash/" + uid + "/files'")
                          .c_str()));
  ASSERT_EQ(0, chmod((shared + "/.Trash").c_str(), 01777));
  ASSERT_TRUE(qvtest::WriteFile(home + "/files/a.txt", "a"));
  ASSERT_TRUE(qvtest::WriteFile(home + "/files/folder/deeper/b.txt", "b"));
  ASSERT_TRUE(qvtest::WriteFile(home + "/info/a.txt.trashinfo", "[Trash Info]\n"));
  ASSERT_TRUE(qvtest::WriteFile(volume + "/.Trash-" + uid + "/files/c.txt", "c"));
  ASSERT_TRUE(qvtest::WriteFile(shared + "/.Trash/" + uid + "/files/d.txt", "d"));
  // A link in the Trash goes, what it points to stays.
  const std::string kept = dir.file("kept.txt");
  ASSERT_TRUE(qvtest::WriteFile(kept, "kept"));
  ASSERT_EQ(0, symlink(dir.file("").c_str(), (home + "/files/link").c_str()));

  std::string error;
  EXPECT_TRUE(AKWorkspace::EmptyTrashFolders({volume, shared}, &error)) << error;
  EXPECT_FALSE(Exists(home + "/files/a.txt"));
  EXPECT_FALSE(Exists(home + "/files/folder"));
  EXPECT_FALSE(Exists(home + "/files/link"));
  EXPECT_FALSE(Exists(home + "/info/a.txt.trashinfo"));
  EXPECT_FALSE(Exists(volume + "/.Trash-" + uid + "/files/c.txt"));
  EXPECT_FALSE(Exists(shared + "/.Trash/" + uid + "/files/d.txt"));
  EXPECT_TRUE(Exists(kept));
  EXPECT_TRUE(Exists(home + "/files"));  // the Trash itself stays

  // A shared ".Trash" that is not sticky is no Trash: left alone.
  ASSERT_TRUE(qvtest::WriteFile(shared + "/.Trash/" + uid + "/files/e.txt", "e"));
  ASSERT_EQ(0, chmod((shared + "/.Trash").c_str(), 0777));
  EXPECT_TRUE(AKWorkspace::EmptyTrashFolders({shared}, &error)) << error;
  EXPECT_TRUE(Exists(shared + "/.Trash/" + uid + "/files/e.txt"));
  // Volumes without any Trash are fine.
  EXPECT_TRUE(AKWorkspace::EmptyTrashFolders({dir.file("none")}, &error)) << error;
}

TEST_F(WorkspaceTrash, FileManagerHasAName) {
  const std::string name = AKWorkspace::FileManagerName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(std::string::npos, name.find("Finder"));
}

}  // namespace
