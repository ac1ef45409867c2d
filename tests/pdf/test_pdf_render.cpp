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
  cairo_surface_t* image = pdfrender::RampSurface(32, 24);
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
  // A third page of text in embedded fonts (TrueType and CFF subsets, as fontconfig gives them).
  cairo_identity_matrix(cr);
  const char* faces[] = {"Liberation Serif", "DejaVu Sans", "Liberation Mono"};
  for (int i = 0; i < 3; ++i) {
    cairo_select_font_face(cr, faces[i], CAIRO_FONT_SLANT_NORMAL,
                           i == 1 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14 + 6 * i);
    cairo_set_source_rgb(cr, 0.1 * i, 0, 0.3);
    cairo_move_to(cr, 20, 60 + 90 * i);
    cairo_show_text(cr, "Quick brown fox 0123");
    cairo_move_to(cr, 20, 90 + 90 * i);
    cairo_show_text(cr, "jumps over lazy dogs!");
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return qvtest::ReadFile(path);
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
                      "lineto stroke\n"
                      "/Helvetica findfont 24 scalefont setfont 0 0 0.5 setrgbcolor 30 330 moveto "
                      "(Standard Helvetica text) show\n"
                      "/Times-Bold findfont 18 scalefont setfont 30 300 moveto (Times bold line) show\n"
                      "showpage\n");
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
    // Debian's security policy forbids the "PDF" coder; its writer answers as "EPDF" too.
    const auto r = qvtest::RunTool({convert, dir.file("in.ppm"), "-compress", "zip", "epdf:" + out});
    ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
    cases.push_back({"imagemagick", out});
  }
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

// A one-page PDF around a content stream and the page's resources.
std::string HandMadePage(const std::string& content, const std::string& resources,
                         const std::vector<std::pair<int, std::string>>& objects,
                         const std::string& pageExtras = "") {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 160] /Contents 4 0 R /Resources " +
                  resources + " " + pageExtras + " >>");
  b.Stream(4, "", content);
  for (const auto& o : objects) b.Raw(""), b.Object(o.first, o.second);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

std::string StreamBody(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

TEST(PdfRenderHandMade, PatternsFormsImagesShadingsAndRotationMatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  std::string rgbImage;
  for (int i = 0; i < 6 * 4; ++i) rgbImage += std::string{static_cast<char>(i * 10), static_cast<char>(255 - i * 10), static_cast<char>(i * 5)};
  const std::string indexed("\x00\x01\x02\x03\x03\x02\x01\x00", 8);  // 4 x 2 indices
  struct Case {
    const char* name;
    std::string pdf;
    bool allowShift = false;
    // pdftoppm draws tiled cells a pixel off and leaves seams along cell edges, so the tiling
    // case is held to a lower figure here and to exact colours below.
    double minPsnr = 30.0;
  };
  const std::vector<Case> cases = {
      {"tiling pattern, coloured and uncoloured",
       HandMadePage("/Pattern cs /P1 scn 10 10 80 60 re f "
                    "/Cs1 cs 0.9 0.1 0.1 /P2 scn 110 10 80 60 re f "
                    "/Pattern CS /P1 SCN 6 w 20 100 m 180 140 l S",
                    "<< /Pattern << /P1 5 0 R /P2 6 0 R >> /ColorSpace << /Cs1 [/Pattern /DeviceRGB] >> >>",
                    // Cells large enough that the pixel grid's rounding at cell edges stays small.
                    {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 40] "
                                    "/XStep 40 /YStep 40 /Resources << >>",
                                    "0 0 1 rg 0 0 20 20 re f 1 1 0 rg 20 20 20 20 re f")},
                     {6, StreamBody("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 32 32] "
                                    "/XStep 32 /YStep 32 /Matrix [1 0 0 1 4 0] /Resources << >>",
                                    "4 4 m 28 4 l 16 28 l f")}}),
       true, 20.0},
      {"form XObject with its own matrix, bbox clip and resources",
       HandMadePage("q 1 0 0 1 20 20 cm /F1 Do Q 0.5 g /F1 Do",
                    "<< /XObject << /F1 5 0 R >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 60 40] "
                                    "/Matrix [1 0.2 -0.2 1 50 30] /Resources << /ExtGState << /G1 << /ca 0.5 >> >> >>",
                                    "/G1 gs 0 0.6 0 rg -10 -10 100 100 re f 1 0 0 RG 4 w 0 0 m 60 40 l S")}})},
      {"images: RGB, Indexed, inline, image mask",
       HandMadePage("q 60 0 0 40 10 10 cm /Im1 Do Q q 80 0 0 40 100 10 cm /Im2 Do Q "
                    "q 40 0 0 30 10 100 cm BI /W 4 /H 2 /BPC 8 /CS /G ID \x20\x60\xa0\xe0\xff\xc0\x80\x40 EI Q "
                    "q 0 0 1 rg 50 0 0 50 120 90 cm BI /W 8 /H 8 /IM true ID " +
                        std::string("\x81\x42\x24\x18\x18\x24\x42\x81") + " EI Q",
                    "<< /XObject << /Im1 5 0 R /Im2 6 0 R >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Image /Width 6 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceRGB", rgbImage)},
                     {6, StreamBody("/Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                                    "/ColorSpace [/Indexed /DeviceRGB 3 <ff0000 00ff00 0000ff ffff00>]",
                                    indexed)}})},
      {"axial and radial shadings with sh and a shading pattern",
       HandMadePage("q 10 10 80 60 re W n /Sh1 sh Q q /Pattern cs /P1 scn 100 10 90 140 re f Q "
                    "q 10 80 80 70 re W n /Sh2 sh Q",
                    "<< /Shading << /Sh1 5 0 R /Sh2 7 0 R >> /Pattern << /P1 6 0 R >> >>",
                    {{5, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 90 0] "
                         "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>"},
                     {6, "<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceGray "
                         "/Coords [145 80 0 145 80 60] /Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> "
                         "/Extend [false true] >> >>"},
                     {7, "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 80 0 150] "
                         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0] /N 1 >> >>"}})},
      {"soft masks: luminosity with a backdrop, alpha, and None",
       HandMadePage("q /M1 gs 1 0 0 rg 10 10 180 140 re f Q q /M2 gs 0 0 1 rg 20 20 80 60 re f /M0 gs 0 1 0 rg 120 100 60 40 re f Q",
                    "<< /ExtGState << /M1 << /SMask << /S /Luminosity /G 5 0 R /BC [0.2] >> >> "
                    "/M2 << /SMask << /S /Alpha /G 6 0 R >> >> /M0 << /SMask /None >> >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency /CS /DeviceGray >> "
                                    "/Resources << /Shading << /S 7 0 R >> >>",
                                    "0 0 200 80 re W n /S sh")},
                     {6, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency >> "
                                    "/Resources << /ExtGState << /H << /ca 0.4 >> >> >>",
                                    "/H gs 0 g 20 20 40 60 re f")},
                     {7, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
                         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"}})},
      {"rotated page, CMYK and dashes",
       HandMadePage("0 1 1 0 k 10 10 100 50 re f [6 3] 0 d 3 w 1 J 0 0 0 1 K 20 80 m 180 150 l S "
                    "0.2 0.5 0.9 rg 120 30 m 180 30 180 90 120 90 c h B",
                    "<< >>", {}, "/Rotate 90")},
  };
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

}  // namespace
