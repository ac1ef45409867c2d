// The desktop's print operation through the GTK host, exporting to a PDF file without a panel:
// the file has the setup's paper and all pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/desktop/LGuiBrush.h"
#include "gui/windows/LPrinting.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

// The number after "Pages:" in pdfinfo's report; -1 without one.
int PageCount(const std::string& report) {
  size_t at = report.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 6);
}

class TwoPages : public LPrintJobCallbacks {
 public:
  void PrintPages(LPrintPaintTarget* target) override {
    for (int i = 0; i < 2; ++i) {
      target->BeginPage();
      LGuiSolidBrush brush(MakeGuiColorAlpha(200, 0, 0));
      target->GetContext()->FillRect(&brush, 0, 0, 72, 72);
      target->EndPage();
    }
  }
  bool PreparePrint(void*, LPrintSetup*) override { return true; }
};

TEST(PrintingGtk, ExportsThePagesOnTheSetupsPaper) {
  if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
  if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  qvtest::TempDir dir;
  const std::string pdf = dir.file("gtk.pdf");
  LPrintSetup setup;
  setup.paperId = 5;  // A4
  setup.lastPage = 2;
  TwoPages job;
  ASSERT_TRUE(PrintWithPanel(nullptr, &setup, &job, nullptr, pdf));
  qvtest::ToolResult info = qvtest::RunTool({pdfinfo, pdf});
  ASSERT_EQ(info.exitCode, 0);
  EXPECT_NE(info.output.find("595 x 842 pts"), std::string::npos) << info.output;
  EXPECT_EQ(PageCount(info.output), 2) << info.output;
}

}  // namespace
