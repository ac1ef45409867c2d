// Pages rendered by our interpreter and raster device against pdftoppm, for PDFs written by
// independent producers (cairo, Ghostscript, qpdf's object-stream rewrite, ImageMagick) and by
// hand (patterns, forms, inline images, shadings, rotation), and hostile pages that must end
// cleanly.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfProducerFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

using pdfproducers::HandMadePage;
using pdfproducers::MakeCairoPdf;
using pdfproducers::StreamBody;

namespace {

// PSNR of every page of the file against pdftoppm at 72 dpi; the lowest.
double WorstPagePsnr(const std::string& pdftoppm, const qvtest::TempDir& dir,
                     const std::string& pdf, int* pages, bool allowShift = false) {
  LPDFDocument document;
  EXPECT_EQ(document.Open(nullptr, pdf, 0, nullptr), 0) << document.GetErrorText();
  *pages = static_cast<int>(document.GetPageCount());
  double worst = 99;
  for (int page = 1; page <= *pages; ++page) {
    LImageBuffer ours;
    LPDFRenderOptions options;
    options.dpi = 72;
    EXPECT_EQ(RenderPDFPage(nullptr, document, page, options, ours), 0)
        << "page " << page << ": " << document.GetErrorText();
    const pdfrender::Rgb theirs =
        pdfrender::RenderWithPdftoppm(pdftoppm, pdf, page, 72, dir.file("ref"));
    const double psnr = allowShift ? pdfrender::PsnrAllowingShift(pdfrender::FromBuffer(ours), theirs)
                                   : pdfrender::Psnr(pdfrender::FromBuffer(ours), theirs);
    if (const char* dump = getenv("QV_PDF_RENDER_DUMP")) {
      const pdfrender::Rgb mine = pdfrender::FromBuffer(ours);
      std::string ppm = "P6\n" + std::to_string(mine.width) + " " + std::to_string(mine.height) + "\n255\n";
      ppm.append(mine.pixels.begin(), mine.pixels.end());
      static int dumped = 0;
      const std::string base = std::string(dump) + "/" + std::to_string(++dumped) + "_" + std::to_string(page);
      qvtest::WriteFile(base + "_ours.ppm", ppm);
      qvtest::WriteFile(base + "_ref.ppm", qvtest::ReadFile(dir.file("ref") + ".ppm"));
    }
    ::testing::Test::RecordProperty("psnr_page_" + std::to_string(page), std::to_string(psnr));
    worst = std::fmin(worst, psnr);
  }
  return worst;
}

TEST(PdfRenderProducers, CairoGhostscriptQpdfAndImageMagickPagesMatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::vector<pdfproducers::ProducerPdf> cases = pdfproducers::MakeProducerPdfs(dir);
  using Case = pdfproducers::ProducerPdf;
  for (const Case& c : cases) {
    int pages = 0;
    const double psnr = WorstPagePsnr(pdftoppm, dir, c.pdf, &pages);
    EXPECT_GE(pages, 1) << c.name;
    EXPECT_GE(psnr, 30.0) << c.name;
    printf("[ psnr ] %s: %d pages, worst %.2f dB\n", c.name.c_str(), pages, psnr);
  }
}

}  // namespace

namespace {

TEST(PdfRenderHandMade, PatternsFormsImagesShadingsAndRotationMatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::vector<pdfproducers::HandMadeCase> cases = pdfproducers::MakeHandMadeCases();
  using Case = pdfproducers::HandMadeCase;
  for (const Case& c : cases) {
    const std::string path = dir.file("hand.pdf");
    qvtest::WriteFile(path, c.pdf);
    qvtest::SaveFuzzSeed("pdf_content", std::string(c.name).substr(0, 12) + ".pdf", c.pdf);
    int pages = 0;
    const double psnr = WorstPagePsnr(pdftoppm, dir, path, &pages, c.allowShift);
    EXPECT_EQ(pages, 1) << c.name;
    EXPECT_GE(psnr, c.minPsnr) << c.name;
    printf("[ psnr ] %s: %.2f dB\n", c.name, psnr);
  }
}

}  // namespace

namespace {

TEST(PdfRenderHandMade, TilingCellsLandOnThePatternGrid) {
  // Cells of 40 units, blue in the lower left quarter, yellow in the upper right, anchored at
  // the page origin; an uncoloured cell takes the colour given with "scn".
  const std::string pdf = HandMadePage(
      "/Pattern cs /P1 scn 0 0 120 80 re f /Cs1 cs 1 0 0 /P2 scn 120 0 80 80 re f",
      "<< /Pattern << /P1 5 0 R /P2 6 0 R >> /ColorSpace << /Cs1 [/Pattern /DeviceRGB] >> >>",
      {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 40] /XStep 40 "
                      "/YStep 40 /Resources << >>",
                      "0 0 1 rg 0 0 20 20 re f 1 1 0 rg 20 20 20 20 re f")},
       {6, StreamBody("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
                      "/YStep 20 /Resources << >>",
                      "0 0 10 10 re f")}});
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LImageBuffer page;
  LPDFRenderOptions options;
  ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, page), 0) << document.GetErrorText();
  auto at = [&](double x, double y) {  // PDF point to BGRA word
    const uint8_t* p = page.GetPixels() + page.GetStride() * static_cast<int>(160 - y) + 4 * static_cast<int>(x);
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  };
  const struct {
    double x, y;
    uint32_t rgb;
  } probes[] = {{10, 10, 0x0000FF}, {30, 30, 0xFFFF00}, {30, 10, 0xFFFFFF}, {50, 50, 0x0000FF},
                {70, 70, 0xFFFF00}, {125, 5, 0xFF0000}, {135, 5, 0xFFFFFF}, {145, 25, 0xFF0000},
                {155, 35, 0xFFFFFF}};
  for (const auto& p : probes)
    EXPECT_EQ(at(p.x, p.y), p.rgb) << "at " << p.x << ", " << p.y;
}

}  // namespace
