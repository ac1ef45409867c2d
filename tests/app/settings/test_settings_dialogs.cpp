// The settings windows over the headless host: the quality window's presets, projected size and
// record handling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVGifOutputOptionsDlg.h"
#include "app/settings/QVOptionsDialog.h"
#include "app/settings/QVPdfCompressDlg.h"
#include "app/settings/QVPrintDlg.h"
#include "app/settings/QVQualityCompressDlg.h"
#include "app/settings/QVSettingsDispatch.h"
#include "app/settings/QVSvgOutputOptionsDlg.h"
#include "base/settings/LSettings.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "options/ConversionOptions.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKTabView.h"
#include "platform/appkit/AKWindow.h"
#include "tests/gui/KeyboardReach.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "tests/support/TestSupport.h"
#include "vector/writers/QVSvgTracingEncoder.h"

namespace {

// The PDF, options sheet, dispatch, GIF and SVG fixtures below all derive from this one, so each
// of their tests starts with the SVar string that SetUp stores. A test that needs another value
// stores its own over it before it builds its window.
class SettingsDialogs : public wintest::SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    // Presets on, as most installations have them.
    SetSettingString("Software", "SVar", "QUORVANTAQualitypdlon");
  }
  // The buffer starts zeroed, so a control that writes nothing into it reads as an empty string.
  std::string LabelText(LWindow& w, int id) {
    char text[260] = {};
    w.GetControlText(id, text);
    return text;
  }
};

// A failed ASSERT returns from this helper only, which is why it is void; the calling test carries
// on. The bytes wrap on purpose of variety: at x 319, y 239 the third one is 76241 >> 6 = 1191,
// stored as 167.
void Gradient(LImageBuffer* image) {
  ASSERT_TRUE(image->Create(320, 240, PixelFormatBGRA32));
  uint8_t* p = image->GetWritablePixels();
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Rows are found through the buffer's stride, not as 4 * 320 bytes, so the fill stays right
      // when rows carry padding.
      uint8_t* px = p + uint64_t(y) * image->GetStride() + 4 * x;
      px[0] = uint8_t(x), px[1] = uint8_t(y), px[2] = uint8_t((x * y) >> 6), px[3] = 255;
    }
  }
}

// Run blocks until the window closes, so the steps are posted beforehand and run inside its loop.
// They leave what they saw in locals, which are checked once Run has returned; the window tests
// below follow the same pattern.
TEST_F(SettingsDialogs, JpegSliderSelectsPresetsAndCancelKeepsTheRecord) {
  LImageBuffer image;
  Gradient(&image);
  LImageEncodeSettings record;
  record.jpeg.quality = 100;
  using D = QVQualityCompressDlg;
  QVQualityCompressDlg dialog(*FindQualityFormat(kImageCodecJPEG), &image, &record, true);
  // No expected answer is -1, so a step that never ran fails its check instead of passing by
  // chance.
  int presetAt71 = -1, presetAt30 = -1, sliderAfterMedium = -1;
  std::string sizeAt100, sizeAt30, okCaption;
  LRunLoop::Post([&] {
    okCaption = LabelText(dialog, kCommandOK);
    sizeAt100 = dialog.GetSizeText();
    // Moving the slider and telling the window are two steps: the test sends the slider's command
    // itself, and only then reads the preset and the size that follow from the new position.
    dialog.SetTrackBarPos(D::kSliderId, 71);
    dialog.OnCommand(D::kSliderCommand, 0);
    presetAt71 = dialog.GetPullDownSelection(D::kPresetId);
    dialog.SetTrackBarPos(D::kSliderId, 30);
    dialog.OnCommand(D::kSliderCommand, 0);
    presetAt30 = dialog.GetPullDownSelection(D::kPresetId);
    sizeAt30 = LabelText(dialog, D::kSizeLabelId);
    // The way back, from preset to slider: item 2 puts the slider at 70, while 71 above already
    // read as item 1. The two presets therefore meet between these neighbouring values, and a
    // shifted limit shows up here.
    dialog.SelectPullDownItem(D::kPresetId, 2);
    dialog.OnCommand(D::kPresetCommand, 0);
    sliderAfterMedium = dialog.GetTrackBarPos(D::kSliderId);
    dialog.SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(dialog.Run(nullptr));
  EXPECT_EQ(okCaption, "Compress");
  EXPECT_EQ(presetAt71, 1);
  EXPECT_EQ(presetAt30, 4);
  EXPECT_EQ(sliderAfterMedium, 70);
  EXPECT_EQ(sizeAt100.rfind("Projected File Size: ", 0), 0u) << sizeAt100;
  EXPECT_EQ(sizeAt30.rfind("Projected File Size: ", 0), 0u) << sizeAt30;
  // Comparing the two texts shows that the estimate followed the slider from 100 to 30; the prefix
  // checks alone would accept a text that never changed.
  EXPECT_NE(sizeAt30, sizeAt100);
  EXPECT_EQ(record.jpeg.quality, 100);  // estimates ran, the record stayed

  // The same record goes through a second window that ends with OK, so 71 must now arrive in it.
  // The last argument is false this time and the OK button reads Save, where true gave Compress.
  QVQualityCompressDlg again(*FindQualityFormat(kImageCodecJPEG), &image, &record, false);
  LRunLoop::Post([&] {
    okCaption = LabelText(again, kCommandOK);
    again.SetTrackBarPos(D::kSliderId, 71);
    again.OnCommand(D::kSliderCommand, 0);
    again.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(again.Run(nullptr));
  EXPECT_EQ(okCaption, "Save");
  EXPECT_EQ(record.jpeg.quality, 71);
}

TEST_F(SettingsDialogs, WithoutAPictureThereIsNoSizeAndLosslessDisablesTheQuality) {
  LImageEncodeSettings record;
  // Mode 1 is the lossy one here and 0 the lossless one, as the check after OK shows. The quality
  // of 55 is there to be recognised afterwards.
  record.jpeg2000.mode = 1;
  record.jpeg2000.quality = 55;
  LImageBuffer none;
  using D = QVQualityCompressDlg;
  QVQualityCompressDlg dialog(*FindQualityFormat(kImageCodecJPEG2000), &none, &record, false);
  // Both start as true and must come back false, so the checks cannot pass unless the posted steps
  // ran.
  bool sizeRow = true, sliderEnabled = true;
  LRunLoop::Post([&] {
    sizeRow = dialog.FindControl(D::kSizeLabelId) != nullptr;
    // Both radio buttons are set by hand, so the pair is consistent by the time the command makes
    // the window read it.
    dialog.SetButtonCheck(D::kLosslessId, true);
    dialog.SetButtonCheck(D::kLossyId, false);
    dialog.OnCommand(D::kLosslessId, 0);
    sliderEnabled = IsViewEnabled(dialog.FindControl(D::kSliderId));
    dialog.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  EXPECT_FALSE(sizeRow);
  EXPECT_FALSE(sliderEnabled);
  EXPECT_EQ(record.jpeg2000.mode, 0);
  EXPECT_EQ(record.jpeg2000.quality, 55);  // lossless keeps the old quality
}

TEST_F(SettingsDialogs, WebPEstimateOfAnOversizedPictureFailsOnceAndStops) {
  LImageBuffer wide(LImageFormat(PixelFormatBGRA32, 10001, 200), false);
  ASSERT_TRUE(wide.EnsurePixelStore());
  LImageEncodeSettings record;
  using D = QVQualityCompressDlg;
  QVQualityCompressDlg dialog(*FindQualityFormat(kImageCodecWEBP), &wide, &record, true);
  bool disabled = false;
  std::string boxText;
  int boxes = 0;
  // The failure box of the first estimate comes up while the window opens: read and dismiss it.
  LRunLoop::Post([&] {
    // With no failure box up, the modal window could be the quality window itself; the comparison
    // keeps that from being counted as a box.
    if (LWindow* box = boxtest::ModalBox(); box && box != &dialog) {
      ++boxes;
      boxtest::ClickButtonLater("OK");
    }
    // This step is posted from within the first instead of following on in it, so the first can
    // return and the box can be dismissed before the slider is moved.
    LRunLoop::Post([&] {
      disabled = dialog.EstimatesDisabled();
      dialog.SetTrackBarPos(D::kSliderId, 40);
      dialog.OnCommand(D::kSliderCommand, 0);  // a second box would block here
      dialog.SendCommand(kCommandCancel);
    });
  });
  dialog.Run(nullptr);
  EXPECT_TRUE(disabled);
  // The counter can reach 1 at most, so this proves that the first box came. That no second one
  // came is shown by the test getting here at all, since it would have blocked the slider command.
  EXPECT_EQ(boxes, 1);
}

}  // namespace

namespace {

class PdfDialogs : public SettingsDialogs {};

// The margin is measured against the paper chosen in the window, not the one stored.
TEST_F(PdfDialogs, MarginCheckFollowsTheSelectedPaper) {
  LImageEncodeSettings settings;
  settings.pdf.paperSize = 16;  // A0: 200 mm would fit
  settings.pdf.margin = 0;
  LImageBuffer none;
  using D = QVPdfCompressDlg;
  QVPdfCompressDlg dialog(&none, &settings, true);
  bool refused = false, tipShown = false;
  LRunLoop::Post([&] {
    // A4 chosen, then a margin wider than half its smaller side.
    for (int i = 0; i < dialog.GetPullDownItemCount(D::kPaperId); ++i) {
      // An entry is recognised by its item data, where 0 stands for A4, not by its position, so
      // the order of the list may change without breaking the test.
      if (dialog.GetPullDownItemData(D::kPaperId, i) == 0) dialog.SelectPullDownItem(D::kPaperId, i);
    }
    dialog.OnCommand(D::kPaperCommand, 0);
    // A4 is 210 mm wide, so half its smaller side is 105: 110 must be refused and 100 accepted.
    // The stored A0 is 841 mm wide and would let 110 pass, so a refusal can only come from the
    // paper chosen in the window.
    dialog.SetUpDownValue(D::kMarginId, 110);
    // OnOK is called directly to get its answer while the window stays open; the accepted margin
    // later goes through the OK command, which closes it.
    refused = !dialog.OnOK();
    tipShown = dialog.bubbleTip.controlView != nullptr;
    dialog.SetUpDownValue(D::kMarginId, 100);
    dialog.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  EXPECT_TRUE(refused);
  EXPECT_TRUE(tipShown);
  EXPECT_EQ(settings.pdf.paperSize, 0);
  EXPECT_DOUBLE_EQ(settings.pdf.margin, 100);
  // The compression window saved the record.
  EXPECT_EQ(GetSettingInt("ImageEncode", "PDFMargin", -1), 100);
}

TEST_F(PdfDialogs, CustomPaperOfZeroOrTenMetresIsRefused) {
  using C = QVPdfCustomPaperSizeDlg;
  QVPdfCustomPaperSizeDlg dialog;
  std::vector<bool> answers;
  std::vector<double> corrected;
  LRunLoop::Post([&] {
    // Unit 1 is the millimetre: the 500 and 700 entered below arrive unchanged under the
    // millimetre keys. It is chosen first so that all the numbers that follow are read in that
    // unit.
    dialog.SelectPullDownItem(C::kUnitId, 1);
    dialog.OnCommand(C::kUnitCommand, 0);
    // A refused value is also corrected in its field: a width of 0 becomes 1, the smallest
    // accepted size, and the window stays open for the next try.
    dialog.SetUpDownValue(C::kWidthId, 0);
    answers.push_back(dialog.OnOK());
    corrected.push_back(dialog.GetUpDownValueDouble(C::kWidthId));
    // The width holds the corrected 1 by now, so this second refusal is due to the height alone.
    // 10000 mm is brought down to 3000.
    dialog.SetUpDownValue(C::kHeightId, 10000);
    answers.push_back(dialog.OnOK());
    corrected.push_back(dialog.GetUpDownValueDouble(C::kHeightId));
    dialog.SetUpDownValue(C::kWidthId, 500);
    dialog.SetUpDownValue(C::kHeightId, 700);
    dialog.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(dialog.Run(nullptr));
  // The answers are read by index below, so the test stops here if the posted steps did not add
  // both.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[0]);
  EXPECT_DOUBLE_EQ(corrected[0], 1);
  EXPECT_FALSE(answers[1]);
  EXPECT_DOUBLE_EQ(corrected[1], 3000);
  EXPECT_DOUBLE_EQ(GetSettingDouble("PDFPage", "WidthInMillimeter", 0), 500);
  EXPECT_DOUBLE_EQ(GetSettingDouble("PDFPage", "HeightInMillimeter", 0), 700);
  EXPECT_EQ(GetSettingInt("PDFPage", "SelectedUnitType", 0), 1);
}

}  // namespace

namespace {

class OptionsSheet : public SettingsDialogs {};

TEST_F(OptionsSheet, PatternsDpiAndOtherChoices) {
  SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonRzfg");  // the newer Overwrite layout
  ConversionOptions options;
  // Choice 2 goes with the kFormatId pattern, which needs both %filename% and %number%. Choice 3,
  // used in the tests after this one, goes with the kNameId field.
  options.overwrite = 2;
  LPropertySheet sheet;
  QVOverwriteOptionsPage overwrite(&options);
  QVDpiOptionsPage dpi(&options);
  QVOtherOptionsPage other(&options);
  // The order of adding gives the page numbers that SelectPage takes further down: 0 for
  // Overwrite, 1 for DPI and 2 for Other.
  sheet.AddPage(&overwrite, LDialogGenData("Overwrite", 652, 274, nullptr, false), nullptr);
  sheet.AddPage(&dpi, LDialogGenData("DPI", 652, 292, nullptr, false), nullptr);
  sheet.AddPage(&other, LDialogGenData("Other", 652, 210, nullptr, false), nullptr);
  using O = QVOverwriteOptionsPage;
  using P = QVDpiOptionsPage;
  std::string example, cleaned, invalidExample;
  bool tip = false, refusedPattern = false, refused59 = false, refused301 = false, accepted60 = false;
  LRunLoop::Post([&] {
    // A slash cannot stand in a file name. The edit command removes it, leaving
    // "ab%filename%%number%", and the bubble tip tells the user why the text changed.
    overwrite.SetControlText(O::kFormatId, "a/b%filename%%number%");
    overwrite.OnCommand(O::kFormatEditCommand, 0);
    overwrite.GetControlTextLong(O::kFormatId, &cleaned);
    tip = overwrite.bubbleTip.controlView != nullptr;
    overwrite.SetControlText(O::kFormatId, "%filename%_%number%");
    overwrite.OnCommand(O::kFormatEditCommand, 0);
    example = LabelText(overwrite, O::kFormatExampleId);
    // This pattern lacks %filename%. The example line must say so while the user types, and OnOK
    // must refuse it as well.
    overwrite.SetControlText(O::kFormatId, "img%number%");
    overwrite.OnCommand(O::kFormatEditCommand, 0);
    invalidExample = LabelText(overwrite, O::kFormatExampleId);
    refusedPattern = !overwrite.OnOK();
    // A valid pattern goes back in before the page is left, because the sheet's final OK asks this
    // page too and would otherwise stay open.
    overwrite.SetControlText(O::kFormatId, "%filename%_%number%");
    sheet.SelectPage(1);
    // 59 and 60 stand on either side of the lower limit, and 301 lies above the upper one. The
    // accepted 60 stays in the box, so it is also the value that the sheet's OK must store in the
    // options.
    dpi.SetComboBoxText(P::kDpiId, "59");
    refused59 = !dpi.OnOK();
    dpi.SetComboBoxText(P::kDpiId, "301");
    refused301 = !dpi.OnOK();
    dpi.SetComboBoxText(P::kDpiId, "60");
    accepted60 = dpi.OnOK();
    sheet.SelectPage(2);
    other.SetButtonCheck(QVOtherOptionsPage::kFirstBoxId + 5, true);  // delete originals
    sheet.SendCommand(kCommandOK);
  });
  EXPECT_TRUE(sheet.DoModal(nullptr, "Quorvanta Settings", 0));
  EXPECT_EQ(cleaned, "ab%filename%%number%");
  EXPECT_TRUE(tip);
  EXPECT_EQ(example, "Example: photo_1.bmp, photo_2.bmp, photo_3.bmp, etc.");
  EXPECT_EQ(invalidExample, "Example: INVALID FORMAT - requires both %filename% and %number%");
  EXPECT_TRUE(refusedPattern);
  EXPECT_TRUE(refused59);
  EXPECT_TRUE(refused301);
  EXPECT_TRUE(accepted60);
  char text[260] = {};
  GetSettingString("Overwrite", "EnumerateTEXT", "", text);
  EXPECT_STREQ(text, "%filename%_%number%");
  EXPECT_EQ(options.overwrite, 2);
  EXPECT_EQ(options.dpi, 60);
  GetSettingString("Options", "DeleteOrig", "", text);
  EXPECT_STREQ(text, "1");
}

// OK with a pattern the Overwrite page refuses, pressed on another page: the sheet stays and turns
// to the Overwrite page, whose refusal says what is wrong in a tip at the pattern, on the sheet.
TEST_F(OptionsSheet, ARefusedPatternIsToldAtItsFieldWhereverOkWasPressed) {
  SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonRzfg");
  ConversionOptions options;
  // Choice 3 makes the page check the kNameId field, and the name "converted" entered below has no
  // %number% in it.
  options.overwrite = 3;
  LPropertySheet sheet;
  QVOverwriteOptionsPage overwrite(&options);
  QVDpiOptionsPage dpi(&options);
  sheet.AddPage(&overwrite, LDialogGenData("Overwrite", 652, 274, nullptr, false), nullptr);
  sheet.AddPage(&dpi, LDialogGenData("DPI", 652, 292, nullptr, false), nullptr);
  using O = QVOverwriteOptionsPage;
  bool stayed = false, shown = false, onSheet = false;
  std::string said;
  AKAccessibleInfo fieldRead;
  LRunLoop::Post([&] {
    overwrite.SetControlText(O::kNameId, "converted");
    sheet.SelectPage(1);
    // 72 is a valid resolution, so the page in front has nothing to object to and the refusal can
    // only come from the Overwrite page behind it.
    dpi.SetComboBoxText(QVDpiOptionsPage::kDpiId, "72");
    sheet.SendCommand(kCommandOK);
    // Pending work is run first, so the sheet's state is read after everything that OK set off,
    // not halfway through.
    LRunLoop::RunPending();
    stayed = sheet.IsValid() && !sheet.closing;
    EXPECT_EQ(sheet.GetCurrentPage(), &overwrite) << "the sheet turns to the page that refused";
    // The page's refusal stands at the pattern's field, on the sheet.
    EXPECT_FALSE(overwrite.OnOK());
    LRunLoop::RunPending();
    const LCocoaTooltipImpl* tip = overwrite.bubbleTip.tipView.Get();
    shown = tip && tip->IsShown() &&
            overwrite.bubbleTip.controlView == overwrite.FindControl(O::kNameId);
    // The tip has a panel of its own, a separate window, so its place is checked by comparing its
    // frame with that of the sheet's window.
    if (tip && tip->GetPanel())
      onSheet = tip->GetPanel()->GetFrame().Intersects(sheet.nsWindow->GetFrame());
    if (tip) said = tip->GetText();
    // The keyboard is back in the refused field, and a screen reader reads the refusal with it.
    AKAccessibleNode field;
    // The description is taken here, while the sheet is open and the focus is in place; the copy
    // in fieldRead outlives the window and is checked after DoModal.
    field.view = overwrite.FindControl(O::kNameId);
    AKDescribeAccessible(field, &fieldRead);
    // The refused pattern keeps OK from closing the sheet, so Cancel is what lets DoModal return.
    sheet.SendCommand(kCommandCancel);
  });
  sheet.DoModal(nullptr, "Quorvanta Settings", 0);
  EXPECT_TRUE(fieldRead.states & kAKAccessibleFocused) << "the refused field has no focus";
  EXPECT_NE(fieldRead.description.find("Format must contain %number%"), std::string::npos)
      << fieldRead.description;
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(onSheet) << "the tip is shown away from the sheet";
  EXPECT_NE(said.find("Format must contain %number%"), std::string::npos) << said;
}

// OK clicked again with the pattern still refused: the click hides the tip it lands beside, and
// the refusal shows it again, whole, however soon the click's own hide comes.
TEST_F(OptionsSheet, OkClickedTwiceOnARefusedPatternShowsTheTipBothTimes) {
  SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonRzfg");
  ConversionOptions options;
  options.overwrite = 3;
  LPropertySheet sheet;
  QVOverwriteOptionsPage overwrite(&options);
  sheet.AddPage(&overwrite, LDialogGenData("Overwrite", 652, 274, nullptr, false), nullptr);
  using O = QVOverwriteOptionsPage;
  std::vector<std::string> said;
  LRunLoop::Post([&] {
    overwrite.SetControlText(O::kNameId, "converted");
    for (int click = 0; click < 2; ++click) {
      // A click on the button is used here instead of SendCommand, because the click itself hides
      // a tip that is showing. Only this way do the hide and the new refusal meet as they do for a
      // user.
      boxtest::ClickControl(&sheet, kCommandOK);
      LRunLoop::RunPending();
      const LCocoaTooltipImpl* tip = overwrite.bubbleTip.tipView.Get();
      // A missing tip is recorded as text, so there are still two entries and the failing check
      // prints which click showed nothing.
      said.push_back(tip && tip->IsShown() ? tip->GetText() : "(no tip)");
    }
    sheet.SendCommand(kCommandCancel);
  });
  sheet.DoModal(nullptr, "Quorvanta Settings", 0);
  ASSERT_EQ(said.size(), 2u);
  for (const std::string& text : said)
    EXPECT_NE(text.find("Format must contain %number%"), std::string::npos) << text;
}

}  // namespace

namespace {

// Searches depth first, starting with the view itself, and returns the first tab view it meets or
// null when there is none. The view passed in must not be null. The pointer returned is borrowed
// from the view tree, so it is good only while the window stands.
AKTabView* FindTabView(AKView* v) {
  if (auto* tabs = dynamic_cast<AKTabView*>(v)) return tabs;
  for (const AKRef<AKView>& sub : v->GetSubviews()) {
    if (AKTabView* found = FindTabView(sub.Get())) return found;
  }
  return nullptr;
}

// Settings with every page: Tab reaches every control of each, the tab row first; the right
// arrow there goes on to the next page, and Escape leaves the sheet without storing.
TEST_F(OptionsSheet, TabReachesEveryControlOfEveryPageAndTheArrowsTurnThePages) {
  SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonRzfgDFWk");
  ConversionOptions options;
  std::vector<std::string> missed;
  std::vector<int> pages;
  bool tabRowFirst = true;
  LRunLoop::Post([&] {
    // ShowOptionsDialog builds its sheet itself, so the test has no object to ask and reaches the
    // window through the application's modal window.
    AKWindow* w = AKApplication::GetShared()->GetModalWindow();
    ASSERT_NE(w, nullptr);
    AKTabView* tabs = FindTabView(w->GetContentView());
    ASSERT_NE(tabs, nullptr);
    for (int page = 0; page < tabs->GetNumberOfTabViewItems(); ++page) {
      for (const std::string& m : qvtest::ControlsTabMisses(w))
        missed.push_back(tabs->GetTabViewItemAtIndex(page)->GetLabel() + ": " + m);
      const std::vector<AKView*> loop = w->GetKeyViewLoop();
      tabRowFirst &= !loop.empty() && loop.front() == tabs;
      // The arrow turns pages only from the tab row, so Tab is pressed until the focus is there.
      // One press more than the loop has members is allowed, which covers a full round and still
      // ends when the focus never arrives.
      for (size_t i = 0; i <= loop.size() && w->GetFirstResponder() != tabs; ++i) {
        wintest::Host()->PressKey(w, kAKKeyTab);
        LRunLoop::RunPending();
      }
      wintest::Host()->PressKey(w, kAKKeyRightArrow);
      LRunLoop::RunPending();
      pages.push_back(tabs->IndexOfTabViewItem(tabs->GetSelectedTabViewItem()));
    }
    wintest::Host()->PressKey(w, kAKKeyEscape);
  });
  EXPECT_FALSE(ShowOptionsDialog(nullptr, &options, true, true, true, true, true, true));
  EXPECT_EQ(missed, std::vector<std::string>{});
  EXPECT_TRUE(tabRowFirst);
  // Six pages numbered 0 to 5: each right arrow lands on the next one, and the arrow pressed on
  // the last page stays at 5 instead of going round to 0.
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4, 5, 5}));
}

class SettingsDispatch : public SettingsDialogs {};

TEST_F(SettingsDispatch, FormatsWithoutAWindowAnswerTrueAndPbmSetsItsType) {
  LImageEncodeSettings settings;
  // The type starts at 5 so that the 3 expected after the cancelled PBM window is visibly a
  // change. The two calls that follow have no steps posted for them, so a window opened by mistake
  // would hold the test up.
  settings.pnm.type = 5;
  EXPECT_TRUE(ShowFormatOptionsDialog(nullptr, kImageCodecTIFF, &settings, nullptr, true));
  EXPECT_TRUE(ShowFormatOptionsDialog(nullptr, -1, &settings, nullptr, true));
  // PBM sets its type before its window opens, and keeps it when the window is cancelled.
  LRunLoop::Post([&] {
    if (LWindow* w = boxtest::ModalBox()) w->SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(ShowFormatOptionsDialog(nullptr, kImageCodecPBM, &settings, nullptr, true));
  EXPECT_EQ(settings.pnm.type, 3);
  // JPEG opens its window without a picture: no size row; Cancel answers false.
  bool sizeRow = true;
  LRunLoop::Post([&] {
    LWindow* w = boxtest::ModalBox();
    ASSERT_NE(w, nullptr);
    sizeRow = w->FindControl(QVQualityCompressDlg::kSizeLabelId) != nullptr;
    w->SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(ShowFormatOptionsDialog(nullptr, kImageCodecJPEG, &settings, nullptr, false));
  EXPECT_FALSE(sizeRow);
}

}  // namespace

namespace {

class GifOptions : public SettingsDialogs {};

TEST_F(GifOptions, DelayIsStoredInMillisecondsAndCorrectedIntoRange) {
  QVImageMultiEncodeSettings multi;
  // The same two names are given to a fresh record at the end, which then reads what the window
  // stored.
  multi.gif.Init("GIFMultiOpt", "GIF");
  using G = QVGifOutputOptionsDlg;
  std::string first;
  bool promptOn = false, delayEnabled = true;
  double afterTooLarge = 0;
  LRunLoop::Post([&] {
    LWindow* w = boxtest::ModalBox();
    ASSERT_NE(w, nullptr);
    first = LabelText(*w, G::kAnimatedId);
    promptOn = w->IsButtonChecked(G::kPromptId);
    delayEnabled = IsViewEnabled(w->FindControl(G::kDelayId));
    w->SetButtonCheck(G::kSetDelayId, true);
    // The field counts seconds: 300 is above the range, and the delay command brings it back to
    // 240.
    w->SetUpDownValue(G::kDelayId, 300);
    w->OnCommand(G::kDelayCommand, 0);
    afterTooLarge = w->GetUpDownValueDouble(G::kDelayId);
    // Half a second must be stored as 0.5 * 1000 = 500 milliseconds. No delay command is sent this
    // time, so OK has to pick the value up from the field itself.
    w->SetUpDownValue(G::kDelayId, 0.5);
    w->SendCommand(kCommandOK);
  });
  LImageEncodeSettings settings;
  EXPECT_TRUE(ShowFormatOptionsDialog(nullptr, kImageCodecGIF, &settings, &multi, false));
  EXPECT_EQ(first, "Multi-page GIF (animated GIF)");
  EXPECT_TRUE(promptOn);
  EXPECT_FALSE(delayEnabled);
  EXPECT_DOUBLE_EQ(afterTooLarge, 240);
  EXPECT_EQ(GetSettingInt("GIFMultiOpt", "FrameDuration", -1), 500);
  // A new record that has never seen the window proves that the delay comes from the settings and
  // not from the object the window was given.
  MultiFrameOptions reread;
  reread.Init("GIFMultiOpt", "GIF");
  EXPECT_TRUE(reread.setDuration);
  EXPECT_EQ(reread.frameDuration, 500);
}

}  // namespace

namespace {

class SvgOptions : public SettingsDialogs {};

TEST_F(SvgOptions, ModesAreReadStoredAtOnceAndEstimatedOnAThread) {
  // Without the key the colour mode is chosen, or "Vector Art" with the flag "SKEf" on.
  SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonSKEr");
  EXPECT_EQ(ReadSvgMode(), QVSvgMode::Colour);
  SetSettingString("Software", "SVar", "QUORVANTAQualitypdlonSKEf");
  EXPECT_EQ(ReadSvgMode(), QVSvgMode::VectorArt);
  StoreSvgMode(QVSvgMode::Outline);
  // The flag that chose "Vector Art" a moment ago is still on, so reading Outline here shows that
  // a stored mode goes before the flag.
  EXPECT_EQ(ReadSvgMode(), QVSvgMode::Outline);
  LImageBuffer image;
  Gradient(&image);
  using S = QVSvgOutputOptionsDlg;
  QVSvgOutputOptionsDlg dialog(&image, "Vectorize");
  std::string outlineSize, artSize, okCaption;
  bool artShown = false;
  LRunLoop::Post([&] {
    okCaption = LabelText(dialog, kCommandOK);
    // The window opens on the stored Outline mode and estimates on a thread, so the test keeps the
    // loop running for up to 20 seconds instead of blocking it.
    wintest::RunUntil([&] { return !dialog.EstimateRunning(); }, 20000);
    // The thread's end and the new text are two events: the window shows the result on a later
    // turn of the loop, so reading the label straight away could still find "Calculating".
    wintest::RunUntil([&] { return dialog.SizeText().find("Calculating") == std::string::npos; }, 5000);
    outlineSize = dialog.SizeText();
    dialog.SetButtonCheck(S::kOutlineId, false);
    dialog.SetButtonCheck(S::kArtId, true);
    dialog.OnCommand(S::kArtId, 0);
    // "Vector Art" gets three times as long as the outline did, 60 seconds, before the test gives
    // up on it.
    wintest::RunUntil([&] { return !dialog.EstimateRunning(); }, 60000);
    wintest::RunUntil([&] { return dialog.SizeText().find("Calculating") == std::string::npos; },
                      5000);
    artSize = dialog.SizeText();
    artShown = !dialog.FindControl(S::kSizeLabelId)->IsHidden();
    dialog.SendCommand(kCommandCancel);
  });
  EXPECT_FALSE(dialog.Run(nullptr));
  EXPECT_EQ(okCaption, "Vectorize");
  EXPECT_EQ(outlineSize.rfind("Projected File Size: ", 0), 0u) << outlineSize;
  EXPECT_EQ(outlineSize.find("N/A"), std::string::npos) << outlineSize;
  // "Vector Art" says its size too, before anything is converted.
  EXPECT_TRUE(artShown);
  EXPECT_EQ(artSize.rfind("Projected File Size: ", 0), 0u) << artSize;
  EXPECT_EQ(artSize.find("N/A"), std::string::npos) << artSize;
  // The radio choice persisted although the window was cancelled.
  EXPECT_EQ(ReadSvgMode(), QVSvgMode::VectorArt);
}

// "Vector Art" on a photograph writes many times the picture's bytes: the size the window
// projects from smaller copies is the size the conversion then writes, within a factor of 1.5.
TEST_F(SvgOptions, VectorArtProjectionMatchesTheWrittenFile) {
  LImageBuffer photo;
  ASSERT_TRUE(photo.Create(1280, 960, PixelFormatBGRA32));
  // A fixed seed gives the same grain on every run, so the sizes compared below do not change with
  // it.
  uint32_t seed = 7;
  for (int y = 0; y < 960; ++y) {
    uint8_t* row = photo.GetWritablePixels() + uint64_t(y) * photo.GetStride();
    for (int x = 0; x < 1280; ++x) {
      // Smooth light with a photograph's grain.
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so the grain runs from -8 to 7. The high bits are taken
      // because the low bits of such a generator repeat after a short period.
      const int grain = int(seed >> 28) - 8;
      // Without the clamp a dark pixel would wrap to a bright one: x 0 with grain -8 would be
      // stored as 248. The third channel needs the upper end as well, since at the far corner it
      // reaches 248 + 40 = 288 before any grain.
      row[4 * x] = uint8_t(std::clamp(x / 6 + grain, 0, 255));
      row[4 * x + 1] = uint8_t(std::clamp(y / 5 + grain, 0, 255));
      row[4 * x + 2] = uint8_t(std::clamp((x + y) / 9 + 40 + grain, 0, 255));
      row[4 * x + 3] = 255;
    }
  }
  StoreSvgMode(QVSvgMode::VectorArt);
  // The estimate and the conversion below get the same picture, mode and flag, since their sizes
  // can be compared only then.
  QVProjectedSvgSizeThread estimate(&photo, QVSvgMode::VectorArt, false);
  estimate.Start(4);
  ASSERT_TRUE(wintest::RunUntil(
      [&] { return estimate.GetStatus() != QVProjectedSvgSizeThread::kRunning; }, 120000));
  // The size means something only after a successful run, so a failed estimate stops the test
  // before the ratio is worked out.
  ASSERT_EQ(estimate.GetStatus(), 0);
  qvtest::TempDir out;
  LDefaultProgressHandler progress;
  ASSERT_EQ(MakeSvgForMode(&progress, photo, QVSvgMode::VectorArt, false, out.file("art.svg")), 0);
  struct stat st {};
  ASSERT_EQ(stat(out.file("art.svg").c_str(), &st), 0);
  // The bounds are reciprocal, so guessing too low is judged as strictly as guessing too high: for
  // a file of 900000 bytes, projections between 600000 and 1350000 pass.
  const double ratio = double(estimate.GetSize()) / double(st.st_size);
  EXPECT_GT(ratio, 1 / 1.5) << estimate.GetSize() << " projected, " << st.st_size << " written";
  EXPECT_LT(ratio, 1.5) << estimate.GetSize() << " projected, " << st.st_size << " written";
}

}  // namespace

namespace {

class ButtonRow : public wintest::ControlsWindowTest {};

// A hidden optional row: the window loses 2.4 character heights, and the separator and the
// three buttons move up by 1.125 with their x, width and height kept, at both scales.
TEST_F(ButtonRow, LiftingShrinksTheWindowAndRaisesTheRow) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Build(scale);
    const int bottom = CreateButtonRow(&dialog, kControlIdButtonSeparator, 480, 200, "OK");
    EXPECT_EQ(bottom, 253);
    Show();
    // A fixed character height makes the result independent of the font: 2.4 * 17 = 40.8 gives the
    // 41 the window loses, and 1.125 * 17 = 19.125 gives the 19 the row moves up. It must be set
    // before LiftButtonRow.
    dialog.charHeightPixels = 17;
    const int ids[] = {kControlIdButtonSeparator, kCommandOK, kCommandCancel, kCommandHelp};
    int before[4][4], after[4][4];
    for (int i = 0; i < 4; ++i)
      dialog.GetControlRect(ids[i], &before[i][0], &before[i][1], &before[i][2], &before[i][3]);
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    dialog.GetWindowSize(&w0, &h0);
    LiftButtonRow(&dialog, kControlIdButtonSeparator);
    LRunLoop::RunPending();
    dialog.GetWindowSize(&w1, &h1);
    EXPECT_EQ(w1, w0);
    EXPECT_EQ(h0 - h1, 41);
    for (int i = 0; i < 4; ++i) {
      dialog.GetControlRect(ids[i], &after[i][0], &after[i][1], &after[i][2], &after[i][3]);
      EXPECT_EQ(after[i][0], before[i][0]) << ids[i];
      EXPECT_EQ(before[i][1] - after[i][1], 19) << ids[i];
      EXPECT_EQ(after[i][2], before[i][2]) << ids[i];
      EXPECT_EQ(after[i][3], before[i][3]) << ids[i];
    }
    // The window is taken down at the end of each round, so the next scale is built from nothing
    // and not on a window already lifted.
    dialog.Destroy();
  }
}

}  // namespace

namespace {

struct PrintScreen {
  int width, height;  // points
  double scale;
};

class PrintWindowOnScreens : public wintest::SettingsWindowTest,
                             public testing::WithParamInterface<PrintScreen> {};

// On the common laptop screens at scale 1 and 2 the print window fits the screen and its right
// column stands as rows in the order it reads: a row shows whole or not at all, inside its group
// and above the separator, never over another; scrolled through, every row comes into view, and
// Tab reaches the column's controls in the same order.
TEST_P(PrintWindowOnScreens, ColumnRowsStandWholeAndInOrder) {
  const PrintScreen screen = GetParam();
  // The screen is set before the window is created, because the window chooses its size and
  // whether to scroll from the screen it finds.
  UseScreen(screen.scale, screen.width, screen.height);
  LImageBuffer photo;
  Gradient(&photo);
  using D = QVPrintDlg;
  // One group frame with its rows from top to bottom. In each row the field comes last, because
  // the order check below takes row.back() as the place of the row.
  struct Group {
    int id;
    std::vector<std::vector<int>> rows;
  };
  const std::vector<Group> groups = {
      {D::kPaperGroupId,
       {{D::kCategoryLabelId, D::kCategoryId},
        {D::kSizeLabelId, D::kSizeId},
        {D::kUnitsLabelId, D::kUnitsId},
        {D::kOrientationLabelId, D::kPortraitId, D::kLandscapeId},
        {D::kMarginLabelId, D::kMarginId}}},
      {D::kLayoutGroupId, {{D::kLayoutListId}}},
      {D::kPositionGroupId, {{D::kCenterId}, {D::kTopLabelId, D::kTopId}, {D::kLeftLabelId, D::kLeftId}}},
      {D::kSizeGroupId, {{D::kFitId}, {D::kWidthLabelId, D::kWidthId}, {D::kHeightLabelId, D::kHeightId}}},
  };
  QVPrintDlg dialog(&photo, 1, false, 300);
  struct Box {
    int x, y, w, h;
  };
  // Rows are remembered by their address inside groups. That works because groups never changes
  // and every loop walks it by reference; a loop that copied its rows would never find them here.
  std::set<const std::vector<int>*> seen;
  std::vector<int> tabOrder, shownAtTop;
  int clientW = 0, clientH = 0;
  bool scrolls = false;
  LRunLoop::Post([&] {
    // The window may still be filling itself when this step runs, so it waits for the height
    // field, the last control of the column, before measuring anything.
    ASSERT_TRUE(wintest::RunUntil([&] { return dialog.FindControl(D::kHeightId) != nullptr; }, 20000));
    auto rect = [&](int id) {
      Box b{};
      dialog.GetControlRect(id, &b.x, &b.y, &b.w, &b.h);
      return b;
    };
    auto hidden = [&](int id) { return dialog.FindControl(id)->IsHidden(); };
    dialog.GetClientSize(&clientW, &clientH);
    scrolls = !hidden(D::kColumnScrollId);
    // The separator and the preview serve as the fixed bottom and top bounds for every scroll
    // position, so they are measured once, outside the loop.
    const Box separator = rect(D::kSeparatorId), preview = rect(D::kPreviewId);
    // Tab as the window opens, the column at its top.
    for (AKView* v : dialog.nsWindow.Get()->GetKeyViewLoop()) tabOrder.push_back(int(v->GetTag()));
    for (int id : {D::kCategoryId, D::kSizeId, D::kUnitsId, D::kPortraitId, D::kCenterId, D::kFitId}) {
      if (!hidden(id)) shownAtTop.push_back(id);
    }
    // Steps of a sixteenth of the client height up to twice that height: at 768 that is 48 at a
    // time up to 1536. The minimum step of 1 keeps the loop from standing still when the height is
    // below 16.
    for (int pos = 0; pos <= clientH * 2; pos += std::max(1, clientH / 16)) {
      SCOPED_TRACE("scrolled to " + std::to_string(pos));
      if (scrolls) {
        dialog.SetScrollBarPos(D::kColumnScrollId, pos);
        dialog.OnCommand(D::kColumnScrollCommand, 0);
      }
      int lastTop = -1;
      std::vector<Box> shown;
      for (const Group& g : groups) {
        const Box frame = rect(g.id);
        for (const std::vector<int>& row : g.rows) {
          int whole = 0;
          for (int id : row) whole += !hidden(id);
          // Counting the visible controls of the row leaves two good answers, none or all; a label
          // without its field, for example, would count 1 of 2.
          ASSERT_TRUE(whole == 0 || whole == int(row.size())) << "row of " << row.back() << " stands cut";
          if (whole == 0) continue;
          seen.insert(&row);
          // The row's field (its last control) starts the row; the rows read downwards.
          const Box field = rect(row.back());
          // lastTop is carried from one group to the next and reset only for a new scroll
          // position, so the groups are held to the reading order as well as the rows in them.
          EXPECT_GT(field.y, lastTop) << row.back() << " stands above the row before it";
          lastTop = field.y;
          for (int id : row) {
            const Box b = rect(id);
            EXPECT_GE(b.y, preview.y) << id;
            EXPECT_LE(b.y + b.h, separator.y) << id << " runs over the separator";
            EXPECT_LE(b.x + b.w, clientW) << id;
            // A group's frame shows while its title is in view.
            if (!hidden(g.id)) {
              EXPECT_TRUE(b.x >= frame.x && b.x + b.w <= frame.x + frame.w && b.y >= frame.y &&
                          b.y + b.h <= frame.y + frame.h)
                  << id << " leaves its group " << g.id;
            }
            for (const Box& o : shown) {
              // Two boxes are apart when one ends before the other begins, either across or down;
              // touching edges are allowed. Each control is added to the list only after its own
              // check, so it is never compared with itself.
              EXPECT_TRUE(b.x + b.w <= o.x || o.x + o.w <= b.x || b.y + b.h <= o.y || o.y + o.h <= b.y)
                  << id << " overlaps another control";
            }
            shown.push_back(b);
          }
        }
      }
      // Without a scroll bar the column cannot move, so one pass has seen everything.
      if (!scrolls) break;
    }
    dialog.SendCommand(kCommandCancel);
  });
  dialog.Run(nullptr);
  // The screen is given in points and the window is measured in pixels, hence the scale: 683 x 384
  // points at scale 2 leave 1366 x 768 pixels.
  EXPECT_LE(clientW, screen.width * screen.scale);
  EXPECT_LE(clientH, screen.height * screen.scale);
  for (const Group& g : groups) {
    for (const std::vector<int>& row : g.rows) EXPECT_EQ(seen.count(&row), 1u) << row.back() << " never came into view";
  }
  // Tab takes the column's pop-ups, radio buttons and check boxes in view (a stepper's own field
  // stands in for it) in the order they read.
  const std::vector<int> column = {D::kCategoryId, D::kSizeId,  D::kUnitsId, D::kPortraitId,
                                   D::kMarginId,   D::kCenterId, D::kTopId,  D::kLeftId,
                                   D::kFitId,      D::kWidthId,  D::kHeightId};
  std::vector<int> reached, inOrder;
  for (int tag : tabOrder) {
    if (std::find(column.begin(), column.end(), tag) != column.end()) reached.push_back(tag);
  }
  // The wanted order, cut down to the controls that Tab did reach. One scrolled out of view is
  // missing from both lists and does no harm, while a swapped or repeated one makes them differ.
  for (int id : column) {
    if (std::find(reached.begin(), reached.end(), id) != reached.end()) inOrder.push_back(id);
  }
  EXPECT_EQ(reached, inOrder);
  // With nothing in view at the top the loop below would pass without checking anything.
  EXPECT_FALSE(shownAtTop.empty());
  for (int id : shownAtTop)
    EXPECT_NE(std::find(reached.begin(), reached.end(), id), reached.end()) << id << " out of Tab's reach";
}

class PrintWindowSettings : public wintest::SettingsWindowTest {};

// Opening the print window reads each of its stored choices once: the paper's category and size
// are not asked of the settings again as the controls are filled.
TEST_F(PrintWindowSettings, OpeningReadsEachStoredChoiceOnce) {
  LImageBuffer photo;
  Gradient(&photo);
  const char* const keys[] = {"Category", "Size", "Margin", "Portrait", "Units", "FitToPaper"};
  std::map<std::string, uint64_t> before;
  // The counts are taken before the window object exists, so reads made in its constructor are
  // included. Only the difference counts, because the setup may already have read the same keys.
  for (const char* key : keys) before[key] = GetSettingReadCount("Printing", key);
  QVPrintDlg dialog(&photo, 1, false, 300);
  LRunLoop::Post([&] {
    ASSERT_TRUE(wintest::RunUntil(
        [&] { return dialog.FindControl(QVPrintDlg::kHeightId) != nullptr; }, 20000));
    dialog.SendCommand(kCommandCancel);
  });
  dialog.Run(nullptr);
  // Exactly one read is wanted: more means a choice was asked for again, and none means the stored
  // choice was ignored.
  for (const char* key : keys)
    EXPECT_EQ(GetSettingReadCount("Printing", key) - before[key], 1u) << key;
}

INSTANTIATE_TEST_SUITE_P(Screens, PrintWindowOnScreens,
                         // The last, a 1366 x 768 screen of scale 2, is 683 x 384 points: the
                         // window once kept 25 rows there, taller than the screen.
                         testing::Values(PrintScreen{1280, 900, 1.0}, PrintScreen{1366, 768, 1.0},
                                         PrintScreen{1280, 900, 2.0}, PrintScreen{1366, 768, 2.0},
                                         PrintScreen{683, 384, 2.0}),
                         [](const testing::TestParamInfo<PrintScreen>& info) {
                           // Test names may hold only letters and digits here, giving for example
                           // 683x384AtScale2. The scale is cut to a whole number, so two screens
                           // that differ only in its fraction would get the same name, and names
                           // must be unique.
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  "AtScale" + std::to_string(int(info.param.scale));
                         });

}  // namespace
