// The combine dialog on the headless host: the list filled by its task, rows reordered with the
// arrow buttons, the selected file previewed, the output chosen, and the combined 3-page PDF
// checked by pdfinfo.
#include <gtest/gtest.h>


#include "app/dialogs/QVCombineImagesDlg.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "conversion/combine/CombineJob.h"
#include "gui/cocoa/LCocoaControls.h"
#include "options/ConversionOptions.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "platform/appkit/AKOutlineView.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "tests/support/TestRegex.h"

namespace {

// Runs the combine dialog and hands what it chose to the combine job, whose output is read back
// with external tools. Where a test works the dialog, it posts a callback before calling Run; the
// callback waits until the dialog is initialised, uses its controls and ends with OK or Cancel.
// What it saw goes into locals that are checked once Run has returned. The fixture registers the
// PDF page support once for the whole suite.
class CombineDialog : public wintest::SettingsWindowTest {
 protected:
  static void SetUpTestSuite() { RegisterPdfImagePages(); }
};

// The buffer starts zeroed, so a cell for which no text is written reads as an empty string.
std::string Cell(LWindow* box, int row, int column) {
  char text[260] = {};
  box->GetListViewItemText(QVCombineImagesDlg::kListId, row, column, text);
  return text;
}

// The combine job on what the dialog chose: RunCombineJob's result.
int CombineAsChosen(const QVCombineImagesDlg& dialog, const ConversionOptions& options) {
  // The job keeps a pointer to the options, so they have to outlive the run; the caller's
  // reference does.
  QVCombineJob job;
  job.options = &options;
  job.outputPath = dialog.outputPath;
  job.files = dialog.result;
  LDefaultProgressHandler silent;
  return RunCombineJob(job, silent);
}

// The three pictures differ in size, so the size of a PDF page shows which file it came from.
TEST_F(CombineDialog, ThreeImagesReorderedBecomeAThreePagePdf) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  const std::vector<std::string> files = {dir.file("a.png"), dir.file("b.png"), dir.file("c.png")};
  ASSERT_TRUE(qvtest::SavePicture(files[0], 300, 200, 1));
  ASSERT_TRUE(qvtest::SavePicture(files[1], 200, 300, 2));
  ASSERT_TRUE(qvtest::SavePicture(files[2], 64, 64, 3));
  ConversionOptions options;
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecPDF);
  options.encodeSettings.pdf.paperSize = 80;  // each page as large as its picture
  QVCombineImagesDlg dialog(files, &options);
  const std::string out = dir.file("all.pdf");
  // Answers the question for an output path in code. It has to be set before OK is clicked.
  dialog.chooseOutput = [&](std::string& path, std::string&) {
    path = out;
    return true;
  };
  std::vector<std::string> names;
  // Both start at the opposite of what is expected, so a callback that stops early fails the
  // checks after Run instead of passing them.
  bool upEnabledOnFirst = true, previewed = false;
  // Posted before Run so that it executes inside the dialog's own loop. The locals it captures by
  // reference outlive it, as Run returns within this same scope.
  LRunLoop::Post([&] {
    ASSERT_TRUE(wintest::RunUntil([&] { return dialog.initialised; }, 20000));
    LWindow* box = &dialog;
    ASSERT_EQ(box->GetListViewRowCount(QVCombineImagesDlg::kListId), 3);
    EXPECT_EQ(Cell(box, 0, 1), "PNG");
    EXPECT_EQ(Cell(box, 0, 3), "1");
    box->SelectListViewRow(QVCombineImagesDlg::kListId, 0);
    // The selection command is delivered by hand after the row is selected from code; the Up
    // button is read only after the dialog has handled it.
    dialog.OnCommand(QVCombineImagesDlg::kSelectionCommand, 0);
    upEnabledOnFirst = IsViewEnabled(box->FindControl(QVCombineImagesDlg::kUpId));
    // Keeps the loop turning until the pane reports the picture as shown, for at most 20 seconds.
    previewed = wintest::RunUntil([&] { return dialog.preview.status == PreviewPane::kShown; }, 20000);
    // The last file moves to the top.
    box->SelectListViewRow(QVCombineImagesDlg::kListId, 2);
    dialog.OnCommand(QVCombineImagesDlg::kSelectionCommand, 0);
    // Two clicks take the list from a, b, c to a, c, b and then to c, a, b. The row is not
    // selected again in between, so the test also relies on the selection following the moved
    // file.
    boxtest::ClickControl(box, QVCombineImagesDlg::kUpId);
    LRunLoop::RunPending();
    boxtest::ClickControl(box, QVCombineImagesDlg::kUpId);
    LRunLoop::RunPending();
    // The names are read before OK, while the list still exists in the open dialog.
    for (int r = 0; r < 3; ++r) names.push_back(Cell(box, r, 0));
    boxtest::ClickControl(box, kCommandOK);
  });
  ASSERT_TRUE(dialog.Run(nullptr));
  EXPECT_FALSE(upEnabledOnFirst);
  EXPECT_TRUE(previewed);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
  // The result carries full paths in the order of the rows, though the cells show bare names.
  ASSERT_EQ(dialog.result, (std::vector<std::string>{files[2], files[0], files[1]}));
  EXPECT_EQ(dialog.outputPath, out);

  ASSERT_EQ(CombineAsChosen(dialog, options), 0);
  // With a page range, pdfinfo prints the size of each page in it, which the check of page 1
  // needs.
  const qvtest::ToolResult info = qvtest::RunTool({pdfinfo, "-f", "1", "-l", "3", out});
  ASSERT_EQ(info.exitCode, 0) << info.errorOutput;
  EXPECT_FALSE(qvtest::RegexSearch(info.output, "Pages: +3\n").empty()) << info.output;
  // Page 1 must be c.png, the file moved to the top: its 64 by 64 pixels come out as 64 by 64
  // points.
  EXPECT_NE(info.output.find("Page    1 size:  64 x 64 pts"), std::string::npos) << info.output;
}

// With JPG chosen (the default) the save dialog offered only "Untitled.jpg" and the combine
// failed: it offers every document it writes, PDF first, and says so in a line of its own; a
// name whose extension is none of them gets the chosen type's.
TEST_F(CombineDialog, AJpegBatchCombinesIntoTheDocumentTypeChosen) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  const std::vector<std::string> files = {dir.file("a.png"), dir.file("b.png")};
  ASSERT_TRUE(qvtest::SavePicture(files[0], 40, 30, 1));
  ASSERT_TRUE(qvtest::SavePicture(files[1], 30, 40, 2));
  ConversionOptions options;
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecJPG);
  // In the second case "all.jpg" ends in no document type, so the chosen TIFF filter's extension
  // is added and the file is all.jpg.tif. In the first the extension already fits and the name
  // stays.
  struct Case {
    const char* answer;
    const char* filter;  // the type chosen in the dialog
    const char* written;
  } cases[] = {{"all.pdf", "PDF", "all.pdf"}, {"all.jpg", "TIFF", "all.jpg.tif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    AKFilePanelRequest asked;
    // The responder sits on the shared host and captures locals of this loop pass, so it has to be
    // cleared before they go out of scope.
    wintest::Host()->filePanelResponder = [&](const AKFilePanelRequest& request) {
      asked = request;
      AKFilePanelResult r;
      r.accepted = true;
      r.paths.push_back(dir.file(c.answer));
      for (size_t i = 0; i < request.filters.size(); ++i) {
        // Matches the filter by its first word with the space after it: "TIFF " finds "TIFF
        // document (*.tif)".
        if (request.filters[i].name.rfind(std::string(c.filter) + " ", 0) == 0)
          r.selectedFilter = int(i);
      }
      return r;
    };
    QVCombineImagesDlg dialog(files, &options);
    std::string line;
    LRunLoop::Post([&] {
      ASSERT_TRUE(wintest::RunUntil([&] { return dialog.initialised; }, 20000));
      char text[260] = {};
      // Reads the line that lists the formats before OK closes the dialog.
      line = dialog.GetControlTextBounded(QVCombineImagesDlg::kFormatsId, text, sizeof text);
      boxtest::ClickControl(&dialog, kCommandOK);
    });
    // The outcome is kept in a variable so that the responder is cleared before the assertion can
    // leave the test.
    const bool chosen = dialog.Run(nullptr);
    wintest::Host()->filePanelResponder = nullptr;
    ASSERT_TRUE(chosen);
    EXPECT_NE(line.find("PDF, TIFF, DOCX"), std::string::npos) << line;
    // The suggested name takes the extension of the first filter, although the options still say
    // JPG.
    EXPECT_EQ(asked.nameFieldValue, "Untitled.pdf");
    std::vector<std::string> names;
    for (const AKFileFilter& f : asked.filters) names.push_back(f.name);
    // Asserted first, because the next checks index the first three names.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "PDF document (*.pdf)");
    EXPECT_EQ(names[1], "TIFF document (*.tif)");
    EXPECT_EQ(names[2], "DOCX document (*.docx)");
    EXPECT_EQ(dialog.outputPath, dir.file(c.written));

    ASSERT_EQ(CombineAsChosen(dialog, options), 0);
    if (std::string(c.filter) == "PDF") {
      const qvtest::ToolResult info = qvtest::RunTool({pdfinfo, dialog.outputPath});
      EXPECT_FALSE(qvtest::RegexSearch(info.output, "Pages: +2\n").empty()) << info.output;
    } else {
      const qvtest::ToolResult info = qvtest::RunTool({tiffinfo, dialog.outputPath});
      ASSERT_EQ(info.exitCode, 0) << info.errorOutput;
      size_t pages = 0;
      // tiffinfo prints one such heading for each directory, that is for each page. Searching on
      // from one past the last hit counts them all.
      for (size_t at = info.output.find("TIFF Directory"); at != std::string::npos;
           at = info.output.find("TIFF Directory", at + 1))
        ++pages;
      EXPECT_EQ(pages, 2u) << info.output;
    }
  }
}

// No callback is posted and nothing is clicked, so Run returns only because the dialog closes
// itself when the file cannot be read.
TEST_F(CombineDialog, AnUnreadableFileClosesTheDialogAsCancelled) {
  ConversionOptions options;
  QVCombineImagesDlg dialog({dir.file("missing.png")}, &options);
  EXPECT_FALSE(dialog.Run(nullptr));
  EXPECT_TRUE(dialog.result.empty());
}

// The list's columns are given in points: on a screen of scale 2 they stood twice as wide as
// their characters, and Folder went out of the list's sight.
TEST_F(CombineDialog, ListColumnsHoldTheirCharactersAtEveryScale) {
  ASSERT_TRUE(qvtest::SavePicture(dir.file("a.png"), 64, 48, 1));
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    // The scale is set before the dialog is made, so that its window is laid out for that screen
    // from the start.
    AKHeadlessHost::GetDefault()->SetSingleScreen(1440, 900, scale);
    ConversionOptions options;
    QVCombineImagesDlg dialog({dir.file("a.png")}, &options);
    double imageWidth = 0, charWidth = 0, windowScale = 0;
    LRunLoop::Post([&] {
      ASSERT_TRUE(wintest::RunUntil([&] { return dialog.initialised; }, 20000));
      LCocoaListViewImpl* list = dialog.GetListView(QVCombineImagesDlg::kListId);
      ASSERT_NE(list, nullptr);
      // Columns are looked up by their index written as text; "0" is the one that holds the file
      // names.
      AKTableColumn* image = list->TableColumnWithIdentifier("0");
      ASSERT_NE(image, nullptr);
      // Width, character width and scale are all taken while the window is open, and compared
      // after it has closed.
      imageWidth = image->GetWidth();
      charWidth = dialog.charWidthPoints;
      windowScale = dialog.GetBackingScaleFactor();
      boxtest::ClickControl(&dialog, kCommandCancel);
    });
    EXPECT_FALSE(dialog.Run(nullptr));
    EXPECT_EQ(windowScale, scale);
    // Both values are in points, so the scale does not enter: with characters 7 points wide the
    // column would be 112 points at scale 1 and at scale 2, give or take one.
    EXPECT_NEAR(imageWidth, 16 * charWidth, 1.0);
  }
  // The headless host is shared by the process, so the screen goes back to scale 1 for the tests
  // that follow.
  AKHeadlessHost::GetDefault()->SetSingleScreen(1440, 900, 1.0);
}

}  // namespace
