// Printing through the host's print job: the paper of the setup, what the panel chose read back,
// the page range kept inside the caller's, and PDF output checked with pdfinfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/desktop/LGuiBrush.h"
#include "gui/windows/LPrinting.h"
#include "platform/appkit/AKHeadlessHost.h"
#include "tests/support/TestSupport.h"

namespace {

// The number after "Pages:" in pdfinfo's report; -1 without one.
int PageCount(const std::string& report) {
  size_t at = report.find("Pages:");
  // "Pages:" is six characters long, so atoi starts right after the colon, skips the blanks and
  // stops at the first non-digit: "Pages:   3" gives 3.
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 6);
}

// Paints as many pages as the pages field says, one black bar on each, then keeps the target's
// page width for the test to check. PreparePrint answers with accept.
class ThreePages : public LPrintJobCallbacks {
 public:
  void PrintPages(LPrintPaintTarget* target) override {
    for (int i = 0; i < pages; ++i) {
      // A failure here leaves PrintPages only, not the test, and width then stays 0.
      ASSERT_TRUE(target->BeginPage());
      LGuiSolidBrush brush(MakeGuiColorAlpha(0, 0, 0));
      target->GetContext()->FillRect(&brush, 10, 10, 100, 20);
      target->EndPage();
    }
    width = target->pageWidth;
  }
  bool PreparePrint(void*, LPrintSetup* setup) override {
    seen = *setup;
    return accept;
  }
  int pages = 3;
  int width = 0;
  bool accept = true;
  LPrintSetup seen;
};

struct PrintingHost : ::testing::Test {
  // The default host is shared between tests, while a responder may hold references to one test's
  // locals, so it must not stay installed.
  void TearDown() override { AKHeadlessHost::GetDefault()->printPanelResponder = nullptr; }
};

TEST(PrintingPapers, NamesAndSizes) {
  EXPECT_EQ(PaperIdFromName("US Legal"), 29);
  EXPECT_EQ(PaperIdFromName("Letter"), 28);
  EXPECT_EQ(PaperIdFromName("Executive"), 44);
  EXPECT_EQ(PaperIdFromName("A4"), 5);
  // 44 is also the id of "Executive", so the id alone does not tell an unmatched name from that
  // paper.
  EXPECT_EQ(PaperIdFromName("a4"), 44);  // names compare with case
  EXPECT_EQ(PaperIdFromName("B5"), 17);
  float w = 0, h = 0;
  ASSERT_TRUE(GetPaperSizeMm(5, &w, &h));
  EXPECT_EQ(w, 210);
  EXPECT_EQ(h, 297);
  ASSERT_TRUE(GetPaperSizeMm(17, &w, &h));
  EXPECT_EQ(w, 176);
  EXPECT_EQ(h, 250);
  EXPECT_FALSE(GetPaperSizeMm(0, &w, &h));
}

TEST_F(PrintingHost, ALetterSetupPrintsOnLetterPaper) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  qvtest::TempDir dir;
  const std::string pdf = dir.file("out.pdf");
  LPrintSetup setup;
  setup.paperId = 28;
  setup.firstPage = 1;
  setup.lastPage = 3;
  ThreePages job;
  ASSERT_TRUE(PrintWithPanel(nullptr, &setup, &job, nullptr, pdf));
  // Points, 72 to the inch: 8.5 x 72 = 612 and 11 x 72 = 792. The 215.9 mm below are 8.5 x 25.4.
  EXPECT_EQ(job.width, 612);
  qvtest::ToolResult info = qvtest::RunTool({pdfinfo, pdf});
  ASSERT_EQ(info.exitCode, 0);
  const std::string& out = info.output;
  EXPECT_NE(out.find("612 x 792 pts"), std::string::npos) << out;
  EXPECT_EQ(PageCount(out), 3) << out;
  EXPECT_EQ(setup.paperId, 44);  // an export names no paper of the panel
  EXPECT_TRUE(setup.paperKnown);
  EXPECT_NEAR(setup.paperWidthMm, 215.9, 0.1);
}

TEST_F(PrintingHost, ThePanelsChoiceIsReadBackInsideTheOfferedPages) {
  AKHeadlessHost* host = AKHeadlessHost::GetDefault();
  // The caller offers pages 2 to 5. A choice of 1 to 9 is cut to 2 to 5, 4 to 4 fits, and 7 to 9
  // lies wholly beyond, so both ends become 5.
  struct Case {
    int chosenFirst, chosenLast, first, last;
  } cases[] = {{1, 9, 2, 5}, {4, 4, 4, 4}, {7, 9, 5, 5}};
  for (const Case& c : cases) {
    host->printPanelResponder = [&](AKPrintSettings* s) {
      s->paperName = "US Legal";
      s->firstPage = c.chosenFirst;
      s->lastPage = c.chosenLast;
      s->copies = 2;
      return true;
    };
    LPrintSetup setup;
    setup.paperId = 5;
    setup.firstPage = 2;
    setup.lastPage = 5;
    ThreePages job;
    ASSERT_TRUE(PrintWithPanel(nullptr, &setup, &job));
    EXPECT_EQ(setup.firstPage, c.first);
    EXPECT_EQ(setup.lastPage, c.last);
    EXPECT_EQ(setup.paperId, 29);
    EXPECT_EQ(setup.copies, 2);
    // The job paints its three pages whatever range was chosen, so this count does not follow
    // firstPage and lastPage.
    EXPECT_EQ(host->printedPages, 3);
  }
  // A cancelled panel leaves the setup as it was; a refused preparation prints nothing.
  host->printPanelResponder = [](AKPrintSettings*) { return false; };
  LPrintSetup setup;
  setup.paperId = 28;
  ThreePages job;
  EXPECT_FALSE(PrintWithPanel(nullptr, &setup, &job));
  EXPECT_FALSE(setup.paperKnown);
  // The panel now agrees, so the false below comes from PreparePrint.
  host->printPanelResponder = [](AKPrintSettings*) { return true; };
  job.accept = false;
  EXPECT_FALSE(PrintWithPanel(nullptr, &setup, &job));
  LPrintSetup none;
  EXPECT_FALSE(PrintWithPanel(nullptr, &none, &job));  // no paper
}

}  // namespace
