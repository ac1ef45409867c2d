// Pages rendered by our interpreter and raster device against pdftoppm, for PDFs written by
// independent producers (cairo, Ghostscript, qpdf's object-stream rewrite, ImageMagick) and by
// hand (patterns, forms, inline images, shadings, rotation), and hostile pages that must end
// cleanly.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfProducerFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/TestSupport.h"

using pdfproducers::HandMadePage;
using pdfproducers::MakeCairoPdf;
using pdfproducers::StreamBody;

namespace {

bool SamePixels(const LImageBuffer& a, const LImageBuffer& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (memcmp(a.GetPixels() + a.GetStride() * y, b.GetPixels() + b.GetStride() * y,
               static_cast<size_t>(a.GetWidth()) * 4) != 0)
      return false;
  return true;
}

TEST(PdfRenderProducers, CairoGhostscriptQpdfAndImageMagickPagesMatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::vector<pdfproducers::ProducerPdf> cases = pdfproducers::MakeProducerPdfs(dir);
  using Case = pdfproducers::ProducerPdf;
  for (const Case& c : cases) {
    int pages = 0;
    const double psnr = pdfrender::WorstPagePsnr(pdftoppm, dir, c.pdf, &pages);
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
    const double psnr = pdfrender::WorstPagePsnr(pdftoppm, dir, path, &pages, c.allowShift);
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

namespace {

TEST(PdfRenderHandMade, AxisAlignedRulesAndRectanglesCoverWholePixels) {
  // Fractional rectangles, cells sharing an edge, table rules of 2.16 and 0 units, a dashed
  // frame, a round-capped dashed frame and a fill clipped to a fractional box: drawn exactly,
  // each would smear grey over its edge pixels; snapped, every pixel is white, black or the
  // cells' grey.
  const std::string pdf = HandMadePage(
      "0 g 10.3 20.4 50.5 10.35 re f "
      "0.5 g 10.3 40.4 30.2 10 re f 40.5 40.4 30.2 10 re f "
      "0 G 2.16 w 10 80.6 m 150 80.6 l S 100.7 70 m 100.7 120 l S "
      "0 w 10 100.3 m 150 100.3 l S "
      "1.5 w [6 3] 0 d 20 130.5 60 20 re S "
      "3 w 1 J [8 6] 2 d 110 125.25 60 20 re S "
      "q 155.3 60.4 30.2 15.3 re W n 0 g 150 50 50 40 re f Q",
      "<< >>", {});
  qvtest::SaveFuzzSeed("pdf_content", "snapped_rules.pdf", pdf);
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LImageBuffer page;
  LPDFRenderOptions options;
  ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, page), 0) << document.GetErrorText();
  ASSERT_EQ(page.GetHeight(), 160);
  int greys = 0, blends = 0;
  for (int y = 0; y < page.GetHeight(); ++y)
    for (int x = 0; x < page.GetWidth(); ++x) {
      const uint8_t* p = page.GetPixels() + page.GetStride() * y + 4 * x;
      if (p[0] == 0 || p[0] == 255) continue;
      if (p[0] == 127 || p[0] == 128)
        ++greys;
      else if (x < 100 || y > 45)  // the round caps' ends are drawn smooth
        ++blends, ADD_FAILURE() << "blended pixel " << int{p[0]} << " at " << x << ", " << y;
      if (blends > 5) return;
    }
  // Both cells are whole, without a seam between them: 61 x 10 pixels of grey.
  EXPECT_EQ(greys, 61 * 10);
  // The 2.16-unit rule covers two or three rows, the hairline one.
  auto rowsAt = [&](int x, int y0, int y1) {
    int rows = 0;
    for (int y = y0; y < y1; ++y) rows += page.GetPixels()[page.GetStride() * y + 4 * x] == 0;
    return rows;
  };
  const int rule = rowsAt(50, 160 - 86, 160 - 76);
  EXPECT_TRUE(rule == 2 || rule == 3) << rule;
  EXPECT_EQ(rowsAt(50, 160 - 105, 160 - 96), 1);

  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  qvtest::WriteFile(dir.file("rules.pdf"), pdf);
  int pages = 0;
  const double psnr = pdfrender::WorstPagePsnr(pdftoppm, dir, dir.file("rules.pdf"), &pages);
  EXPECT_GE(psnr, 30.0);
  printf("[ psnr ] snapped rules: %.2f dB\n", psnr);
}

}  // namespace

namespace {

TEST(PdfRenderHandMade, RectanglesWithoutHeightOrWidthDrawFaintLines) {
  // Table rules written as filled rectangles of no height (or width), in black and in grey: each
  // is a faint line through the pixels it runs through, an eighth of its paint, as pdftoppm draws
  // it.
  std::string content = "0 g";
  for (int i = 0; i < 12; ++i) content += " 10 " + std::to_string(12.3 + i * 11.2) + " 180 0 re f";
  content += " 0.55 g";
  for (int i = 0; i < 12; ++i) content += " " + std::to_string(15.3 + i * 15.13) + " 8 0 144 re f";
  const std::string pdf = HandMadePage(content, "<< >>", {});
  qvtest::SaveFuzzSeed("pdf_content", "zero_area_rules.pdf", pdf);
  qvtest::TempDir dir;
  qvtest::WriteFile(dir.file("grid.pdf"), pdf);
  const pdfrender::Rgb ours = pdfrender::RenderFirstPage(dir.file("grid.pdf"));
  ASSERT_EQ(ours.height, 160);
  auto at = [](const pdfrender::Rgb& image, int x, int y) {
    return image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  };
  // Down a column left of the upright rules, and along a row between the level ones.
  std::vector<int> rows, columns;
  for (int y = 0; y < 160; ++y)
    if (at(ours, 12, y) != 255) rows.push_back(y);
  for (int x = 0; x < 200; ++x)
    if (at(ours, x, 75) != 255) columns.push_back(x);
  ASSERT_EQ(rows.size(), 12u);
  ASSERT_EQ(columns.size(), 12u);
  EXPECT_EQ(rows.back(), 147);  // 160 - 12.3
  EXPECT_NEAR(at(ours, 12, rows.back()), 223, 1);
  EXPECT_EQ(columns.front(), 15);
  EXPECT_NEAR(at(ours, columns.front(), 75), 241, 1);  // an eighth of 0.55 grey

  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  const pdfrender::Rgb theirs =
      pdfrender::RenderWithPdftoppm(pdftoppm, dir.file("grid.pdf"), 1, 72, dir.file("ref"));
  const double psnr = pdfrender::Psnr(ours, theirs);
  // pdftoppm leaves out some of the upright ones where they fall between its samples.
  EXPECT_GE(psnr, 35.0);
  printf("[ psnr ] rules of no height or width: %.2f dB\n", psnr);
}

}  // namespace

namespace {

// Glyphs inside a rectangular clip (or none) are blended into the page from their masks
// directly; under any other clip cairo paints them. Both must give the same pixels, and masks
// kept with the fonts for later pages must not carry one page's colour or clip into the next.
TEST(PdfRenderHandMade, GlyphMasksBlendAsCairoPaintsThemAcrossClipsAndPages) {
  const std::string font = "<< /Font << /F1 5 0 R >> >>";
  const std::vector<std::pair<int, std::string>> objects = {
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  const std::string text = "BT /F1 19 Tf 12 40 Td (Quartz jugs, 0.5 vow) Tj 0 30 Td (Wgy@&) Tj ET";
  // A triangle far larger than the page: every pixel inside, but no rectangle.
  const std::string triangle = "-50 -50 m 2000 -50 l -50 2000 l h W n ";
  const std::string band = "10 30.4 150 24.3 re W n ";  // ends inside pixels, cuts glyphs
  auto render = [&](const std::string& content, LPDFFontProvider* fonts, LImageBuffer& out) {
    const std::string pdf = HandMadePage(content, font, objects);
    LPDFDocument document;
    ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
    LPDFRenderOptions options;
    options.dpi = 150;
    ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, out, fonts), 0) << document.GetErrorText();
  };
  const auto same = SamePixels;
  struct Case {
    const char* name;
    std::string direct, throughCairo;
  } cases[] = {
      {"no clip, black", text, triangle + text},
      {"no clip, colour", "0.9 0.2 0.4 rg " + text, triangle + "0.9 0.2 0.4 rg " + text},
      {"band clip", band + text, band + triangle + text},
      {"grey on a red rule", "1 0 0 rg 0 35 200 20 re f 0.5 g " + text,
       "1 0 0 rg 0 35 200 20 re f " + triangle + "0.5 g " + text},
  };
  for (const Case& c : cases) {
    LImageBuffer direct, painted;
    render(c.direct, nullptr, direct);
    render(c.throughCairo, nullptr, painted);
    EXPECT_TRUE(same(direct, painted)) << c.name;
    int inked = 0;
    for (int y = 0; y < direct.GetHeight(); ++y)
      for (int x = 0; x < direct.GetWidth(); ++x) inked += direct.GetPixels()[direct.GetStride() * y + 4 * x + 1] < 128;
    EXPECT_GT(inked, 500) << c.name;
  }
  // One set of fonts for both pages of a document, as its pages are drawn: the second page,
  // in blue under a band clip, matches the same page drawn with fonts of its own.
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>");
  for (int page : {3, 6})
    b.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 160] /Contents " +
                       std::to_string(page + 1) + " 0 R /Resources " + font + " >>");
  b.Stream(4, "", text);
  b.Object(5, objects[0].second);
  b.Stream(7, "", band + "0 0 1 rg " + text);
  b.ClassicXref("/Root 1 0 R");
  const std::string pdf = b.Bytes();
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LPDFDocumentFonts shared(document.GetFile());
  LPDFRenderOptions options;
  options.dpi = 150;
  LImageBuffer first, second, alone;
  ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, first, &shared), 0);
  ASSERT_EQ(RenderPDFPage(nullptr, document, 2, options, second, &shared), 0);
  render(band + "0 0 1 rg " + text, nullptr, alone);
  EXPECT_TRUE(same(second, alone));
  EXPECT_FALSE(same(first, second));
}

// Opaque upright images under a rectangular clip are scaled straight into the page, others
// through cairo: reduced, flipped, stretched, cut by a clip that ends inside pixels, or under a
// clip of another shape, they match pdftoppm (renderers may place a flipped image's edge a
// pixel apart). The same pictures as Flate and JPEG data are decoded a row at a time (JPEG ones
// reduced) and, where they go straight into the page, drawn so (upside down too); a small JPEG
// picture is enlarged from its rows.
TEST(PdfRenderHandMade, ImagesScaledIntoThePageMatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  auto picture = [](int w, int h) {
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ppm += {static_cast<char>(x * 255 / w), static_cast<char>(y * 255 / h),
                static_cast<char>((x * 4 / w + y * 4 / h) % 2 ? 230 : 20)};
    return ppm;
  };
  const std::string large = picture(600, 400);
  const std::string rgb = "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  struct Image {
    const char* name;
    std::string stream, small;  // small: a 30 x 20 picture, or none
  };
  const std::string samples = large.substr(large.size() - 600 * 400 * 3);
  std::vector<Image> images = {
      {"samples", StreamBody(rgb + "/Width 600 /Height 400", samples), ""},
      {"Flate samples", StreamBody(rgb + "/Filter /FlateDecode /Width 600 /Height 400", pdftest::Deflate(samples)), ""}};
  const std::string convert = qvtest::FindTool("convert");
  if (!convert.empty()) {
    auto jpeg = [&](const std::string& ppm, const std::string& name, const char* colours) {
      qvtest::WriteFile(dir.file(name + ".ppm"), ppm);
      EXPECT_EQ(qvtest::RunTool({convert, dir.file(name + ".ppm"), "-colorspace", colours, "-quality", "95",
                                 dir.file(name + ".jpg")}).exitCode, 0);
      return qvtest::ReadFile(dir.file(name + ".jpg"));
    };
    const std::string dct = "/Filter /DCTDecode ";
    images.push_back({"JPEG", StreamBody(rgb + dct + "/Width 600 /Height 400", jpeg(large, "large", "sRGB")),
                      StreamBody(rgb + dct + "/Width 30 /Height 20", jpeg(picture(30, 20), "small", "sRGB"))});
    images.push_back({"grey JPEG",
                      StreamBody("/Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8 " +
                                     dct + "/Width 600 /Height 400",
                                 jpeg(large, "grey", "Gray")),
                      ""});
  }
  struct Case {
    const char* name;
    std::string content;
    double minPsnr;  // the flipped edges of a stretched image round apart more
    bool small = false;
  } cases[] = {
      {"upright", "q 150 0 0 100 20 30 cm /Im0 Do Q", 45},
      {"flipped both ways, stretched", "q -90 0 0 -140 180 150 cm /Im0 Do Q", 27},
      {"flipped across", "q -150 0 0 100 170 30 cm /Im0 Do Q", 24},
      {"upside down, reduced", "q 60 0 0 -40 20 130 cm /Im0 Do Q", 45},
      {"upside down, partly off the page", "q 180 0 0 -120 -40 90 cm /Im0 Do Q", 45},
      {"rectangle clip inside pixels", "q 30.3 40.6 101.2 60.7 re W n 160 0 0 120 10 20 cm /Im0 Do Q", 35},
      {"partly off the page", "q 180 0 0 120 -40 -30 cm /Im0 Do Q", 40},
      {"triangle clip", "q 10 10 m 190 10 l 100 150 l h W n 160 0 0 120 10 20 cm /Im0 Do Q", 40},
      {"enlarged five times", "q 150 0 0 100 20 30 cm /Im1 Do Q", 30, true},
  };
  for (const Image& image : images)
    for (const Case& c : cases) {
      if (c.small && image.small.empty()) continue;
      const std::string path = dir.file("image.pdf");
      qvtest::WriteFile(path, HandMadePage(c.content, "<< /XObject << /Im0 5 0 R /Im1 6 0 R >> >>",
                                           {{5, image.stream}, {6, c.small ? image.small : image.stream}}));
      int pages = 0;
      const double psnr = pdfrender::WorstPagePsnr(pdftoppm, dir, path, &pages, true);
      EXPECT_EQ(pages, 1) << image.name << ", " << c.name;
      EXPECT_GE(psnr, c.minPsnr) << image.name << ", " << c.name;
      printf("[ psnr ] %s, %s: %.2f dB\n", image.name, c.name, psnr);
    }
}

// A page takes its own pixels and little more: no second copy of the page on the way (a layer,
// a converted copy), and the page's images, paths and glyphs cost a small part of it. Measured
// on the second render, after the first loaded the fonts and libraries, as the blocks and
// mappings the render makes (the process's resident size also rises and falls with memory
// reused or given back beside it).
TEST(PdfRenderHandMade, APageRenderTakesLittleMoreMemoryThanItsPixels) {
  const std::string image = StreamBody(
      "/Type /XObject /Subtype /Image /Width 64 /Height 48 "
      "/ColorSpace /DeviceRGB /BitsPerComponent 8",
      std::string(64 * 48 * 3, '\x5a'));
  const std::string pdf = HandMadePage(
      "0.9 0.2 0.1 rg 10 10 120 80 re f 2 w 0 0 1 RG 5 5 m 195 155 l S "
      "q 60 0 0 45 130 100 cm /Im1 Do Q BT /F1 18 Tf 20 120 Td (Pack my box) Tj ET",
      "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>",
      {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, {6, image}});
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LPDFDocumentFonts fonts(document.GetFile());
  LPDFRenderOptions options;
  LImageBuffer first;
  ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, first, &fonts), 0)
      << document.GetErrorText();
  options.dpi = 1200;
  LImageBuffer page;
  uint64_t growth = 0;
  {
    qvtest::AllocationPeak counted;
    ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, page, &fonts), 0)
        << document.GetErrorText();
    growth = counted.PeakBytes();
    ASSERT_TRUE(counted.IsComplete());
  }
  const uint64_t pixels = uint64_t(page.GetWidth()) * uint64_t(page.GetHeight());
  EXPECT_EQ(pixels, uint64_t(3333) * 2667);
  RecordProperty("growth_per_pixel_x100", int(growth * 100 / pixels));
  // 4.2 bytes a pixel measured (the page is mapped in whole huge pages); a second copy, even a
  // 3-byte one, passes 7.
  EXPECT_LE(growth, pixels * 6) << growth / pixels << " bytes a pixel";
  EXPECT_GE(growth, pixels * 4) << "the page was not measured";
}

TEST(PdfRenderHandMade, GlyphStemsKeepTheirExactShape) {
  // An outlined "l" of a quarter unit: its stem is a rectangle, which the snapping of rules
  // would turn into two solid black columns; a glyph keeps the faint line its curves get.
  const std::string pdf = HandMadePage("BT /F1 60 Tf 1 Tr 0.25 w 20 40 Td (lo) Tj ET",
                                       "<< /Font << /F1 5 0 R >> >>",
                                       {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LImageBuffer page;
  LPDFRenderOptions options;
  ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, page), 0) << document.GetErrorText();
  int darkest = 255, inked = 0;
  for (int y = 0; y < page.GetHeight(); ++y)
    for (int x = 0; x < page.GetWidth(); ++x) {
      const int v = page.GetPixels()[page.GetStride() * y + 4 * x];
      darkest = std::min(darkest, v);
      inked += v < 250;
    }
  EXPECT_GT(inked, 100);     // the outlines were drawn
  EXPECT_GE(darkest, 100);   // and nowhere as a solid pixel
}

// A page's pixels are drawn into the block a freed page left, or into the caller's own buffer
// when it fits: nothing of a black page drawn before may show through the next page, whatever
// its size. At 72 dpi the blue rule covers exactly the pixels it names, everything else is white.
TEST(PdfRenderHandMade, PagesDrawnAfterOthersShowNothingOfThem) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>");
  // Pages 1 and 2 black (200 x 160, 400 x 300), 3 a blue rule (200 x 160), 4 black (230 x 170).
  const char* sizes[4] = {"200 160", "400 300", "200 160", "230 170"};
  for (int page = 0; page < 4; ++page) {
    const int object = 3 + 2 * page;
    b.Object(object, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ") + sizes[page] +
                         "] /Contents " + std::to_string(object + 1) + " 0 R >>");
    b.Stream(object + 1, "", page == 2 ? "0 0 1 rg 20 20 40 30 re f" : "0 g -10 -10 500 500 re f");
  }
  b.ClassicXref("/Root 1 0 R");
  const std::string pdf = b.Bytes();
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LPDFDocumentFonts fonts(document.GetFile());
  LPDFRenderOptions options;
  // Pixels that differ from what the page holds: blue in the rule's rows 110..139 and columns
  // 20..59, white elsewhere on the rule's page; black everywhere on the others.
  auto wrong = [](const LImageBuffer& image, int page) {
    int bad = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x) {
        uint32_t pixel;
        memcpy(&pixel, image.GetPixels() + image.GetStride() * y + 4 * x, 4);
        const bool rule = x >= 20 && x < 60 && y >= 110 && y < 140;
        const uint32_t want = page != 3 ? 0xFF000000u : rule ? 0xFF0000FFu : 0xFFFFFFFFu;
        bad += pixel != want;
      }
    return bad;
  };
  struct Case {
    const char* name;
    std::vector<int> pages;  // drawn in turn
    bool freeBetween;        // each page into new pixels, or into the last page's buffer
  } cases[] = {
      {"same size, freed", {1, 3, 1, 3}, true},
      {"same size, one buffer", {1, 3, 1, 3}, false},
      {"larger page, then smaller", {2, 3, 2, 3}, true},
      {"larger buffer, then smaller", {2, 3}, false},
      {"slightly larger page, then smaller", {4, 3, 4, 3}, true},
  };
  for (const Case& c : cases) {
    LImageBuffer image;
    for (int page : c.pages) {
      if (c.freeBetween) image.Clear();
      ASSERT_EQ(RenderPDFPage(nullptr, document, page, options, image, &fonts), 0) << c.name;
      const int sizeOf[5] = {0, 200, 400, 200, 230};
      EXPECT_EQ(image.GetWidth(), sizeOf[page]) << c.name << ", page " << page;
      EXPECT_EQ(wrong(image, page), 0) << c.name << ", page " << page;
    }
  }
}

// Flate images under a PNG predictor are inflated and undone a row at a time: drawn straight
// into the page (upright) or through cairo (turned), with every row tag, whole, with the last
// row cut short or with rows missing, they give the pixels the whole-stream decode gives (the
// same data behind a hex filter, which is decoded whole). An unknown tag leaves a page.
TEST(PdfRenderHandMade, PngPredictedFlateRowsDrawAsTheWholeStreamDecodesThem) {
  struct Picture {
    const char* name;
    const char* colourSpace;
    int colours, bits;
  } pictures[] = {{"RGB", "/DeviceRGB", 3, 8}, {"grey", "/DeviceGray", 1, 8}, {"4-bit grey", "/DeviceGray", 1, 4}};
  struct Data {
    const char* name;
    double kept;  // share of the tagged rows' bytes the stream holds
  } datas[] = {{"whole", 1.0}, {"last row cut short", 0.997}, {"rows missing", 0.6}, {"unknown tag", 1.0}};
  const char* contents[] = {"q 150 0 0 110 20 30 cm /Im0 Do Q", "q 120 70 -70 120 110 10 cm /Im0 Do Q"};
  const int w = 97, h = 61;
  for (const Picture& p : pictures) {
    const int rowBytes = (w * p.colours * p.bits + 7) / 8, bpp = std::max(1, p.colours * p.bits / 8);
    std::string plain;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < rowBytes; ++i) plain += static_cast<char>((i * 7 + y * 13 + (i / 9 + y / 5) % 2 * 90) & 0xFF);
    // Each row filtered with the tag of its row number mod 5.
    std::string tagged;
    for (int y = 0; y < h; ++y) {
      const int tag = y % 5;
      tagged += static_cast<char>(tag);
      auto at = [&](int row, int i) { return row < 0 || i < 0 ? 0 : static_cast<uint8_t>(plain[row * rowBytes + i]); };
      for (int i = 0; i < rowBytes; ++i) {
        const int left = at(y, i - bpp), up = at(y - 1, i), upLeft = at(y - 1, i - bpp);
        const int estimate = left + up - upLeft;
        const int pa = std::abs(estimate - left), pb = std::abs(estimate - up), pc = std::abs(estimate - upLeft);
        const int paeth = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
        const int predicted[5] = {0, left, up, (left + up) / 2, paeth};
        tagged += static_cast<char>(at(y, i) - predicted[tag]);
      }
    }
    for (const Data& d : datas) {
      std::string rows = tagged.substr(0, static_cast<size_t>(tagged.size() * d.kept));
      const bool damaged = std::string(d.name) == "unknown tag";
      if (damaged) rows[static_cast<size_t>(h / 2) * (rowBytes + 1)] = 9;
      const std::string flate = pdftest::Deflate(rows);
      std::string hex;
      for (unsigned char c : flate) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
      hex += '>';
      const std::string entries = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                  std::to_string(h) + " /ColorSpace " + p.colourSpace + " /BitsPerComponent " +
                                  std::to_string(p.bits) + " ";
      const std::string parms = "<< /Predictor 15 /Columns " + std::to_string(w) + " /Colors " +
                                std::to_string(p.colours) + " /BitsPerComponent " + std::to_string(p.bits) + " >>";
      for (const char* content : contents) {
        auto render = [&](const std::string& image, LImageBuffer& out) {
          const std::string pdf = HandMadePage(content, "<< /XObject << /Im0 5 0 R >> >>", {{5, image}});
          LPDFDocument document;
          ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
          LPDFRenderOptions options;
          options.dpi = 150;
          ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, out), 0) << document.GetErrorText();
        };
        LImageBuffer streamed, whole;
        const std::string image = StreamBody(entries + "/Filter /FlateDecode /DecodeParms " + parms, flate);
        qvtest::SaveFuzzSeed("pdf_content", std::string("png rows ") + p.name + " " + d.name + ".pdf",
                             HandMadePage(content, "<< /XObject << /Im0 5 0 R >> >>", {{5, image}}));
        render(image, streamed);
        render(StreamBody(entries + "/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null " + parms + "]", hex),
               whole);
        // Damaged rows end the image (the page still draws); rows already in the page stay.
        if (damaged) continue;
        EXPECT_TRUE(SamePixels(streamed, whole)) << p.name << ", " << d.name << ", " << content;
        int inked = 0;
        for (int y = 0; y < whole.GetHeight(); ++y)
          for (int x = 0; x < whole.GetWidth(); ++x) inked += whole.GetPixels()[whole.GetStride() * y + 4 * x + 1] < 200;
        EXPECT_GT(inked, 2000) << p.name << ", " << d.name << ", " << content;
      }
    }
  }
}

// A tree of forms, levels deep, each drawing the next four times, a quarter the size, in four
// colours (the last copy in the colour it was given): the form of each level is one object that
// its parent names four times, so that every name and every parent's resources meet it again.
// The last level fills its box, and draws what its own resources name as "M".
std::string FormTree(int levels, const std::string& lastResources) {
  std::vector<std::pair<int, std::string>> objects;
  for (int i = 0; i <= levels; ++i) {
    const std::string next = std::to_string(6 + i) + " 0 R";
    const std::string resources =
        i == levels ? lastResources
                    : "<< /XObject << /A " + next + " /B " + next + " /C " + next + " /D " + next + " >> >>";
    const std::string content =
        i == levels ? "0 0 100 100 re f /M Do"
                    : "q 0.5 0 0 0.5 0 0 cm 0.9 0.2 0.1 rg /A Do Q q 0.5 0 0 0.5 50 0 cm 0.1 0.7 0.2 rg "
                      "/B Do Q q 0.5 0 0 0.5 0 50 cm 0.2 0.3 0.9 rg /C Do Q q 0.5 0 0 0.5 50 50 cm /D Do Q";
    objects.push_back({5 + i, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + resources,
                                         content)});
  }
  return HandMadePage("0.5 g q 1.6 0 0 1.6 20 0 cm /A Do Q", "<< /XObject << /A 5 0 R >> >>", objects);
}

// Each form of a tree is read once a page however often it is drawn, and the page is drawn as
// pdftoppm draws it. Before, every name of every parent loaded and decoded the form again, and a
// name of a missing object was looked for at every draw.
TEST(PdfFormTrees, EachFormIsReadOnceAPage) {
  const int levels = 6;  // 4^6 draws of the last form, within a page's nested runs
  const struct {
    const char* name;
    const char* seed;
    std::string pdf;
  } cases[] = {
      {"a tree of forms", "form_tree", FormTree(levels, "<< >>")},
      {"a tree whose last form names a missing object", "form_tree_missing",
       FormTree(levels, "<< /XObject << /M 99 0 R >> >>")},
  };
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  for (const auto& c : cases) {
    qvtest::SaveFuzzSeed("pdf_content", c.seed, c.pdf);
    LPDFDocument document;
    ASSERT_EQ(document.OpenMemory(nullptr, c.pdf.data(), c.pdf.size(), 0, nullptr), 0) << c.name;
    const uint64_t before = document.GetFile()->GetStreamLoadCount();
    LPDFRenderOptions options;
    options.dpi = 144;
    LImageBuffer ours;
    bool incomplete = true;
    ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, ours, nullptr, &incomplete), 0)
        << c.name << ": " << document.GetErrorText();
    EXPECT_FALSE(incomplete) << c.name;
    // The page's contents, each form once, and one try at the missing object.
    EXPECT_LE(document.GetFile()->GetStreamLoadCount() - before, uint64_t{levels} + 3) << c.name;

    qvtest::TempDir dir;
    qvtest::WriteFile(dir.file("tree.pdf"), c.pdf);
    const pdfrender::Rgb theirs =
        pdfrender::RenderWithPdftoppm(pdftoppm, dir.file("tree.pdf"), 1, 144, dir.file("ref"));
    const double psnr = pdfrender::Psnr(pdfrender::FromBuffer(ours), theirs);
    EXPECT_GE(psnr, 35.0) << c.name;
    printf("[ psnr ] %s: %.2f dB\n", c.name, psnr);
  }
}

}  // namespace

namespace {

// A page in two colours, or with its right half left blank, under a group of two crossing
// circles painted in the state /T, the group laid over the page in the state /A.
std::string CirclesGroupPage(bool blankRight, const std::string& group, const std::string& inner,
                             const std::string& outer) {
  const std::string under = blankRight ? "0.2 0.4 0.9 rg 0 0 100 160 re f "
                                       : "0.2 0.4 0.9 rg 0 0 100 160 re f "
                                         "0.9 0.8 0.2 rg 100 0 100 160 re f ";
  return HandMadePage(under + "q /A gs /G Do Q",
                      "<< /ExtGState << /A << " + outer + " >> >> /XObject << /G 5 0 R >> >>",
                      {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << "
                                      "/S /Transparency " + group + " >> /Resources << /ExtGState "
                                      "<< /T << " + inner + " >> >> >>",
                                      pdfproducers::kTwoCircles)}});
}

struct PeerCase {
  const char* name;
  std::string pdf;
};

// Each page against every peer given, at least minPsnr dB from each.
void ExpectPeersAgree(const std::vector<PeerCase>& cases, double minPsnr, bool withPdftoppm) {
  const std::string mutool = qvtest::FindTool("mutool"), gs = qvtest::FindTool("gs");
  const std::string pdftoppm = withPdftoppm ? qvtest::FindTool("pdftoppm") : "";
  if (mutool.empty() && gs.empty()) GTEST_SKIP() << "neither mutool nor gs is installed";
  qvtest::TempDir dir;
  for (const PeerCase& c : cases) {
    const std::string path = dir.file("page.pdf");
    qvtest::WriteFile(path, c.pdf);
    qvtest::SaveFuzzSeed("pdf_content", std::string(c.name).substr(0, 16) + ".pdf", c.pdf);
    const pdfrender::Rgb ours = pdfrender::RenderFirstPage(path);
    const struct {
      const char* name;
      pdfrender::Rgb page;
    } peers[] = {
        {"mutool", mutool.empty() ? pdfrender::Rgb() : pdfrender::RenderWithMutool(mutool, path, dir.file("m.ppm"))},
        {"gs", gs.empty() ? pdfrender::Rgb() : pdfrender::RenderWithGhostscript(gs, path, dir.file("g.ppm"))},
        {"pdftoppm", pdftoppm.empty() ? pdfrender::Rgb() : pdfrender::RenderWithPdftoppm(pdftoppm, path, 1, 72, dir.file("p"))}};
    for (const auto& peer : peers) {
      if (peer.page.width == 0) continue;
      const double psnr = pdfrender::Psnr(ours, peer.page);
      EXPECT_GE(psnr, minPsnr) << c.name << " against " << peer.name;
      printf("[ psnr ] %s against %s: %.2f dB\n", c.name, peer.name, psnr);
    }
  }
}

TEST(PdfRenderGroups, KnockoutGroupsPaintEachThingOverTheGroupsBackdrop) {
  // pdftoppm does not knock out; both other peers do.
  ExpectPeersAgree(
      {{"knockout isolated", CirclesGroupPage(false, "/I true /K true", "/ca 0.6", "/ca 1")},
       {"knockout isolated multiply", CirclesGroupPage(false, "/I true /K true", "/ca 0.8 /BM /Multiply", "/ca 0.7")},
       {"knockout", CirclesGroupPage(false, "/K true", "/ca 0.6", "/ca 1")},
       {"knockout multiply", CirclesGroupPage(false, "/K true", "/ca 0.8 /BM /Multiply", "/ca 0.7")},
       {"knockout difference in screen", CirclesGroupPage(false, "/K true", "/ca 0.8 /BM /Difference", "/ca 0.8 /BM /Screen")}},
      36, false);
}

TEST(PdfRenderGroups, GlyphsInAKnockoutGroupReplaceWhatTheGroupHeld) {
  // A half-opaque blue sheet and a tall red I over it at half opacity, in an isolated knockout
  // group: the I's stem shows red over white, the sheet blue over white.
  const std::string pdf = HandMadePage(
      "q /G Do Q", "<< /XObject << /G 5 0 R >> >>",
      {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S "
                      "/Transparency /I true /K true >> /Resources << /ExtGState << /T << /ca 0.5 "
                      ">> >> /Font << /F1 6 0 R >> >>",
                      "/T gs 0 0 1 rg 0 0 200 160 re f 1 0 0 rg BT /F1 200 Tf 50 10 Td (I) Tj ET")},
       {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  qvtest::TempDir dir;
  qvtest::WriteFile(dir.file("page.pdf"), pdf);
  const pdfrender::Rgb page = pdfrender::RenderFirstPage(dir.file("page.pdf"));
  ASSERT_EQ(page.height, 160);
  auto near = [&](int x, int y, int r, int g, int b) {
    const uint8_t* p = &page.pixels[(static_cast<size_t>(y) * page.width + x) * 3];
    EXPECT_NEAR(p[0], r, 2) << x << ", " << y;
    EXPECT_NEAR(p[1], g, 2) << x << ", " << y;
    EXPECT_NEAR(p[2], b, 2) << x << ", " << y;
  };
  near(78, 80, 255, 128, 128);
  near(150, 80, 128, 128, 255);
}

TEST(PdfRenderHandMade, AGridOfLinesOfNoWidthTakesWholePixels) {
  // Lines of width 0 are the thinnest the device draws, one pixel: at fractional places, more
  // of them in one path than a short path holds, and under a matrix that shrinks them. pdftoppm
  // draws them so; mutool draws them faint.
  std::string grid = "0 G 0 w";
  for (int i = 0; i <= 40; ++i) {
    const std::string x = std::to_string(i * 5 + 0.3);
    grid += " " + x + " 0 m " + x + " 160 l";
  }
  for (int i = 0; i <= 32; ++i) {
    const std::string y = std::to_string(i * 5 + 0.7);
    grid += " 0 " + y + " m 200 " + y + " l";
  }
  grid += " S 0.25 0 0 0.25 0 0 cm";
  for (int i = 0; i < 40; ++i) {
    const std::string y = std::to_string(i * 13.1 + 2);
    grid += " 12 " + y + " m 780 " + y + " l";
  }
  const std::string pdf = HandMadePage(grid + " S", "<< >>", {});
  qvtest::TempDir dir;
  qvtest::WriteFile(dir.file("grid.pdf"), pdf);
  qvtest::SaveFuzzSeed("pdf_content", "hairline_grid.pdf", pdf);
  const pdfrender::Rgb ours = pdfrender::RenderFirstPage(dir.file("grid.pdf"));
  int greys = 0;
  for (const uint8_t v : ours.pixels) greys += v != 0 && v != 255;
  EXPECT_EQ(greys, 0);
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  const double psnr =
      pdfrender::Psnr(ours, pdfrender::RenderWithPdftoppm(pdftoppm, dir.file("grid.pdf"), 1, 72, dir.file("p")));
  EXPECT_GE(psnr, 40);
  printf("[ psnr ] hairline grid against pdftoppm: %.2f dB\n", psnr);
}

TEST(PdfRenderGroups, BlendModesOverABlankPageAreaMixWithNothing) {
  ExpectPeersAgree(
      {{"difference group over a blank half", CirclesGroupPage(true, "", "/ca 0.8 /BM /Difference", "/ca 1")},
       {"group in screen over a blank half", CirclesGroupPage(true, "", "/ca 0.8 /BM /Difference", "/ca 0.8 /BM /Screen")},
       {"difference fills over a blank half",
        HandMadePage(std::string("0.2 0.4 0.9 rg 0 0 100 160 re f ") + pdfproducers::kTwoCircles,
                     "<< /ExtGState << /T << /ca 0.8 /BM /Difference >> >> >>", {})}},
      38, true);
}

}  // namespace
