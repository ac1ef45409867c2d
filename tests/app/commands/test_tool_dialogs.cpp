// The small dialogs of the file-list tools on the headless host, driven as a user would: Custom
// Resolution's aspect lock and limits, the PDF compression settings and their persistence, and
// the mirror dialog's target preview.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/dialogs/QVCustomResolutionDialog.h"
#include "app/dialogs/QVMirrorBaseFolderDlg.h"
#include "app/dialogs/QVPdfCompressionSettingsDlg.h"
#include "base/settings/LSettings.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKTextView.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

using wintest::Host;

// Fixture for driving modal dialogs from inside their own loop. Run blocks until the box closes,
// so a test posts its user actions first, lets them record what they see in locals, and checks
// those locals once Run has returned.
class ToolDialogs : public wintest::SettingsWindowTest {
 protected:
  // Types into a field of the modal box as a user would: focus, select all, type.
  static void TypeInto(LWindow* box, int id, const char* text) {
    boxtest::ClickControl(box, id);
    LRunLoop::RunPending();
    // The text part of a number input carries the input's id plus one, so the width field is
    // clicked under its own id but edited under the next.
    AKTextView* editor = box->GetEditingTextView(id + 1);
    ASSERT_NE(editor, nullptr);
    // Without the selection the typed digits would join the number already there instead of
    // replacing it.
    editor->SelectAll();
    Host()->TypeText(box->GetNSWindow(), text);
    LRunLoop::RunPending();
  }
};

TEST_F(ToolDialogs, CustomResolutionKeepsTheAspectOnceAndRefusesLargeSizes) {
  QVCustomResolutionDialog dialog(1600, 900, true);
  int heightAfterWidth = 0, widthAfterHeight = 0;
  bool tipStayedOpen = false;
  LRunLoop::Post([&] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_EQ(box, &dialog);
    EXPECT_TRUE(box->IsButtonChecked(QVCustomResolutionDialog::kKeepAspectId));
    TypeInto(box, QVCustomResolutionDialog::kWidthId, "800");
    heightAfterWidth = box->GetUpDownValueClamped(QVCustomResolutionDialog::kHeightId);
    TypeInto(box, QVCustomResolutionDialog::kHeightId, "1080");
    widthAfterHeight = box->GetUpDownValueClamped(QVCustomResolutionDialog::kWidthId);
    // 1920 x 1080 would be accepted; 1920 x 1081 is refused with the height's message.
    boxtest::ClickControl(box, kCommandOK);
    LRunLoop::RunPending();
    // An accepted OK ends the box, so its validity is tested before it is compared with the box
    // now in front.
    tipStayedOpen = box->IsValid() && boxtest::ModalBox() == box;
    // A second OK is sent only if the first left the box open; the check of tipStayedOpen after
    // Run then fails the test.
    if (tipStayedOpen) boxtest::ClickControl(box, kCommandOK);
  });
  // 1080 high keeps 16:9: 1920 wide, which is accepted.
  EXPECT_TRUE(dialog.Run(nullptr));
  // Both directions of the lock use 1600:900. Width 800 gives 800 x 900 / 1600 = 450, and height
  // 1080 gives 1080 x 1600 / 900 = 1920.
  EXPECT_EQ(heightAfterWidth, 450);
  EXPECT_EQ(widthAfterHeight, 1920);
  EXPECT_EQ(dialog.width, 1920);
  EXPECT_EQ(dialog.height, 1080);
  EXPECT_FALSE(tipStayedOpen);

  // Without the aspect offered the check box is hidden and the fields are independent; 1921
  // wide keeps the dialog open.
  QVCustomResolutionDialog free(640, 480, false);
  bool hidden = false, stayed = false;
  int heightKept = 0;
  LRunLoop::Post([&] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_NE(box, nullptr);
    // The check box is still found by its id, so it is hidden rather than left out of the dialog.
    hidden = box->FindControl(QVCustomResolutionDialog::kKeepAspectId)->IsHidden();
    TypeInto(box, QVCustomResolutionDialog::kWidthId, "1921");
    heightKept = box->GetUpDownValueClamped(QVCustomResolutionDialog::kHeightId);
    boxtest::ClickControl(box, kCommandOK);
    LRunLoop::RunPending();
    stayed = boxtest::ModalBox() == box;
    boxtest::ClickControl(box, kCommandCancel);
  });
  EXPECT_FALSE(free.Run(nullptr));
  EXPECT_TRUE(hidden);
  // With the sides tied at 640:480, a width of 1921 would have moved the height to about 1440.
  EXPECT_EQ(heightKept, 480);
  EXPECT_TRUE(stayed);
}

TEST_F(ToolDialogs, PdfCompressionSettingsFirstUseToggleAndPersist) {
  const std::string out = dir.file("out");
  mkdir(out.c_str(), 0755);
  // Both dialogs get the address of this list, so it is declared before them and outlives them.
  const std::vector<std::string> files = {dir.file("a.pdf")};
  QVPdfCompressionSettingsDlg dialog(&files, out);
  // Each flag starts at the opposite of its expected value, so actions that never ran cannot pass.
  bool qualityEnabledBefore = false, qualityEnabledLossless = true, browseEnabled = false,
       tipAtTheBox = false;
  std::string folderShown;
  LRunLoop::Post([&] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_EQ(box, &dialog);
    qualityEnabledBefore = IsViewEnabled(box->FindControl(QVPdfCompressionSettingsDlg::kQuality));
    boxtest::ClickControl(box, QVPdfCompressionSettingsDlg::kLossless);
    LRunLoop::RunPending();
    qualityEnabledLossless = IsViewEnabled(box->FindControl(QVPdfCompressionSettingsDlg::kQuality));
    // Browse and the folder text are read before "Same as source" is clicked, while the initial
    // save location still holds.
    browseEnabled = IsViewEnabled(box->FindControl(QVPdfCompressionSettingsDlg::kBrowse));
    char text[260] = {};
    box->GetControlText(QVPdfCompressionSettingsDlg::kFolderPath, text);
    folderShown = text;
    boxtest::ClickControl(box, QVPdfCompressionSettingsDlg::kSameAsSource);
    LRunLoop::RunPending();
    boxtest::ClickControl(box, QVPdfCompressionSettingsDlg::kAppendNumber);
    LRunLoop::RunPending();
    // The null test comes first because a missing tip and a missing control would otherwise
    // compare equal.
    tipAtTheBox =
        box->bubbleTip.controlView != nullptr &&
        box->bubbleTip.controlView == box->FindControl(QVPdfCompressionSettingsDlg::kAppendNumber);
    boxtest::ClickControl(box, kCommandOK);
  });
  ASSERT_TRUE(dialog.Run(nullptr));
  EXPECT_TRUE(qualityEnabledBefore);
  EXPECT_FALSE(qualityEnabledLossless);
  EXPECT_TRUE(browseEnabled);
  EXPECT_EQ(folderShown, out);
  EXPECT_EQ(dialog.choices.type, 2);
  EXPECT_EQ(dialog.choices.saveLocation, 1);
  EXPECT_FALSE(dialog.choices.appendNumber);
  EXPECT_TRUE(dialog.choices.warned);
  EXPECT_TRUE(dialog.warningShown);  // "Same as source file": the originals would be replaced
  EXPECT_TRUE(tipAtTheBox) << "the warning points elsewhere than at the check box";
  char stored[260];
  // The defaults given here, an empty string and 0 for the type below, differ from the expected
  // values, so a key that was never stored fails the check.
  GetSettingString("Compression", "AppendName", "", stored);
  EXPECT_STREQ(stored, "0");
  EXPECT_EQ(GetSettingInt("Compression", "Type", 0), 2);

  // A folder that does not exist keeps the dialog open; Cancel saves nothing.
  SetSettingString("Compression", "SaveLocation", "2");
  SetSettingString("Compression", "FolderPath", dir.file("missing").c_str());
  QVPdfCompressionSettingsDlg second(&files, out);
  LRunLoop::Post([&] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_EQ(box, &second);
    // The message box that follows is answered once it is up, then the dialog is still there.
    LRunLoop::PerformAfter(300, new LMainThreadFunction([box] {
      LWindow* message = boxtest::ModalBox();
      // A failed EXPECT lets the steps go on to the later Cancel; an ASSERT would return here and
      // leave Run waiting.
      EXPECT_NE(message, box);
      if (message && message != box) boxtest::ClickButtonLater("OK");
      LRunLoop::PerformAfter(300, new LMainThreadFunction([box] {
        EXPECT_EQ(boxtest::ModalBox(), box);
        boxtest::ClickControl(box, kCommandCancel);
      }));
    }));
    boxtest::ClickControl(box, kCommandOK);
  });
  EXPECT_FALSE(second.Run(nullptr));
}

TEST_F(ToolDialogs, MirrorDialogPreviewsTheTargetAndCancelEmptiesTheFolder) {
  QVMirrorBaseFolderDlg dialog;
  dialog.outputFolder = "/Users/ann/Out";
  // Stands in for the folder picker, so Browse gets its answer at once and no further window has
  // to be driven.
  dialog.chooseFolder = [](std::string& folder) {
    folder = "/Users/ann/Pictures/Trip";
    return true;
  };
  std::string preview;
  LRunLoop::Post([&] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_EQ(box, &dialog);
    boxtest::ClickControl(box, QVMirrorBaseFolderDlg::kBrowseId);
    LRunLoop::RunPending();
    char text[260] = {};
    box->GetControlText(QVMirrorBaseFolderDlg::kPreviewId, text);
    preview = text;
    boxtest::ClickControl(box, kCommandOK);
  });
  std::string out;
  EXPECT_TRUE(RunMirrorBaseFolderDialog(dialog, nullptr, out));
  // The preview joins the output folder and the last part of the chosen one, "Trip", while out
  // receives the chosen folder itself.
  EXPECT_EQ(preview, "/Users/ann/Out/Trip");
  EXPECT_EQ(out, "/Users/ann/Pictures/Trip");

  QVMirrorBaseFolderDlg cancelled;
  cancelled.outputFolder = "/Out";
  LRunLoop::Post([&] { boxtest::ClickControl(boxtest::ModalBox(), kCommandCancel); });
  // A value set beforehand shows that cancelling clears the string rather than leaving it
  // untouched.
  out = "x";
  EXPECT_FALSE(RunMirrorBaseFolderDialog(cancelled, nullptr, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
