// PDF output: paper formats as pdfinfo reads them, the placement of a drawing on its paper,
// several pages in one file, drawings rendered as poppler renders them back, and files that
// appear only when they are complete.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SvgTestUtil.h"
#include "codecs/LImageEncodeSettings.h"
#include "vector/LDrawingItems.h"
#include "vector/render/LDrawingPdfRenderer.h"
#include "vector/writers/LDrawingExport.h"
#include "vector/writers/LPDFOutputContext.h"

namespace {

// Looks up one field of pdfinfo's report. The first place where the key occurs counts; the blanks
// that pad the column are skipped and the value runs to the end of that line, so "Page size:"
// followed by padding and "595 x 842 pts (A4)" gives "595 x 842 pts (A4)". A key that does not
// occur gives an empty string.
std::string PdfInfo(const std::string& pdfinfo, const std::string& path, const char* key) {
  const qvtest::ToolResult r = qvtest::RunTool({pdfinfo, path});
  const size_t at = r.output.find(key);
  if (at == std::string::npos) return {};
  size_t start = r.output.find_first_not_of(' ', at + strlen(key));
  return r.output.substr(start, r.output.find('\n', at) - start);
}

// Builds a page filled by one solid square. A unit is 25.4/96 mm, a pixel at 96 dpi, so a side of
// 100 is 26.46 mm on paper. The caller owns the page.
LDrawingPage* SquarePage(float side) {
  auto* page = new LDrawingPage;
  page->width = page->height = side;
  page->mmPerUnitX = page->mmPerUnitY = 25.4f / 96;
  auto* rect = new LDrawingRectangle;
  rect->width.value = rect->height.value = side;
  rect->fill.kind = LDrawingPaint::kSolid;
  page->AppendItem(rect);
  return page;
}

TEST(PdfOutputPapers, PaperFormatsInPoints) {
  // The macro also declares the variable pdfinfo, which the calls below pass on as the tool's
  // path.
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  qvtest::TempDir dir;
  std::unique_ptr<LDrawingPage> page(SquarePage(100));
  // Sizes are whole points: 210 mm times 72/25.4 is 595.28, read back as 595. Code 12 is code 0
  // turned on its side, and 6 is the turned form of the letter page that 1, 3 and 5 share.
  struct Case {
    int code;
    const char* size;
  } cases[] = {
      {0, "595 x 842 pts (A4)"},     {12, "842 x 595 pts (A4)"},    {1, "612 x 792 pts (letter)"},
      {24, "420 x 595 pts (A5)"},    {25, "298 x 420 pts"},         {3, "612 x 792 pts (letter)"},
      {5, "612 x 792 pts (letter)"}, {6, "792 x 612 pts (letter)"},
  };
  for (const Case& c : cases) {
    LCODEC_PDFImage_EncodeSettings settings;
    settings.paperSize = c.code;
    // The code is part of the file name because paper0.pdf is read again after the loop.
    const std::string path = dir.file("paper" + std::to_string(c.code) + ".pdf");
    ASSERT_EQ(ExportDrawingPage(nullptr, LImageCodec(kImageCodecPDF), path.c_str(), page.get(), &settings), 0) << c.code;
    EXPECT_EQ(PdfInfo(pdfinfo, path, "Page size:"), c.size) << c.code;
  }
  EXPECT_EQ(PdfInfo(pdfinfo, dir.file("paper0.pdf"), "Title:"), "Ostrel PDF File");
  EXPECT_EQ(PdfInfo(pdfinfo, dir.file("paper0.pdf"), "Creator:"), "Ostrel Software");
  // The resolution a code carries is for pictures, not for the page.
  int w, h, dpi;
  // Code 3 is 8.5 x 11 inches: 1275 x 1650 pixels at 150 dpi here, yet 612 x 792 points as a PDF
  // page above.
  ASSERT_TRUE(GetPaperFormatPixelSize(3, &w, &h, &dpi));
  EXPECT_EQ(dpi, 150);
  EXPECT_EQ(w, 1275);
  EXPECT_EQ(h, 1650);
  ASSERT_TRUE(GetPaperFormatPixelSize(25, &w, &h, &dpi));
  EXPECT_EQ(dpi, 72);
  EXPECT_EQ(w, 298);
  double mmW, mmH;
  ASSERT_TRUE(GetPaperFormatSize(80, &mmW, &mmH));
  EXPECT_EQ(mmW, 297);
  // mmW still holds 297 from the call before, so the 0 shows that a refused code clears the
  // result.
  EXPECT_FALSE(GetPaperFormatSize(83, &mmW, &mmH));
  EXPECT_EQ(mmW, 0);
}

TEST(PdfOutputPlacement, ScalingAlignmentAndMargins) {
  qvtest::TempDir dir;
  std::unique_ptr<LDrawingPage> page(SquarePage(100));
  LPDFOutputContext context(dir.file("p.pdf").c_str(), 5, 0, 72);
  ASSERT_TRUE(context.IsValid());
  LCODEC_PDFImage_EncodeSettings settings;
  settings.paperSize = 0;
  settings.margin = 10;
  settings.scalingMode = 1;
  settings.positionMode = 1;
  LDrawingPdfRenderer renderer;
  renderer.Setup(page.get(), &settings, &context, 0);
  // Points per millimetre, about 2.835. A4 is 210 mm wide; less two margins of 10 mm, 190 mm or
  // 538.6 points remain for the 100 units, a scale of about 5.39.
  const double mm = 72 / 25.4;
  // 190 mm wide and centred on the A4 page's height.
  EXPECT_NEAR(renderer.scale * 100, 190 * mm, 0.01);
  EXPECT_NEAR(renderer.offsetX, 10 * mm, 0.01);
  EXPECT_NEAR(renderer.offsetY, (297 - 190) / 2.0 * mm, 0.01);
  // Bottom alignment keeps one margin under the drawing; landscape turns the paper first.
  settings.positionMode = 2;
  settings.scalingMode = 0;
  settings.landscape = 1;
  // Setup runs again on the same renderer and context, so it has to replace the earlier offsets
  // and page size. Unscaled, the square is 26.46 mm high, which puts its top at 210 - 26.46 - 10 =
  // 173.54 mm.
  renderer.Setup(page.get(), &settings, &context, 0);
  EXPECT_NEAR(renderer.offsetY, (210 - 100 * 25.4 / 96 - 10) * mm, 0.01);
  EXPECT_FLOAT_EQ(context.pageWidth, 842);
}

TEST(PdfOutputPages, DocumentsRenderBackAsDrawn) {
  QV_REQUIRE_TOOL(pdfinfo, "pdfinfo");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(compare, "compare");
  qvtest::TempDir dir;
  LDrawingDocument document;
  for (const svgtest::Fixture& fixture : svgtest::Fixtures()) {
    auto* page = new LDrawingPage;
    ASSERT_EQ(svgtest::ReadSvg(fixture.svg, page), 0);
    ASSERT_TRUE(document.AppendPage(page));
  }
  LCODEC_PDFImage_EncodeSettings settings;
  settings.paperSize = kPaperFormatFitToImage;
  const std::string pdf = dir.file("all.pdf");
  ASSERT_EQ(ExportDrawingDocument(nullptr, LImageCodec(kImageCodecPDF), pdf.c_str(), &document, &settings), 0);
  EXPECT_EQ(PdfInfo(pdfinfo, pdf, "Pages:"), std::to_string(document.GetPageCount()));
  // The shapes page drawn back by poppler at 96 dpi against our own rendering on white.
  ASSERT_EQ(qvtest::RunTool({pdftoppm, "-r", "96", "-f", "1", "-l", "1", "-singlefile", "-png", pdf,
                             dir.file("p")})
                .exitCode,
            0);
  LDrawingPage* shapes = document.GetPage(0);
  shapes->bitDepth = 0;
  LImageBuffer image;
  ASSERT_EQ(RenderDrawingPage(nullptr, &image, shapes, nullptr), 0);
  LImageBuffer bgra;
  ASSERT_TRUE(bgra.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32));
  ASSERT_TRUE(bgra.ConvertFrom(image));
  ASSERT_TRUE(svgtest::WritePng(bgra, dir.file("ours.png")));
  // Cropping gives both pictures the same pixel size for the comparison; +repage drops the canvas
  // offset that a crop leaves behind.
  const qvtest::ToolResult cropped =
      qvtest::RunTool({qvtest::FindTool("convert"), dir.file("p.png"), "-crop", "200x150+0+0",
                       "+repage", dir.file("poppler.png")});
  ASSERT_EQ(cropped.exitCode, 0);
  const double rmse = svgtest::Rmse(dir.file("ours.png"), dir.file("poppler.png"));
  // A negative result would slip under the upper bound, so it is ruled out first.
  EXPECT_GE(rmse, 0);
  EXPECT_LE(rmse, 0.08);
}

TEST(PdfOutputFiles, AFailedContextFailsAndLeavesNothing) {
  qvtest::TempDir dir;
  std::unique_ptr<LDrawingPage> page(SquarePage(10));
  LCODEC_PDFImage_EncodeSettings settings;
  EXPECT_EQ(ExportDrawingPage(nullptr, LImageCodec(kImageCodecPDF), dir.file("missing/out.pdf").c_str(), page.get(), &settings),
            2);
  EXPECT_EQ(ExportDrawingPage(nullptr, LImageCodec(kImageCodecPDF), dir.file("out.pdf").c_str(), page.get(), nullptr), 2);
  // A context that is abandoned leaves the target as it was.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("kept.pdf"), "old"));
  {
    LPDFOutputContext context(dir.file("kept.pdf").c_str(), 0);
    ASSERT_TRUE(context.IsValid());
    ASSERT_TRUE(context.BeginPage());
    context.EndPage();
  }
  EXPECT_EQ(qvtest::ReadFile(dir.file("kept.pdf")), "old");
  // The same steps as in the block above, but with Close: only now does the PDF take the place of
  // the old content.
  LPDFOutputContext context(dir.file("kept.pdf").c_str(), 0);
  ASSERT_TRUE(context.BeginPage());
  context.EndPage();
  ASSERT_TRUE(context.Close());
  EXPECT_EQ(qvtest::ReadFile(dir.file("kept.pdf")).compare(0, 5, "%PDF-"), 0);
}

}  // namespace
