// The output-format grid: captions by output index, groups from the pull-down's sections, the
// pull-down entry an icon chooses (above or below "--- ALL ---"), and the panel mirroring a
// pull-down on a headless window, told to assistive tools as a list of named formats.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/preview/QVOutputWindow.h"
#include "app/settings/QVOutputFormats.h"
#include "gui/framework/LIconList.h"
#include "platform/appkit/AKAccessibility.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

TEST(OutputIcons, CaptionsAndGroups) {
  EXPECT_EQ(OutputIconCaption(QVOutput::Format(kImageCodecHEIF)), ".heif");
  EXPECT_EQ(OutputIconCaption(QVOutputKind::kDocx), ".docx");
  EXPECT_EQ(OutputIconCaption(QVOutputKind::kHtml5), ".html5");
  EXPECT_EQ(OutputIconCaption(QVOutputKind::kHeic), ".heic");
  EXPECT_EQ(OutputIconCaption(QVOutputKind::kRaw), ".raw");
  EXPECT_EQ(OutputIconCaption(QVOutput::Format(kImageCodecJPG)), ".jpg");
  EXPECT_EQ(OutputIconCaption(QVOutput::Format(kImageCodecJPEG)), ".jpeg");
  const int64_t html5 = QVOutput(QVOutputKind::kHtml5).EntryValue(), none = QVOutput().EntryValue();
  const std::vector<int64_t> data = {kFormatEntryPopular, kImageCodecJPG, kImageCodecPNG,
                                     kFormatEntryAll,     kImageCodecBMP, kImageCodecJPG,
                                     kImageCodecPNG,      html5,          none,
                                     none + 1};
  const auto grouped = BuildOutputIcons(data, true);
  ASSERT_EQ(grouped.size(), 6u);
  EXPECT_EQ(grouped[0].group, 0);
  EXPECT_EQ(grouped[2].group, 1);
  EXPECT_EQ(grouped[5].caption, ".html5");
  // Whatever the pull-down shows, a reader hears the format's name and the icon's caption.
  const std::pair<QVOutput, const char*> heard[] = {
      {QVOutput::Format(kImageCodecPNG), "PNG - Portable Network Graphics (.png)"},
      {QVOutputKind::kDocx, "DOCX - Word Document (.docx)"},
      {QVOutputKind::kHtml5, "HTML5 - Hypertext Markup Language 5 (.html5)"},
      {QVOutput(), ""}};
  for (const auto& [output, name] : heard) EXPECT_EQ(OutputIconAccessibleName(output), name) << name;
  const auto flat = BuildOutputIcons({kImageCodecJPG, kImageCodecPNG, kImageCodecBMP}, false);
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
  // A reader hears a list of the formats by name and extension.
  LIconList* grid = panel.GetIconList(QVOutputWindow::kIconListId);
  ASSERT_NE(grid, nullptr);
  const AKAccessibleNode list{grid->GetTargetView(), kAKAccessibleWhole};
  AKAccessibleInfo info;
  ASSERT_TRUE(AKDescribeAccessible(list, &info));
  EXPECT_EQ(info.role, AKAccessibleRole::kList);
  EXPECT_EQ(info.name, "Output Format");
  const std::vector<AKAccessibleNode> items = AKAccessibleChildren(list);
  std::vector<std::string> heard;
  for (const AKAccessibleNode& item : items)
    heard.push_back(AKDescribeAccessible(item, &info) ? info.name : "?");
  EXPECT_EQ(
      heard,
      (std::vector<std::string>{
          "JPG - JPEG Format (.jpg)", "PNG - Portable Network Graphics (.png)",
          "BMP - Windows Bitmap (.bmp)", "JPG - JPEG Format (.jpg)",
          "PNG - Portable Network Graphics (.png)", "WEBP - WebP Image File Format (.webp)"}));
  // Choosing WEBP, with the mouse or through the reader, selects its entry and tells the window.
  ASSERT_EQ(items.size(), 6u);
  ASSERT_TRUE(AKSelectAccessibleItem(items[5], true));
  EXPECT_TRUE(panel.IsIconListItemSelected(QVOutputWindow::kIconListId, 5));
  EXPECT_EQ(dialog.GetPullDownSelection(kOutputFormatPullDownId), 7);
  EXPECT_EQ(Count(kOutputFormatChangedCommand), 1);
  panel.SelectIconListItem(QVOutputWindow::kIconListId, 4);
  panel.SelectIconListItem(QVOutputWindow::kIconListId, 5);
  EXPECT_EQ(dialog.GetPullDownSelection(kOutputFormatPullDownId), 7);
  EXPECT_EQ(Count(kOutputFormatChangedCommand), 3);
  // The pull-down changed elsewhere: the grid follows, without a command.
  dialog.SelectPullDownItem(kOutputFormatPullDownId, 5);
  panel.SelectCurrentFormat();
  EXPECT_TRUE(panel.IsIconListItemSelected(QVOutputWindow::kIconListId, 3));
  EXPECT_EQ(Count(kOutputFormatChangedCommand), 3);
  panel.Destroy();
}

}  // namespace
