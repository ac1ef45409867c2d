// The open and save panels over the headless host's file dialog, the extension questions of the
// save panel answered by clicks on the message box, the Trash, and the low-disk-space prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "gui/framework/LWindow.h"
#include "gui/windows/LFilePanels.h"
#include "gui/windows/LLowDiskSpacePrompt.h"
#include "platform/LRunLoop.h"
#include "tests/gui/PaintTestUtil.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKWindow.h"
#include "platform/appkit/AKWorkspace.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "tests/support/TestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace file_panels_test {

namespace {

AKHeadlessHost* Host() { return AKHeadlessHost::GetDefault(); }

// The data folder (and so the home Trash) of these tests, set before GLib reads it.
qvtest::TempDir& DataHome() {
  static qvtest::TempDir* dir = [] {
    auto* d = new qvtest::TempDir;
    setenv("XDG_DATA_HOME", d->path().c_str(), 1);
    return d;
  }();
  return *dir;
}
const bool kDataHomeSet = (DataHome(), true);

const char kImageGroups[] = "Images\0*.png;*.jpg\0All Files\0*.*\0\0";
const char kJpegGroup[] = "JPEG\0*.jpg\0\0";

class FilePanels : public ::testing::Test {
 protected:
  // Emptying the Trash must reach only this test's private home Trash.
  void SetUp() override { AKWorkspace::SetTrashVolumesForTesting(&noVolumes); }
  void TearDown() override {
    AKWorkspace::SetTrashVolumesForTesting(nullptr);
    Host()->filePanelResponder = nullptr;
    for (AKWindow* w : AKApplication::GetShared()->GetOrderedWindows()) w->Close();
    LRunLoop::RunPending();
  }
  const std::vector<std::string> noVolumes{};
  // The dialog answers with one path, or cancels when the path is empty.
  void Answer(const std::string& path, int filter = -1) {
    Host()->filePanelResponder = [path, filter](const AKFilePanelRequest&) {
      AKFilePanelResult r;
      r.accepted = !path.empty();
      if (r.accepted) r.paths.push_back(path);
      r.selectedFilter = filter;
      return r;
    };
  }
  qvtest::TempDir dir;
};

TEST_F(FilePanels, FileTypeGroupsParse) {
  LFileTypeGroups groups;
  int def = 0;
  ParseFileTypeFilter(kImageGroups, ".JPG", &def, &groups);
  EXPECT_EQ(groups.groups, (std::vector<std::string>{"Images", "All Files"}));
  EXPECT_EQ(groups.types, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_EQ(groups.typeIndices, (std::vector<int>{0, -1}));
  EXPECT_EQ(def, 1);
  EXPECT_EQ(groups.ExtensionsOfGroup(1), (std::vector<std::string>{"png", "jpg"}));
  EXPECT_TRUE(groups.ExtensionsOfGroup(2).empty());
  EXPECT_GT(groups.maxGroupNameWidth, 0);
  LFileTypeGroups none;
  ParseFileTypeFilter("", "png", &def, &none);
  EXPECT_TRUE(none.groups.empty());
}

TEST_F(FilePanels, OpenPanelsStartWhereTheyShouldAndReportTheGroup) {
  const std::string file = dir.file("pick.png");
  Answer(file, 1);
  std::string path, folder = dir.path();
  int group = 0;
  ASSERT_TRUE(BrowseForFile(nullptr, path, "Open", folder, kImageGroups, "png", "Add", &group));
  EXPECT_EQ(path, file);
  EXPECT_EQ(folder, dir.path());
  EXPECT_EQ(group, 2);
  const AKFilePanelRequest& asked = Host()->lastFilePanelRequest;
  EXPECT_EQ(asked.directory, dir.path());
  ASSERT_EQ(asked.filters.size(), 2u);
  EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  EXPECT_EQ(asked.selectedFilter, 0);
  // A folder panel whose initial folder is missing starts in the in/out folder.
  Answer("");
  std::string chosen = dir.path();
  EXPECT_FALSE(BrowseForFolder(nullptr, chosen, "Folder", nullptr, "/no/such/folder"));
  EXPECT_EQ(Host()->lastFilePanelRequest.directory, dir.path());
  EXPECT_EQ(Host()->lastFilePanelRequest.prompt, "Choose");
  EXPECT_EQ(chosen, dir.path());  // cancelled: unchanged
}

TEST_F(FilePanels, SavePanelProposesNamesWithTheDefaultExtension) {
  Answer("");
  std::string folder;
  struct Case {
    std::string path, ext, proposed;
  } cases[] = {{"/x/photo.png", ".jpg", "photo.jpg"},
               {"/x/photo.png", "jpg", "photo.jpg"},
               {"", "jpg", "Untitled.jpg"}};
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_FALSE(BrowseForSaveFileNoGroup(nullptr, path, "Save", folder, kJpegGroup, c.ext.c_str()));
    EXPECT_EQ(Host()->lastFilePanelRequest.nameFieldValue, c.proposed);
  }
}

TEST_F(FilePanels, SavePanelAsksAboutADifferentExtension) {
  std::string folder = dir.path();
  // The same extension in another case asks nothing.
  Answer(dir.file("photo.PNG"));
  std::string path;
  EXPECT_TRUE(BrowseForSaveFileNoGroup(nullptr, path, "Save", folder, "PNG\0*.png\0\0", ".png"));
  EXPECT_EQ(path, dir.file("photo.PNG"));
  // Another extension: the third button is "Use .gif" and accepts it.
  Answer(dir.file("photo.gif"));
  boxtest::ClickButtonLater("Use .gif");
  path.clear();
  EXPECT_TRUE(BrowseForSaveFileNoGroup(nullptr, path, "Save", folder, "PNG\0*.png\0\0", ".png"));
  EXPECT_EQ(path, dir.file("photo.gif"));
  // No extension, then Cancel.
  Answer(dir.file("photo"));
  boxtest::ClickButtonLater("Cancel");
  path.clear();
  EXPECT_FALSE(BrowseForSaveFileNoGroup(nullptr, path, "Save", folder, "PNG\0*.png\0\0", ".png"));
  EXPECT_TRUE(path.empty());
}

TEST_F(FilePanels, TrashedFilesAppearInTheHomeTrashUntilItIsEmptied) {
  const std::string file = DataHome().file("trash-me.txt");
  ASSERT_TRUE(qvtest::WriteFile(file, "bytes"));
  std::string error;
  ASSERT_TRUE(MoveFileToTrash(file, &error)) << error;
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  const std::string trash = GetTrashFolder();
  ASSERT_EQ(trash, DataHome().path() + "/Trash");
  EXPECT_EQ(qvtest::ReadFile(trash + "/files/trash-me.txt"), "bytes");
  EXPECT_NE(qvtest::ReadFile(trash + "/info/trash-me.txt.trashinfo").find("Path="),
            std::string::npos);
  EXPECT_FALSE(MoveFileToTrash(DataHome().file("missing"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(EmptyTrashThroughFinder(nullptr));
  EXPECT_NE(access((trash + "/files/trash-me.txt").c_str(), F_OK), 0);
  EXPECT_NE(access((trash + "/info/trash-me.txt.trashinfo").c_str(), F_OK), 0);
}

TEST_F(FilePanels, LowDiskSpaceChoices) {
  struct Case {
    const char* choice;
    int result;
  } cases[] = {{"Try again", 1}, {"Choose a different location", 3},
               {"Empty recycle bin and try again", 1}};
  for (const Case& c : cases) {
    boxtest::ClickChoiceLater(c.choice);
    EXPECT_EQ(PromptSaveFailedLowDiskSpace(nullptr, "/tmp/x.png", nullptr, nullptr), c.result);
  }
  boxtest::ClickButtonLater("Cancel");
  EXPECT_EQ(PromptSaveFailedLowDiskSpace(nullptr, "/tmp/x.png", nullptr, nullptr), 0);
}

}  // namespace

}  // namespace file_panels_test
