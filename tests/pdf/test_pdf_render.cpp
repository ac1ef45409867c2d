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
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace {

// Vector art of every kind cairo writes: fills with alpha, strokes with widths, dashes, caps
// and joins, curves, even-odd fills, clips, linear and radial gradients and an image.
void DrawVectorArt(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0.9, 0.95, 1.0);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 0.8, 0.1, 0.1, 1);
  cairo_rectangle(cr, 20, 20, 120, 80);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 0.1, 0.2, 0.9, 0.5);
  cairo_arc(cr, 130, 90, 50, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_line_width(cr, 6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
  cairo_set_source_rgb(cr, 0.1, 0.6, 0.2);
  cairo_move_to(cr, 200, 30);
  cairo_curve_to(cr, 260, 0, 300, 120, 360, 60);
  cairo_line_to(cr, 380, 140);
  cairo_stroke(cr);
  const double dashes[2] = {12, 6};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_width(cr, 3);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, 30, 150, 200, 100);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  // Even-odd star.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgb(cr, 0.9, 0.6, 0.0);
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const double x = 330 + 60 * cos(a), y = 220 + 60 * sin(a);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // Gradients, one under a clip and a rotation.
  cairo_pattern_t* linear = cairo_pattern_create_linear(20, 300, 220, 300);
  cairo_pattern_add_color_stop_rgb(linear, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(linear, 1, 0, 0, 1);
  cairo_set_source(cr, linear);
  cairo_rectangle(cr, 20, 280, 200, 60);
  cairo_fill(cr);
  cairo_pattern_destroy(linear);
  cairo_save(cr);
  cairo_translate(cr, 330, 360);
  cairo_rotate(cr, 0.4);
  cairo_arc(cr, 0, 0, 70, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_pattern_t* radial = cairo_pattern_create_radial(0, 0, 5, 0, 0, 80);
  cairo_pattern_add_color_stop_rgb(radial, 0, 1, 1, 0.2);
  cairo_pattern_add_color_stop_rgb(radial, 1, 0.2, 0.5, 0.1);
  cairo_set_source(cr, radial);
  cairo_paint(cr);
  cairo_pattern_destroy(radial);
  cairo_restore(cr);
  // An image, scaled up.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 32, 24);
  uint8_t* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = data + y * stride + 4 * x;
      p[0] = static_cast<uint8_t>(x * 8), p[1] = static_cast<uint8_t>(y * 10),
      p[2] = static_cast<uint8_t>(255 - x * 8), p[3] = 255;
    }
  cairo_surface_mark_dirty(image);
  cairo_save(cr);
  cairo_translate(cr, 40, 420);
  cairo_scale(cr, 4, 4);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

std::string MakeCairoPdf(const std::string& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 420, 540);
  cairo_t* cr = cairo_create(surface);
  DrawVectorArt(cr);
  cairo_show_page(cr);
  // A second page: thin and hairline strokes and nested transforms.
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int i = 0; i < 10; ++i) {
    cairo_set_line_width(cr, 0.25 * (i + 1));
    cairo_move_to(cr, 20, 20 + i * 15);
    cairo_line_to(cr, 400, 40 + i * 15);
    cairo_stroke(cr);
  }
  cairo_translate(cr, 200, 350);
  for (int i = 0; i < 12; ++i) {
    cairo_rotate(cr, M_PI / 6);
    cairo_set_source_rgba(cr, i / 12.0, 0.3, 1 - i / 12.0, 0.7);
    cairo_rectangle(cr, 20, -8, 120, 16);
    cairo_fill(cr);
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return qvtest::ReadFile(path);
}

// PSNR of every page of the file against pdftoppm at 72 dpi; the lowest.
double WorstPagePsnr(const std::string& pdftoppm, const qvtest::TempDir& dir,
                     const std::string& pdf, int* pages) {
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
    const double psnr = pdfrender::Psnr(pdfrender::FromBuffer(ours), theirs);
    if (const char* dump = getenv("QV_PDF_RENDER_DUMP")) {
      const pdfrender::Rgb mine = pdfrender::FromBuffer(ours);
      std::string ppm = "P6\n" + std::to_string(mine.width) + " " + std::to_string(mine.height) + "\n255\n";
      ppm.append(mine.pixels.begin(), mine.pixels.end());
      const std::string base = std::string(dump) + "/" + std::to_string(static_cast<long>(pdf.size())) + "_" + std::to_string(page);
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
  struct Case {
    std::string name;
    std::string pdf;
  };
  std::vector<Case> cases;
  const std::string cairoPdf = dir.file("cairo.pdf");
  MakeCairoPdf(cairoPdf);
  cases.push_back({"cairo", cairoPdf});
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (!qpdf.empty()) {
    const std::string rewritten = dir.file("objstm.pdf");
    const auto r = qvtest::RunTool({qpdf, "--object-streams=generate", cairoPdf, rewritten});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    cases.push_back({"qpdf", rewritten});
  }
  const std::string ps2pdf = qvtest::FindTool("ps2pdf");
  if (!ps2pdf.empty()) {
    const std::string ps = dir.file("art.ps");
    qvtest::WriteFile(ps,
                      "%!PS-Adobe-3.0\n<< /PageSize [400 400] >> setpagedevice\n"
                      "0.2 0.4 0.8 setrgbcolor 40 40 200 120 rectfill\n"
                      "8 setlinewidth 1 setlinejoin 0.8 0 0 setrgbcolor newpath 60 300 moveto "
                      "200 380 340 220 360 300 curveto stroke\n"
                      "0 0.5 0 0.5 setcmykcolor newpath 300 100 60 0 360 arc fill\n"
                      "gsave 250 180 translate 40 40 scale 8 8 8 [8 0 0 -8 0 8]\n"
                      "<00ff00ff00ff00ff ff00ff00ff00ff00 00ff00ff00ff00ff ff00ff00ff00ff00"
                      " 00ff00ff00ff00ff ff00ff00ff00ff00 00ff00ff00ff00ff ff00ff00ff00ff00> "
                      "image grestore\n"
                      "[10 5] 0 setdash 2 setlinewidth 0 setgray newpath 20 20 moveto 380 380 "
                      "lineto stroke showpage\n");
    const std::string out = dir.file("gs.pdf");
    const auto r = qvtest::RunTool({ps2pdf, ps, out});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    cases.push_back({"ghostscript", out});
  }
  const std::string convert = qvtest::FindTool("convert");
  if (!convert.empty()) {
    std::string ppm = "P6\n64 48\n255\n";
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        ppm += static_cast<char>(x * 4);
        ppm += static_cast<char>(y * 5);
        ppm += static_cast<char>((x * y) & 0xFF);
      }
    qvtest::WriteFile(dir.file("in.ppm"), ppm);
    const std::string out = dir.file("magick.pdf");
    const auto r = qvtest::RunTool({convert, dir.file("in.ppm"), out});
    // Debian's security policy may forbid writing PDF; the other producers still count.
    if (r.exitCode == 0) cases.push_back({"imagemagick", out});
  }
  for (const Case& c : cases) {
    int pages = 0;
    const double psnr = WorstPagePsnr(pdftoppm, dir, c.pdf, &pages);
    EXPECT_GE(pages, 1) << c.name;
    EXPECT_GE(psnr, 30.0) << c.name;
    printf("[ psnr ] %s: %d pages, worst %.2f dB\n", c.name.c_str(), pages, psnr);
  }
}

}  // namespace
