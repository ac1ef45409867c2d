// The output-format grid: captions by output index, groups from the pull-down's sections, the
// pull-down entry an icon chooses (above or below "--- ALL ---"), and the panel mirroring a
// pull-down on a headless window.
#include <gtest/gtest.h>

#include "app/preview/QVOutputWindow.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

TEST(OutputIcons, CaptionsAndGroups) {
  EXPECT_EQ(OutputIconCaption(3), ".heif");
  EXPECT_EQ(OutputIconCaption(56), ".docx");
  EXPECT_EQ(OutputIconCaption(57), ".html5");
  EXPECT_EQ(OutputIconCaption(58), ".heic");
  EXPECT_EQ(OutputIconCaption(59), ".raw");
  EXPECT_EQ(OutputIconCaption(7), ".jpg");
  EXPECT_EQ(OutputIconCaption(8), ".jpeg");
  const std::vector<int64_t> data = {62, 7, 17, 63, 0, 7, 17, 57, 60, 61};
  const auto grouped = BuildOutputIcons(data, true);
  ASSERT_EQ(grouped.size(), 6u);
  EXPECT_EQ(grouped[0].group, 0);
  EXPECT_EQ(grouped[2].group, 1);
  EXPECT_EQ(grouped[5].caption, ".html5");
  const auto flat = BuildOutputIcons({7, 17, 0}, false);
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ(flat[1].group, -1);
}

TEST(OutputIcons, AnIconChoosesTheEntryOfItsSection) {
  const std::vector<int64_t> data = {62, 7, 17, 63, 0, 7, 17};
  // JPG chosen in "ALL" while "POPULAR"'s JPG is selected: the entry below the heading.
  EXPECT_EQ(PullDownPositionForIcon(data, 1, 7, 1, true), 5);
  EXPECT_EQ(PullDownPositionForIcon(data, 5, 7, 0, true), 1);
  // The selected format in its own section: nothing changes.
  EXPECT_EQ(PullDownPositionForIcon(data, 5, 7, 1, true), -1);
  // Without sections the first entry of the format.
  EXPECT_EQ(PullDownPositionForIcon({7, 17, 7}, 1, 7, -1, false), 0);
  const auto icons = BuildOutputIcons(data, true);
  EXPECT_EQ(IconForPullDownPosition(icons, data, 5, true), 3);
  EXPECT_EQ(IconForPullDownPosition(icons, data, 2, true), 1);
}

class OutputWindowTest : public wintest::ControlsWindowTest {};

TEST_F(OutputWindowTest, TheGridFollowsAndDrivesThePullDown) {
  Build();
  Show();
  dialog.CreatePullDownAt(kOutputFormatPullDownId, 10, 10, 200);
  const int64_t data[] = {62, 7, 17, 63, 0, 7, 17, 45};
  const char* names[] = {"--- POPULAR ---", "JPG", "PNG", "--- ALL ---", "BMP", "JPG", "PNG", "WEBP"};
  for (int i = 0; i < 8; ++i) {
    const int item = dialog.AddPullDownItem(kOutputFormatPullDownId, names[i]);
    dialog.SetPullDownItemData(kOutputFormatPullDownId, item, data[i]);
  }
  dialog.SelectPullDownItem(kOutputFormatPullDownId, 2);
  QVOutputWindow panel(&dialog, true);
  ASSERT_TRUE(panel.CreateWithSize(&dialog, 160, 300));
  panel.Move(0, 40, 160, 300);
  EXPECT_EQ(panel.GetIconListItemCount(QVOutputWindow::kIconListId), 6);
  EXPECT_TRUE(panel.IsIconListItemSelected(QVOutputWindow::kIconListId, 1));  // PNG, popular
  // Choosing WEBP selects its entry and tells the window.
  panel.SelectIconListItem(QVOutputWindow::kIconListId, 5);
  panel.OnCommand(QVOutputWindow::kSelectionCommand, 0);
  EXPECT_EQ(dialog.GetPullDownSelection(kOutputFormatPullDownId), 7);
  EXPECT_EQ(Count(kOutputFormatChangedCommand), 1);
  // The pull-down changed elsewhere: the grid follows, without a command.
  dialog.SelectPullDownItem(kOutputFormatPullDownId, 5);
  panel.SelectCurrentFormat();
  EXPECT_TRUE(panel.IsIconListItemSelected(QVOutputWindow::kIconListId, 3));
  EXPECT_EQ(Count(kOutputFormatChangedCommand), 1);
  panel.Destroy();
}

}  // namespace
