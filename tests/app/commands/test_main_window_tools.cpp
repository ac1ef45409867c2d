// The main window's own preview pane, format grid and file-list tools on the headless host: a
// selected row is previewed, a grid icon changes the output format, Compress SVG writes a
// numbered copy beside a taken name, and Convert with HTML5 writes one dated page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "app/main_window/MainDialog.h"
#include "tests/app/MainWindowFixture.h"
#include "app/main_window/MainWindowTables.h"
#include "app/preview/PreviewPane.h"
#include "app/preview/QVOutputWindow.h"
#include "app/settings/QVHtml5ResolutionDlg.h"
#include "base/settings/LSettings.h"
#include "gui/cocoa/LCocoaControls.h"
#include "tests/conversion/ConversionFixtures.h"
#include "platform/LRunLoop.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

class MainWindowTools : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    // The output grid and its sections on; no welcome overlay.
    SetSettingString("Software", "SVar", "UTfgQUORVANTARecentfilesoffDFWk");
    SetSettingString("Settings", "WelcomeDismissed", "1");
    mkdir(dir.file("in").c_str(), 0700);
    UseScreen(1.0, 1800, 1000);
    window = qvtest::OpenMainWindow();
    ASSERT_TRUE(window->IsValid());
  }
  void TearDown() override {
    qvtest::CloseMainWindow(window);
    SettingsWindowTest::TearDown();
  }
  // The row of the path alone selected, as a click on it leaves the list.
  void SelectOnly(const std::string& path) {
    for (size_t i = 0; i < window->rows.size(); ++i) window->rows[i].selected = window->filePaths[i] == path;
    window->SyncFileList();
    window->RefreshSelection();
  }
  MainDialog* window = nullptr;
};

TEST_F(MainWindowTools, TheSelectedRowIsPreviewedAndTheGridSetsTheFormat) {
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/a.png"), 320, 240, 1));
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/b.png"), 64, 48, 2));
  window->OnFilesNotify({dir.file("in/a.png"), dir.file("in/b.png")});
  ASSERT_EQ(window->rows.size(), 2u);
  SelectOnly(dir.file("in/b.png"));
  ASSERT_NE(window->previewPane, nullptr);
  EXPECT_EQ(window->previewPane->path, dir.file("in/b.png"));
  ASSERT_TRUE(wintest::RunUntil([&] { return window->previewPane->status == PreviewPane::kShown; }, 20000));
  EXPECT_EQ(window->previewPane->shownWidth, 64);

  ASSERT_NE(window->formatGrid, nullptr);
  QVOutputWindow& grid = *window->formatGrid;
  const int n = grid.GetIconListItemCount(QVOutputWindow::kIconListId);
  ASSERT_GT(n, 3);
  // The icon of a format other than the current one.
  int pick = -1;
  for (int i = 0; i < n && pick < 0; ++i)
    if (int32_t(grid.GetIconListItemData(QVOutputWindow::kIconListId, i)) != window->options.outputFormat.outputIndex)
      pick = i;
  ASSERT_GE(pick, 0);
  const int32_t chosen = int32_t(grid.GetIconListItemData(QVOutputWindow::kIconListId, pick));
  grid.SelectIconListItem(QVOutputWindow::kIconListId, pick);
  grid.OnCommand(QVOutputWindow::kSelectionCommand, 0);
  EXPECT_EQ(window->options.outputFormat.outputIndex, chosen);
  const int position = window->GetPullDownSelection(kMainOutputFormatBox);
  EXPECT_EQ(window->GetPullDownItemData(kMainOutputFormatBox, position), chosen);

  // Nothing selected: the pane is cleared.
  SelectOnly("");
  EXPECT_EQ(window->previewPane->status, PreviewPane::kNothing);
  wintest::RunUntil([&] { return window->previewPane->LiveThreadCount() == 0; }, 20000);
}

TEST_F(MainWindowTools, CompressSvgAndHtml5FromTheirCommands) {
  const std::string svg = dir.file("in/x.svg");
  qvtest::WriteFile(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40.000\" height=\"30.000\">\n"
                         "  <rect x=\"1.000\" y=\"1.000\" width=\"20.000\" height=\"10.000\" fill=\"#ff0000\"/>\n</svg>\n");
  ASSERT_TRUE(qvtest::SavePicture(dir.file("in/c.png"), 40, 30, 3));
  const std::string out = dir.file("out");
  mkdir(out.c_str(), 0755);
  qvtest::WriteFile(out + "/x.svg", "taken");
  window->options.outputFolder = out;
  window->options.outputToSourceFolder = false;
  window->options.overwrite = 2;
  window->OnFilesNotify({svg, dir.file("in/c.png")});
  ASSERT_EQ(window->filePaths.size(), 2u);
  SelectOnly(svg);
  ASSERT_EQ(window->SelectedCount(), 1u);
  window->OnCommand(kCmdCompressSvg, 0);
  struct stat st {};
  EXPECT_EQ(stat((out + "/x-1.svg").c_str(), &st), 0);
  EXPECT_EQ(qvtest::ReadFile(out + "/x.svg"), "taken");
  EXPECT_EQ(window->lastOutputFile, out + "/x-1.svg");

  // HTML5: the selected picture becomes one page folder in the output folder.
  window->options.outputFormat.outputIndex = 57;
  SelectOnly(dir.file("in/c.png"));
  // The canvas size window comes up after the pictures are loaded: its proposal is taken.
  std::string canvasSize;
  std::function<void()> acceptCanvas = [&] {
    LWindow* modal = boxtest::ModalBox();
    if (!modal || !modal->FindControl(QVHtml5ResolutionDlg::kSizeId)) return LRunLoop::Post(acceptCanvas);
    char text[260] = {};
    modal->GetPullDownItemText(QVHtml5ResolutionDlg::kSizeId,
                               modal->GetPullDownSelection(QVHtml5ResolutionDlg::kSizeId), text);
    canvasSize = text;
    modal->SendCommand(kCommandOK);
  };
  LRunLoop::Post(acceptCanvas);
  window->OnCommand(kCmdConvert, 0);
  EXPECT_EQ(canvasSize, "40 x 30 - Custom");
  EXPECT_EQ(window->lastOutputFile.rfind(out + "/html5 ", 0), 0u) << window->lastOutputFile;
  EXPECT_EQ(stat(window->lastOutputFile.c_str(), &st), 0);
  for (size_t i = 0; i < window->rows.size(); ++i)
    EXPECT_EQ(window->rows[i].status == "Converted", window->filePaths[i] == dir.file("in/c.png"));
}

}  // namespace
