// Printing through the desktop's print operation, exported to a PDF file: three pictures two to
// a page give two pages of the chosen paper whose pictures have the laid-out size, and a cancel
// between pages leaves only whole pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings/QVPrintJob.h"
#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "platform/appkit/gtk/AKGtkHost.h"
#include "tests/gui/XDisplaySupport.h"
#include "tests/support/TestSupport.h"

namespace {

int PageCount(const std::string& report) {
  size_t at = report.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 6);
}

// Width and height of pdfinfo's "Page size:" line in points.
bool PageSize(const std::string& report, double* w, double* h) {
  size_t at = report.find("Page size:");
  return at != std::string::npos && std::sscanf(report.c_str() + at + 10, "%lf x %lf", w, h) == 2;
}

struct ListedImage {
  int page, width, height, xppi, yppi;
};

// The rows of `pdfimages -list`: page, num, type, width, height, ..., x-ppi, y-ppi, ...
std::vector<ListedImage> ListImages(const std::string& list) {
  std::vector<ListedImage> out;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::vector<std::string> cells;
    for (std::string c; f >> c;) cells.push_back(c);
    if (cells.size() < 14 || cells[0].find_first_not_of("0123456789") != std::string::npos) continue;
    if (cells[2] != "image") continue;  // soft masks and stencils are not pictures
    out.push_back({std::atoi(cells[0].c_str()), std::atoi(cells[3].c_str()),
                   std::atoi(cells[4].c_str()), std::atoi(cells[12].c_str()),
                   std::atoi(cells[13].c_str())});
  }
  return out;
}

class CancelAfterPages : public LDefaultProgressHandler {
 public:
  explicit CancelAfterPages(int pages) : pages_(pages) {}
  void SetProgress(double) override { ++done_; }
  bool IsCancelled() override { return done_ > pages_; }

 private:
  int pages_;
  int done_ = 0;  // the first report is the start
};

class PrintJobGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xdisplay::EnsureDisplay()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    if (!AKInstallGtkHost()) GTEST_SKIP() << "the X display could not be opened";
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(images[i].Create(300, 200, PixelFormatBGRA32));
      const uint32_t colour = 0xFF000000u | (0x40u << (8 * i));
      images[i].Fill(&colour);
    }
  }
  LImageBuffer images[3];
  qvtest::TempDir dir;
};

TEST_F(PrintJobGtk, ThreePicturesTwoToAPageOnA5) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QVPrintLayout layout;
  layout.paperWidth = 148 / 25.4f;
  layout.paperHeight = 210 / 25.4f;
  layout.imageWidth = 1;
  layout.imageHeight = 2.f / 3;
  layout.aspect = 1.5f;
  layout.copiesPerPage = 2;
  QVPrintLayoutContext context;
  ApplyPrintLayout(layout, context, true);
  const std::string pdf = dir.file("three.pdf");
  ASSERT_TRUE(RunPrintJob(nullptr, images, 3, layout, nullptr, pdf));
  qvtest::ToolResult info = qvtest::RunTool({pdfinfo, pdf});
  ASSERT_EQ(info.exitCode, 0);
  EXPECT_EQ(PageCount(info.output), 2) << info.output;
  double w = 0, h = 0;
  ASSERT_TRUE(PageSize(info.output, &w, &h)) << info.output;
  EXPECT_NEAR(w, 148 / 25.4 * 72, 1.0);
  EXPECT_NEAR(h, 210 / 25.4 * 72, 1.0);
  qvtest::ToolResult list = qvtest::RunTool({pdfimages, "-list", pdf});
  ASSERT_EQ(list.exitCode, 0);
  const std::vector<ListedImage> listed = ListImages(list.output);
  ASSERT_EQ(listed.size(), 3u) << list.output;
  const int pages[3] = {1, 1, 2};
  // 300 pixels across the laid-out width: the pictures' resolution tells their size on paper.
  const double expectedPpi = 300 / (std::trunc(layout.imageWidth * 72) / 72);
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].page, pages[i]);
    EXPECT_EQ(listed[i].width, 300);
    EXPECT_EQ(listed[i].height, 200);
    EXPECT_NEAR(listed[i].xppi, expectedPpi, 1.5) << list.output;
  }
}

TEST_F(PrintJobGtk, CancelBetweenPagesLeavesWholePagesOnly) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QVPrintLayout layout;
  layout.paperWidth = 8.5f;
  layout.paperHeight = 11;
  layout.imageWidth = 3;
  layout.imageHeight = 2;
  layout.aspect = 1.5f;
  QVPrintLayoutContext context;
  ApplyPrintLayout(layout, context, true);
  CancelAfterPages cancel(1);
  const std::string pdf = dir.file("cancelled.pdf");
  ASSERT_TRUE(RunPrintJob(nullptr, images, 3, layout, &cancel, pdf));
  qvtest::ToolResult info = qvtest::RunTool({pdfinfo, pdf});
  ASSERT_EQ(info.exitCode, 0);
  EXPECT_EQ(PageCount(info.output), 1) << info.output;
}

}  // namespace
