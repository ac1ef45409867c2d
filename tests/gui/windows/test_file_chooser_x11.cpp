// The desktop's file chooser through the GTK host, driven by xdotool: a file picked by typing its
// path is what BrowseForFile answers, and the suggested location a save dialog accepts is what
// BrowseForSaveFile answers.
#include <gtk/gtk.h>
#include <sched.h>
#include <gtest/gtest.h>

#include <thread>

#include "gui/windows/LFilePanels.h"
#include "tests/gui/PaintTestUtil.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Types into the dialog with that title once it is up, then presses Return (xdotool's "type"
// takes every argument after it, so the key is a second run); a dialog still open after the
// time-out (long: a loaded machine is slow to show it) is cancelled, so a failure never hangs
// the test.
std::thread TypeIntoDialogLater(const std::string& xdotool, const std::string& title,
                                const std::vector<std::string>& keys, const std::string& text) {
  // xdotool waits for the dialog without end: a dialog that never comes must not hang the join.
  // The dialog fills its fields after it is shown: the keys wait two seconds for that.
  std::vector<std::string> first = {qvtest::FindTool("timeout"), "90", xdotool, "search", "--sync",
                                    "--name", title, "windowfocus", "--sync", "sleep", "2", "key", "--delay", "100"};
  first.insert(first.end(), keys.begin(), keys.end());
  first.insert(first.end(), {"type", "--delay", "20", text});
  g_timeout_add(60000, [](gpointer) -> gboolean {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
    g_list_free(windows);
    return G_SOURCE_REMOVE;
  }, nullptr);
  // The dialog's own loop runs on the main thread meanwhile. On a loaded machine the location
  // field may not be ready for the first keys: while a dialog of that title is still there, the
  // keys are sent again.
  return std::thread([xdotool, first, title] {
    for (int attempt = 0; attempt < 4; ++attempt) {
      qvtest::RunTool(first);
      qvtest::RunTool({xdotool, "sleep", "0.3", "key", "Return"});
      qvtest::RunTool({xdotool, "sleep", "3"});
      if (qvtest::RunTool({xdotool, "search", "--name", title}).exitCode != 0) return;
    }
  });
}

class FileChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  }
  qvtest::TempDir dir;
};

TEST_F(FileChooser, OpenAndSaveThroughTheDesktopDialog) {
  QV_REQUIRE_TOOL(xdotool, "xdotool");
  // Typed keys reach the desktop's dialog only when the machine has cores to spare: on two cores
  // busy with other tests the dialog's location field misses them.
  cpu_set_t cores;
  const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  if (usable < 4)
    GTEST_SKIP() << "the desktop dialog is driven by typed keys, which need more than " << usable
                 << " cores to arrive reliably";
  const std::string picked = dir.file("picked.png");
  ASSERT_TRUE(qvtest::WriteFile(picked, "not read"));
  std::thread typing = TypeIntoDialogLater(xdotool, "Pick an image", {"ctrl+l"}, picked);
  std::string path, folder = dir.path();
  int group = 0;
  const bool opened = BrowseForFile(nullptr, path, "Pick an image", folder,
                                    "Images\0*.png;*.jpg\0All Files\0*.*\0\0", "png", nullptr,
                                    &group);
  typing.join();
  // Keys sent after the dialog closed are still on their way: they must not reach the next one.
  xdisplay::Pump(3000);
  ASSERT_TRUE(opened);
  EXPECT_EQ(path, picked);
  EXPECT_EQ(folder, dir.path());
  EXPECT_EQ(group, 1);

  // The save dialog comes up in the folder of the suggested path with its name, and accepting
  // it as it is answers that path. (Typing over the name races, on a loaded machine, with the
  // dialog filling the field; typing into a chooser is shown by the open dialog above.)
  std::thread saving([xdotool] {
    qvtest::RunTool({qvtest::FindTool("timeout"), "90", xdotool, "search", "--sync", "--name",
                     "Save the image", "windowfocus", "--sync", "sleep", "1", "key", "Return"});
  });
  std::string savePath = dir.file("photo.png"), saveFolder;
  const bool saved = BrowseForSaveFileNoGroup(nullptr, savePath, "Save the image", saveFolder,
                                              "PNG\0*.png\0\0", ".png");
  saving.join();
  ASSERT_TRUE(saved);
  EXPECT_EQ(savePath, dir.file("photo.png"));
  EXPECT_EQ(saveFolder, dir.path());
}

}  // namespace
