// The desktop's file chooser through the GTK host: a file picked in the open dialog is what
// BrowseForFile answers, and the folder and name set in the save dialog are what
// BrowseForSaveFile answers. The dialogs are driven through GTK from inside their own modal loop,
// not by typed keys, which a loaded machine may deliver before the dialog's fields are ready.
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gui/windows/LFilePanels.h"
#include "tests/gui/FileChooserDriver.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

using xdisplay::ChooserDriver;

class FileChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  }
  qvtest::TempDir dir;
};

TEST_F(FileChooser, OpenAndSaveThroughTheDesktopDialog) {
  const std::string picked = dir.file("picked.png");
  ASSERT_TRUE(qvtest::WriteFile(picked, "not read"));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("other.jpg"), "not read"));
  std::string path, folder = dir.path();
  int group = 0;
  bool opened = false;
  {
    ChooserDriver driver(
        "Pick an image",
        [&](GtkFileChooser* chooser) { gtk_file_chooser_select_filename(chooser, picked.c_str()); },
        picked);
    opened = BrowseForFile(nullptr, path, "Pick an image", folder,
                           "Images\0*.png;*.jpg\0All Files\0*.*\0\0", "png", nullptr, &group);
    EXPECT_TRUE(driver.accepted()) << "the open dialog never selected " << picked;
  }
  ASSERT_TRUE(opened);
  EXPECT_EQ(path, picked);
  EXPECT_EQ(folder, dir.path());
  EXPECT_EQ(group, 1);

  // The save dialog comes up with the suggested name; a name set in it replaces that one.
  const std::string other = dir.path() + "/sub";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  std::string savePath = dir.file("photo.png"), saveFolder;
  bool saved = false;
  {
    ChooserDriver driver(
        "Save the image",
        [&](GtkFileChooser* chooser) {
          gchar* suggested = gtk_file_chooser_get_current_name(chooser);
          EXPECT_STREQ(suggested, "photo.png");
          g_free(suggested);
          gtk_file_chooser_set_current_folder(chooser, other.c_str());
          gtk_file_chooser_set_current_name(chooser, "renamed.png");
        },
        other + "/renamed.png");
    saved = BrowseForSaveFileNoGroup(nullptr, savePath, "Save the image", saveFolder,
                                     "PNG\0*.png\0\0", ".png");
    EXPECT_TRUE(driver.accepted());
  }
  ASSERT_TRUE(saved);
  EXPECT_EQ(savePath, other + "/renamed.png");
  EXPECT_EQ(saveFolder, other);

  // Cancelling answers false and leaves the caller's path alone.
  std::string kept = dir.file("kept.png"), keptFolder;
  g_timeout_add(50, [](gpointer) -> gboolean {
    GList* windows = gtk_window_list_toplevels();
    bool done = false;
    for (GList* w = windows; w; w = w->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
        gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
        done = true;
      }
    }
    g_list_free(windows);
    return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }, nullptr);
  EXPECT_FALSE(BrowseForSaveFileNoGroup(nullptr, kept, "Save again", keptFolder, "PNG\0*.png\0\0",
                                        ".png"));
  EXPECT_EQ(kept, dir.file("kept.png"));
}

// The save dialog's format pop-up holds the groups of the filter text, a group without any "*."
// pattern included in its place; choosing a group changes which extensions the dialog shows,
// and the group chosen is the one reported.
TEST_F(FileChooser, SavePanelFormatPopUpSwitchesTheAllowedExtensions) {
  std::vector<std::string> names;
  std::vector<bool> shownBefore, shownAfter;
  std::string path = dir.file("photo.png"), folder;
  int group = 0;
  bool saved = false;
  auto shows = [](GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return bool(gtk_file_filter_filter(filter, &info));
  };
  {
    ChooserDriver driver(
        "Save with a format",
        [&](GtkFileChooser* chooser) {
          GSList* filters = gtk_file_chooser_list_filters(chooser);
          for (GSList* f = filters; f; f = f->next) {
            names.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
          }
          GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
          shownBefore = {shows(current, "a.png"), shows(current, "a.gif")};
          // The pop-up's third group, GIF.
          GtkFileFilter* gif = GTK_FILE_FILTER(g_slist_nth_data(filters, 3));
          gtk_file_chooser_set_filter(chooser, gif);
          current = gtk_file_chooser_get_filter(chooser);
          shownAfter = {shows(current, "a.png"), shows(current, "a.gif")};
          g_slist_free(filters);
          gtk_file_chooser_set_current_folder(chooser, dir.path().c_str());
          gtk_file_chooser_set_current_name(chooser, "anim.gif");
        },
        dir.file("anim.gif"));
    saved = BrowseForSaveFile(nullptr, path, "Save with a format", folder,
                              "Images\0*.png;*.jpg\0Folders\0folder\0All Files\0*.*\0GIF\0*.gif\0\0",
                              nullptr, &group);
    EXPECT_TRUE(driver.accepted());
  }
  ASSERT_TRUE(saved);
  EXPECT_EQ(names, (std::vector<std::string>{"Images", "Folders", "All Files", "GIF"}));
  EXPECT_EQ(shownBefore, (std::vector<bool>{true, false}));
  EXPECT_EQ(shownAfter, (std::vector<bool>{false, true}));
  EXPECT_EQ(group, 4);
  EXPECT_EQ(path, dir.file("anim.gif"));
}

}  // namespace
