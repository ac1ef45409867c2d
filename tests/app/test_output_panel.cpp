// The main window's output panel alone, over a plain dialog holding its controls: the check boxes
// that exclude each other, the format box following a choice made elsewhere and going back from a
// heading, and the folder history stored and read again.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_window/QVConvertButton.h"
#include "app/main_window/QVFileList.h"
#include "app/main_window/QVOutputPanel.h"
#include "app/settings/QVOutputFormats.h"
#include "app/shell/MainWindowCommands.h"
#include "base/files/LStandardFolders.h"
#include "base/settings/LSettings.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "options/ConversionOptions.h"
#include "platform/LRunLoop.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

class OutputPanelTest : public wintest::ControlsWindowTest {
 protected:
  void BuildPanel() {
    Build();
    dialog.CreatePullDownAt(kMainOutputFormatBox, 10, 10, 200);
    dialog.CreateComboBoxAt(kMainOutputFolderBox, 10, 40, 300);
    dialog.CreatePushButtonAt(kMainBrowseFolder, "Browse...", 320, 40, 80, 24);
    dialog.CreateCheckBoxAt(kMainSaveToSource, "Same folder", 10, 70, 200, 24);
    dialog.CreateCheckBoxAt(kMainCopyStructure, "Keep structure", 10, 100, 200, 24);
    dialog.CreatePushButtonAt(kMainEncoderSettings, "Encoder Settings...", 220, 10, 160, 24);
  }
  bool Enabled(int id) { return IsViewEnabled(dialog.FindControl(id)); }
  ConversionOptions options;
  // What a format choice reaches besides the panel's own controls.
  QVFileList files{dialog, options};
  LCoolButtonContainer buttons;
  QVConvertButton convertButton{dialog, buttons};
};

TEST_F(OutputPanelTest, SameFolderAndKeptStructureExcludeEachOther) {
  BuildPanel();
  QVOutputPanel panel(dialog, options, files, convertButton);
  struct Case {
    int clicked;
    bool checked;
    bool toSource, structure;  // the options afterwards
    bool folderControlsOn;     // Browse and the folder box
  };
  const Case cases[] = {
      {kMainCopyStructure, true, false, true, true},
      {kMainSaveToSource, true, true, false, false},  // also clears the kept structure
      {kMainSaveToSource, false, false, false, true},
      {kMainCopyStructure, true, false, true, true},
  };
  for (const Case& c : cases) {
    dialog.SetButtonCheck(c.clicked, c.checked);
    if (c.clicked == kMainSaveToSource)
      panel.OnSaveToSourceChanged();
    else
      panel.OnCopyStructureChanged();
    SCOPED_TRACE(std::to_string(c.clicked) + (c.checked ? " on" : " off"));
    EXPECT_EQ(options.outputToSourceFolder, c.toSource);
    EXPECT_EQ(options.copyFolderStructure, c.structure);
    EXPECT_EQ(dialog.IsButtonChecked(kMainSaveToSource), c.toSource);
    EXPECT_EQ(dialog.IsButtonChecked(kMainCopyStructure), c.structure);
    EXPECT_EQ(Enabled(kMainSaveToSource), !c.structure);
    EXPECT_EQ(Enabled(kMainCopyStructure), !c.toSource);
    EXPECT_EQ(Enabled(kMainBrowseFolder), c.folderControlsOn);
    EXPECT_EQ(Enabled(kMainOutputFolderBox), c.folderControlsOn);
  }
}

TEST_F(OutputPanelTest, TheFormatBoxFollowsAChoiceAndGoesBackFromAHeading) {
  BuildPanel();
  const QVOutput png = QVOutput::Format(kImageCodecPNG), bmp = QVOutput::Format(kImageCodecBMP);
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecPNG);
  QVOutputPanel panel(dialog, options, files, convertButton);
  panel.FillFormats();
  ASSERT_GT(dialog.GetPullDownItemCount(kMainOutputFormatBox), 2);
  ASSERT_EQ(panel.SelectedFormat(), png);
  const std::string chosen = panel.FormatName();
  EXPECT_FALSE(chosen.empty());

  // A heading chosen in the box is left for the format chosen before.
  const int heading = dialog.AddPullDownItem(kMainOutputFormatBox, "--- ALL ---");
  dialog.SetPullDownItemData(kMainOutputFormatBox, heading, kFormatEntryAll);
  dialog.SelectPullDownItem(kMainOutputFormatBox, heading);
  ASSERT_TRUE(panel.SelectedFormat()->IsNone());
  panel.RevertFormat();
  EXPECT_EQ(panel.SelectedFormat(), png);

  // A format chosen elsewhere (the grid, a command line) shows in the box and names it.
  ASSERT_TRUE(panel.ShowFormat(bmp));
  EXPECT_EQ(panel.SelectedFormat(), bmp);
  EXPECT_NE(panel.FormatName(), chosen);
  panel.RevertFormat();
  EXPECT_EQ(panel.SelectedFormat(), bmp);
}

// The one way in for every chooser: the options, the rows that were ready for the old format, the
// box and the Convert button follow; a heading leaves everything as it was.
TEST_F(OutputPanelTest, AFormatAppliedReachesTheOptionsTheRowsAndTheConvertButton) {
  BuildPanel();
  const QVOutput png = QVOutput::Format(kImageCodecPNG), bmp = QVOutput::Format(kImageCodecBMP);
  dialog.CreatePushButtonAt(kMainConvertButton, "Convert", 220, 40, 120, 24);
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecPNG);
  QVOutputPanel panel(dialog, options, files, convertButton);
  panel.FillFormats();
  const std::string oldReady = "Ready for conversion to " + OutputFormatName(png);
  QVFileRow ready(oldReady, 0, true), converted("Converted", 2, false);
  ready.format = converted.format = OutputFormatName(bmp);
  files.AppendRow(dir.file("a.png"), ready);
  files.AppendRow(dir.file("b.png"), converted);

  panel.ApplyFormat(bmp);
  EXPECT_EQ(options.outputFormat.output, bmp);
  EXPECT_EQ(options.outputFormat.codec, kImageCodecBMP);
  EXPECT_EQ(files.Rows()[0].status, "Ready for conversion to " + OutputFormatName(bmp));
  EXPECT_EQ(files.Rows()[1].status, "Converted");
  EXPECT_EQ(panel.SelectedFormat(), bmp);
  // Every selected file is in the chosen format already: still one word for the one act.
  EXPECT_EQ(convertButton.Label(), "Convert");
  char caption[260] = {};
  dialog.GetControlText(kMainConvertButton, caption);
  EXPECT_STREQ(caption, "Convert");

  panel.ApplyFormat(QVOutput());
  EXPECT_EQ(options.outputFormat.output, bmp);
  EXPECT_EQ(panel.SelectedFormat(), bmp);
  panel.ApplyFormat(png);
  EXPECT_EQ(files.Rows()[0].status, oldReady);
  EXPECT_EQ(convertButton.Label(), "Convert");
}

TEST_F(OutputPanelTest, TheFolderHistoryIsStoredAndReadAgain) {
  BuildPanel();
  setenv("XDG_PICTURES_DIR", dir.file("pictures").c_str(), 1);
  QVOutputPanel panel(dialog, options, files, convertButton);
  panel.SetSameAsSourceInBox(true);
  panel.FillFolders();
  const std::vector<std::string> first = panel.FolderChoices();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), GetPicturesFolder());
  const std::string sameAsSource = first.back();  // the label, never stored as a folder
  ASSERT_EQ(sameAsSource.front(), '[');

  // Twelve folders used one after the other: the last ten are kept, the newest first.
  for (int i = 1; i <= 12; ++i) {
    panel.StoreFolder("/out/" + std::to_string(i));
    panel.SaveFolderHistory();
    panel.FillFolders();
  }
  std::vector<std::string> expected = {GetPicturesFolder()};
  for (int i = 12; i >= 3; --i) expected.push_back("/out/" + std::to_string(i));
  expected.push_back(sameAsSource);
  EXPECT_EQ(panel.FolderChoices(), expected);
  EXPECT_EQ(options.outputFolder, "/out/12");
  EXPECT_FALSE(options.outputToSourceFolder);

  // The label chosen sends outputs beside their originals and is not stored.
  dialog.SetComboBoxText(kMainOutputFolderBox, sameAsSource.c_str());
  panel.OnFolderBoxChanged();
  EXPECT_TRUE(options.outputToSourceFolder);
  panel.SaveFolderHistory();
  panel.FillFolders();
  EXPECT_EQ(std::count(panel.FolderChoices().begin(), panel.FolderChoices().end(), sameAsSource),
            1);
  unsetenv("XDG_PICTURES_DIR");
}

}  // namespace

namespace {

// A folder path longer than the box shows its last folder (the start and the end, the middle
// given up), so that two such paths that differ only at the end look different.
TEST_F(OutputPanelTest, ALongFolderPathShowsItsLastFolder) {
  Build();
  QVOutputPanel panel(dialog, options, files, convertButton);
  panel.CreateFolderControls(false, false);
  dialog.MoveControl(kMainOutputFolderBox, 10, 40, 300, 26);
  Show();
  const std::string start = "/home/user/Pictures/" + std::string(120, 'n') + "/";
  auto drawn = [&](const char* last) {
    dialog.SetControlText(kMainOutputFolderBox, (start + last).c_str());
    LRunLoop::RunPending();
    cairo_surface_t* s = wintest::Host()->RenderWindow(Native());
    cairo_surface_flush(s);
    const std::string pixels(
        reinterpret_cast<const char*>(cairo_image_surface_get_data(s)),
        size_t(cairo_image_surface_get_stride(s)) * size_t(cairo_image_surface_get_height(s)));
    cairo_surface_destroy(s);
    return pixels;
  };
  EXPECT_NE(drawn("Holiday"), drawn("Work"));
}

}  // namespace
