// PDF files written by independent producers (cairo here) and by hand, shared by the render tests
// of the raster device and of the drawing model.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace pdfproducers {

// Vector art of every kind cairo writes: fills with alpha, strokes with widths, dashes, caps
// and joins, curves, even-odd fills, clips, linear and radial gradients and an image.
inline void DrawVectorArt(cairo_t* cr) {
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

inline std::string MakeCairoPdf(const std::string& path) {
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

// A one-page PDF around a content stream and the page's resources.
inline std::string HandMadePage(const std::string& content, const std::string& resources,
                                const std::vector<std::pair<int, std::string>>& objects,
                                const std::string& pageExtras = "",
                                const std::string& catalogExtras = "") {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtras + " >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 160] /Contents 4 0 R /Resources " +
                  resources + " " + pageExtras + " >>");
  b.Stream(4, "", content);
  for (const auto& o : objects) b.Raw(""), b.Object(o.first, o.second);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

inline std::string StreamBody(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

struct ProducerPdf {
  std::string name;
  std::string pdf;
};

// The cairo file and, where the tools are installed, its qpdf object-stream rewrite, a
// Ghostscript page (vectors, CMYK, an image, standard fonts) and an ImageMagick picture page.
inline std::vector<ProducerPdf> MakeProducerPdfs(const qvtest::TempDir& dir) {
  std::vector<ProducerPdf> cases;
  const std::string cairoPdf = dir.file("cairo.pdf");
  MakeCairoPdf(cairoPdf);
  cases.push_back({"cairo", cairoPdf});
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (!qpdf.empty()) {
    const std::string rewritten = dir.file("objstm.pdf");
    const auto r = qvtest::RunTool({qpdf, "--object-streams=generate", cairoPdf, rewritten});
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    if (r.exitCode == 0) cases.push_back({"qpdf", rewritten});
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
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    if (r.exitCode == 0) cases.push_back({"ghostscript", out});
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
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    if (r.exitCode == 0) cases.push_back({"imagemagick", out});
  }
  return cases;
}

struct HandMadeCase {
  const char* name;
  std::string pdf;
  bool allowShift = false;
  // pdftoppm draws tiled cells a pixel off and leaves seams along cell edges, so the tiling
  // case is held to a lower figure here and to exact colours below.
  double minPsnr = 30.0;
};

// A page of content marked with optional-content groups 10 (A) and 11 (B) and memberships of
// them: all-on (M1), any-on (M2), the expression "not B" (M3), any-off (M4); a form and an image
// carrying B; nested marks; a membership written in place, which marks nothing.
constexpr const char* kOptionalContent =
    "/OC /A BDC 1 0 0 rg 10 10 40 40 re f EMC "
    "/OC /B BDC 0 0 1 rg 60 10 40 40 re f /Fm Do q 20 0 0 20 0 0 cm /Im Do Q EMC "
    "/OC /M1 BDC 0 1 0 rg 110 10 40 40 re f EMC "
    "/OC /M2 BDC 1 1 0 rg 10 60 40 40 re f EMC "
    "/OC /M3 BDC 0 1 1 rg 60 60 40 40 re f EMC "
    "/OC /M4 BDC 0.5 0 0 rg 150 10 40 40 re f EMC "
    "/OC /A BDC /OC /B BDC 1 0 1 rg 110 60 40 40 re f EMC 0.5 g 150 60 40 40 re f EMC "
    "/OC << /Type /OCMD /OCGs [11 0 R] >> BDC 0 0.5 0 rg 10 110 30 30 re f EMC "
    "/Span << /MCID 0 >> BDC 0 0 0.5 rg 50 110 30 30 re f EMC "
    "/Fm Do q 30 0 0 30 150 110 cm /Im Do Q";
constexpr const char* kOptionalResources =
    "<< /Properties << /A 10 0 R /B 11 0 R /M1 12 0 R /M2 13 0 R /M3 14 0 R /M4 17 0 R >> "
    "/XObject << /Fm 15 0 R /Im 16 0 R >> >>";
inline std::vector<std::pair<int, std::string>> OptionalContentObjects() {
  return {
      {10, "<< /Type /OCG /Name (A) >>"},
      {11, "<< /Type /OCG /Name (B) >>"},
      {12, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>"},
      {13, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOn >>"},
      {14, "<< /Type /OCMD /OCGs [10 0 R] /VE [/Not 11 0 R] >>"},
      {15, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] /OC 11 0 R",
                      "0 g 100 110 40 40 re f")},
      {16, StreamBody("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /OC 11 0 R",
                      std::string(4, '\0'))},
      {17, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOff >>"}};
}

// Forty upright lines of width 0.01 in one path, and slanted, curved and dashed thin lines.
inline std::string HairlineContent() {
  std::string content = "0 G 0.01 w";
  for (int i = 0; i < 40; ++i) content += " " + std::to_string(12 + i * 4.5) + " 10 m 0 140 rl";
  return content +
         " S 0.02 w 10 10 m 190 150 l S 0.1 w 10 150 m 190 10 l S 0.05 w 20 30 m 60 140 100 0 "
         "180 120 c S [4 2] 0 d 10 75 m 190 95 l S";
}

// A red and a blue circle that cross, drawn in the graphics state /T.
inline constexpr char kTwoCircles[] =
    "/T gs 1 0 0 rg 100 80 m 100 113 73 140 40 140 c 7 140 -20 113 -20 80 c "
    "-20 47 7 20 40 20 c 73 20 100 47 100 80 c f "
    "0 0 1 rg 180 80 m 180 113 153 140 120 140 c 87 140 60 113 60 80 c "
    "60 47 87 20 120 20 c 153 20 180 47 180 80 c f";
inline constexpr char kTwoCirclesResources[] =
    "/Resources << /ExtGState << /T << /ca 0.6 >> >> >>";

// Hand-made pages: tiling patterns, forms, images, shadings, soft masks, rotation, CMYK, dashes.
inline std::vector<HandMadeCase> MakeHandMadeCases() {
  std::string rgbImage;
  for (int i = 0; i < 6 * 4; ++i) rgbImage += std::string{static_cast<char>(i * 10), static_cast<char>(255 - i * 10), static_cast<char>(i * 5)};
  const std::string indexed("\x00\x01\x02\x03\x03\x02\x01\x00", 8);  // 4 x 2 indices
  const std::vector<HandMadeCase> cases = {
      {"tiling pattern, coloured and uncoloured",
       HandMadePage(
           "/Pattern cs /P1 scn 10 10 80 60 re f "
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
       HandMadePage(
           "q 1 0 0 1 20 20 cm /F1 Do Q 0.5 g /F1 Do", "<< /XObject << /F1 5 0 R >> >>",
           {{5,
             StreamBody(
                 "/Type /XObject /Subtype /Form /BBox [0 0 60 40] "
                 "/Matrix [1 0.2 -0.2 1 50 30] /Resources << /ExtGState << /G1 << /ca 0.5 >> >> >>",
                 "/G1 gs 0 0.6 0 rg -10 -10 100 100 re f 1 0 0 RG 4 w 0 0 m 60 40 l S")}})},
      {"images: RGB, Indexed, inline, image mask",
       HandMadePage(
           "q 60 0 0 40 10 10 cm /Im1 Do Q q 80 0 0 40 100 10 cm /Im2 Do Q "
           "q 40 0 0 30 10 100 cm BI /W 4 /H 2 /BPC 8 /CS /G ID \x20\x60\xa0\xe0\xff\xc0\x80\x40 "
           "EI Q "
           "q 0 0 1 rg 50 0 0 50 120 90 cm BI /W 8 /H 8 /IM true ID " +
               std::string("\x81\x42\x24\x18\x18\x24\x42\x81") + " EI Q",
           "<< /XObject << /Im1 5 0 R /Im2 6 0 R >> >>",
           {{5, StreamBody("/Type /XObject /Subtype /Image /Width 6 /Height 4 /BitsPerComponent 8 "
                           "/ColorSpace /DeviceRGB",
                           rgbImage)},
            {6, StreamBody("/Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 "
                           "/ColorSpace [/Indexed /DeviceRGB 3 <ff0000 00ff00 0000ff ffff00>]",
                           indexed)}})},
      {"axial and radial shadings with sh and a shading pattern",
       HandMadePage("q 10 10 80 60 re W n /Sh1 sh Q q /Pattern cs /P1 scn 100 10 90 140 re f Q "
                    "q 10 80 80 70 re W n /Sh2 sh Q",
                    "<< /Shading << /Sh1 5 0 R /Sh2 7 0 R >> /Pattern << /P1 6 0 R >> >>",
                    {{5,
                      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 90 0] "
                      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
                      "/Extend [true true] >>"},
                     {6,
                      "<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceGray "
                      "/Coords [145 80 0 145 80 60] /Function << /FunctionType 2 /Domain [0 1] /C0 "
                      "[1] /C1 [0] /N 1 >> "
                      "/Extend [false true] >> >>"},
                     {7,
                      "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 80 0 150] "
                      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0] /N "
                      "1 >> >>"}})},
      {"soft masks: luminosity with a backdrop, alpha, and None",
       HandMadePage(
           "q /M1 gs 1 0 0 rg 10 10 180 140 re f Q q /M2 gs 0 0 1 rg 20 20 80 60 re f /M0 gs 0 1 0 "
           "rg 120 100 60 40 re f Q",
           "<< /ExtGState << /M1 << /SMask << /S /Luminosity /G 5 0 R /BC [0.2] >> >> "
           "/M2 << /SMask << /S /Alpha /G 6 0 R >> >> /M0 << /SMask /None >> >> >>",
           {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S "
                           "/Transparency /CS /DeviceGray >> "
                           "/Resources << /Shading << /S 7 0 R >> >>",
                           "0 0 200 80 re W n /S sh")},
            {6,
             StreamBody(
                 "/Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency >> "
                 "/Resources << /ExtGState << /H << /ca 0.4 >> >> >>",
                 "/H gs 0 g 20 20 40 60 re f")},
            {7,
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
             "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"}})},
      {"rotated page, CMYK and dashes",
       HandMadePage("0 1 1 0 k 10 10 100 50 re f [6 3] 0 d 3 w 1 J 0 0 0 1 K 20 80 m 180 150 l S "
                    "0.2 0.5 0.9 rg 120 30 m 180 30 180 90 120 90 c h B",
                    "<< >>", {}, "/Rotate 90")},
      // Two translucent circles in a transparency group painted at half opacity: where no group
      // is painted whole (the drawing model), each circle takes the group's opacity.
      {"transparency group of two translucent circles",
       HandMadePage(
           "q /Half gs /G Do Q",
           "<< /ExtGState << /Half << /ca 0.5 >> >> /XObject << /G 5 0 R >> >>",
           {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] "
                           "/Group << /S /Transparency /CS /DeviceRGB >> "
                           "/Resources << /ExtGState << /T << /ca 0.6 >> >> >>",
                           "/T gs 1 0 0 rg 100 80 m 100 113 73 140 40 140 c 7 140 -20 113 -20 80 c "
                           "-20 47 7 20 40 20 c 73 20 100 47 100 80 c f "
                           "0 0 1 rg 180 80 m 180 113 153 140 120 140 c 87 140 60 113 60 80 c "
                           "60 47 87 20 120 20 c 153 20 180 47 180 80 c f")}})},
      // Circles in Soft Light inside an isolated group: they mix with the group's transparent
      // start, not with the white page under it (which would hide them), and the group is then
      // laid over the page; its mode list names an unknown mode first.
      {"isolated group of circles in soft light",
       HandMadePage(
           "0.8 1 0.8 rg 0 0 100 160 re f /G Do",
           "<< /XObject << /G 5 0 R >> >>",
           {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] "
                           "/Group << /S /Transparency /I true >> "
                           "/Resources << /ExtGState << /T << /ca 0.7 /BM [/Unknown /SoftLight] >> >> >>",
                           "/T gs 1 0 0 rg 100 80 m 100 113 73 140 40 140 c 7 140 -20 113 -20 80 c "
                           "-20 47 7 20 40 20 c 73 20 100 47 100 80 c f "
                           "0 0 1 rg 180 80 m 180 113 153 140 120 140 c 87 140 60 113 60 80 c "
                           "60 47 87 20 120 20 c 153 20 180 47 180 80 c h 30 30 m f")}})},
      // A group that is not isolated mixes its modes with what lies under it on the page, also
      // when the group itself is laid over the page at an opacity or in a mode of its own.
      {"non-isolated group of multiplied circles at half opacity",
       HandMadePage("0.8 1 0.3 rg 0 0 100 160 re f q /Half gs /G Do Q",
                    "<< /ExtGState << /Half << /ca 0.5 >> >> /XObject << /G 5 0 R >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] "
                                    "/Group << /S /Transparency >> /Resources << /ExtGState << /T "
                                    "<< /ca 0.8 /BM /Multiply >> >> >>",
                                    kTwoCircles)}})},
      {"non-isolated group of differences laid over the page in screen mode",
       HandMadePage("0.2 0.4 0.9 rg 0 0 100 160 re f 0.9 0.8 0.2 rg 100 0 100 160 re f "
                    "q /Screen gs /G Do Q",
                    "<< /ExtGState << /Screen << /ca 0.6 /BM /Screen >> >> "
                    "/XObject << /G 5 0 R >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] "
                                    "/Group << /S /Transparency >> /Resources << /ExtGState << /T "
                                    "<< /ca 0.8 /BM /Difference >> >> >>",
                                    kTwoCircles)}})},
      {"non-isolated group of exclusions at an opacity",
       HandMadePage("0.2 0.4 0.9 rg 0 0 100 160 re f 0.9 0.8 0.2 rg 100 0 100 160 re f "
                    "q /Faint gs /G Do Q",
                    "<< /ExtGState << /Faint << /ca 0.7 >> >> /XObject << /G 5 0 R >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 160] "
                                    "/Group << /S /Transparency >> /Resources << /ExtGState << /T "
                                    "<< /ca 0.9 /BM /Exclusion >> >> >>",
                                    kTwoCircles)}})},
      // Lines thinner than a pixel: a grid of more lines than are set on whole pixels, slanted,
      // curved and dashed ones. The peers draw each about a quarter of a pixel strong, where
      // lines as thin as written would all but vanish.
      {"hairlines thinner than a pixel", HandMadePage(HairlineContent(), "<< >>", {}), false, 36.0},
      // Groups A (on) and B (off by the default configuration): content marked B, forms and
      // images carrying B, and memberships that come out off are hidden; the rest shows.
      {"optional content off in the default configuration",
       HandMadePage(kOptionalContent, kOptionalResources, OptionalContentObjects(), "",
                    "/OCProperties << /OCGs [10 0 R 11 0 R] /D << /OFF [11 0 R] >> >>")},
      {"optional content with the base state off",
       HandMadePage(
           kOptionalContent, kOptionalResources, OptionalContentObjects(), "",
           "/OCProperties << /OCGs [10 0 R 11 0 R] /D << /BaseState /OFF /ON [10 0 R] >> >>")},
  };
  return cases;
}

}  // namespace pdfproducers
