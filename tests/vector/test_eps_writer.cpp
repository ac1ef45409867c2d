// The EPS writer, run by Ghostscript: documents that run without error, draw close to the SVG
// rendering on white, and carry texts and font names that no input can turn into PostScript.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SvgTestUtil.h"
#include "vector/LDrawingItems.h"
#include "vector/writers/LEpsWriter.h"

namespace {

struct GsRun {
  bool ok = false;
  std::string output;
};

// Runs the file through Ghostscript's null device: no output, every operator executed.
GsRun RunGhostscript(const std::string& gs, const std::string& eps) {
  const qvtest::ToolResult r =
      qvtest::RunTool({gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage", eps});
  return {r.exitCode == 0 && r.output.find("Error") == std::string::npos &&
              r.errorOutput.find("Error") == std::string::npos,
          r.output + r.errorOutput};
}

bool GhostscriptToPng(const std::string& gs, const std::string& eps, const std::string& png) {
  return qvtest::RunTool({gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m",
                          "-dEPSCrop", "-r96", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                          "-sOutputFile=" + png, eps})
             .exitCode == 0;
}

// The page rendered by us and flattened on white, the way the EPS is seen on paper.
bool RenderOnWhite(const std::string& svg, const std::string& png) {
  LDrawingPage page;
  if (svgtest::ReadSvg(svg, &page) != 0) return false;
  page.bitDepth = 0;
  LImageBuffer image;
  if (RenderDrawingPage(nullptr, &image, &page, nullptr) != 0) return false;
  LImageBuffer bgra;
  return bgra.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGRA32) &&
         bgra.ConvertFrom(image) && svgtest::WritePng(bgra, png);
}

TEST(EpsWriterGhostscript, FixturesRunAndDrawCloseToTheirRendering) {
  QV_REQUIRE_TOOL(gs, "gs");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  // PostScript paints opaque and knows no patterns; its fonts are the standard ones.
  const std::pair<const char*, double> bounds[] = {
      {"shapes", 0.05},
      {"paths", 0.05},
      {"transforms", 0.03},
      {"gradients", 0.15},
      {"patterns", 0.45},
      {"clips", 0.06},
      {"text", 0.2},
      {"images", 0.15},
      {"css", 0.05},
      {"markers", 0.05},
      {"radial-focus", 0.12},
      {"pattern-bbox", 0.4},
      {"marker-boxes", 0.08},
      {"text-placement", 0.2},
      {"marker-overflow", 0.05},
      {"css-selectors", 0.05},
      {"viewports-and-languages", 0.05},
      {"marker-arcs", 0.05},
      // PostScript text here is filled or stroked, not both; its fonts are the standard ones.
      {"paint-order-dash-offset", 0.2},
      {"letter-spacing-overline", 0.25},
      {"baseline-shift", 0.2}};
  const std::vector<svgtest::Fixture> fixtures = svgtest::Fixtures();
  // One Ghostscript run draws every document, one page each, and fails on any error.
  std::vector<std::string> command = {gs,
                                      "-q",
                                      "-dNOPAUSE",
                                      "-dBATCH",
                                      "-dSAFER",
                                      "-sDEVICE=png16m",
                                      "-dEPSCrop",
                                      "-r96",
                                      "-dTextAlphaBits=4",
                                      "-dGraphicsAlphaBits=4",
                                      "-sOutputFile=" + dir.file("eps%d.png")};
  for (const svgtest::Fixture& fixture : fixtures) {
    LDrawingPage page;
    ASSERT_EQ(svgtest::ReadSvg(fixture.svg, &page), 0) << fixture.name;
    const std::string eps = dir.file(std::string(fixture.name) + ".eps");
    ASSERT_EQ(SaveDrawingPageAsEPS(nullptr, eps.c_str(), &page), 0) << fixture.name;
    command.push_back(eps);
  }
  const qvtest::ToolResult run = qvtest::RunTool(command);
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errorOutput;
  EXPECT_EQ((run.output + run.errorOutput).find("Error"), std::string::npos) << run.errorOutput;
  std::vector<std::pair<std::string, std::string>> drawn;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    const std::string name = fixtures[i].name;
    ASSERT_TRUE(RenderOnWhite(fixtures[i].svg, dir.file(name + ".png"))) << name;
    drawn.emplace_back(dir.file(name + ".png"), dir.file("eps" + std::to_string(i + 1) + ".png"));
  }
  const std::vector<double> measured = qvtest::RmseOnWhite(drawn);
  for (size_t i = 0; i < fixtures.size(); ++i) {
    const std::string name = fixtures[i].name;
    const double rmse = measured[i];
    double bound = 0;
    for (const auto& b : bounds)
      if (name == b.first) bound = b.second;
    EXPECT_GE(rmse, 0) << name;
    EXPECT_LE(rmse, bound) << name;
    RecordProperty("rmse_" + name, std::to_string(rmse));
  }
}

TEST(EpsWriterGhostscript, ShapesImagesAndTextDrawWhereTheyBelong) {
  QV_REQUIRE_TOOL(gs, "gs");
  qvtest::TempDir dir;
  // A 2 x 2 picture, red on top, blue below; an ellipse twice as wide as high; a shape with
  // neither paint; a polygon; a centred, underlined text.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 2, 1);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 0, 1, 2, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  LMemoryBlock png;
  ASSERT_TRUE(EncodeSurfaceAsPng(surface, &png));
  cairo_surface_destroy(surface);
  LStringLongTemplate<char> base64;
  Base64EncodeToString(png.GetData(), png.GetSize(), base64, kBase64NoLineBreaks);
  const std::string svg =
      std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120">
<image x="0" y="0" width="40" height="40" preserveAspectRatio="none" href="data:image/png;base64,)svg") +
      base64.CStr() + R"svg("/>
<ellipse cx="100" cy="20" rx="40" ry="10" fill="black"/>
<rect x="60" y="40" width="40" height="40" fill="none" stroke="none"/>
<polygon points="10,60 40,60 25,90" fill="green"/>
<text x="120" y="110" font-size="16" text-anchor="middle" text-decoration="underline">Mid</text>
</svg>)svg";
  const std::string eps = dir.file("check.eps"), out = dir.file("check.png");
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(svg, &page), 0);
  ASSERT_EQ(SaveDrawingPageAsEPS(nullptr, eps.c_str(), &page), 0);
  const std::string text = qvtest::ReadFile(eps);
  for (const char* procedure : {"/centeralign", "/rightalign", "/underlineshow"})
    EXPECT_NE(text.find(procedure), std::string::npos) << procedure;
  EXPECT_NE(text.find("%%BoundingBox: 0 0 120 90"), std::string::npos);
  ASSERT_TRUE(RunGhostscript(gs, eps).ok);
  ASSERT_TRUE(GhostscriptToPng(gs, eps, out));
  // Read back through the SVG wrapping of our own reader: the PNG becomes a drawable page.
  const std::string pngBytes = qvtest::ReadFile(out);
  LImageBuffer image;
  ASSERT_TRUE(DecodeDrawingPicture(reinterpret_cast<const uint8_t*>(pngBytes.data()),
                                   pngBytes.size(), 7, &image));
  ASSERT_EQ(image.GetWidth(), 160);
  auto rgb = [&](int x, int y) { return painttest::Pixel(image, x, y).ToWord() & 0xFFFFFF; };
  EXPECT_EQ(rgb(20, 5), 0xFF0000u);  // the picture's top row stays on top
  EXPECT_EQ(rgb(20, 35), 0x0000FFu);
  EXPECT_EQ(rgb(100, 20), 0x000000u);  // the ellipse: wide, not round
  EXPECT_EQ(rgb(135, 20), 0x000000u);
  EXPECT_EQ(rgb(100, 7), 0xFFFFFFu);
  EXPECT_EQ(rgb(80, 60), 0xFFFFFFu);  // neither filled nor stroked
  EXPECT_NE(rgb(25, 70), 0xFFFFFFu);  // the polygon is there
  int box[4];
  ASSERT_TRUE(painttest::InkBox(image, 0xFFFFFFFF, box));
  // The text's ink lies on both sides of its anchor at x 120.
  bool left = false, right = false;
  for (int y = 95; y < 120; ++y) {
    for (int x = 100; x < 140; ++x) {
      if (rgb(x, y) != 0xFFFFFFu) (x < 120 ? left : right) = true;
    }
  }
  EXPECT_TRUE(left && right);
}

TEST(EpsWriterGhostscript, TextsAndFontNamesCannotInjectPostScript) {
  QV_REQUIRE_TOOL(gs, "gs");
  qvtest::TempDir dir;
  LDrawingPage page;
  page.width = page.height = 100;
  page.mmPerUnitX = page.mmPerUnitY = 25.4f / 96;
  auto* text = new LDrawingText;
  text->SetFontFamily("Evil) cvn findfont (x) print quit (");
  text->font.size = 12;
  text->fill.kind = LDrawingPaint::kSolid;
  text->AppendSpan("a) show (INJECTED) print flush quit (\\", 10, 50);
  text->AppendSpan("caf\xC3\xA9 \xE2\x82\xAC \x01", 10, 80);
  page.AppendItem(text);
  const std::string eps = dir.file("inject.eps");
  ASSERT_EQ(SaveDrawingPageAsEPS(nullptr, eps.c_str(), &page), 0);
  const GsRun run = RunGhostscript(gs, eps);
  EXPECT_TRUE(run.ok) << run.output;
  EXPECT_EQ(run.output.find("INJECTED"), std::string::npos);
  const std::string written = qvtest::ReadFile(eps);
  EXPECT_NE(written.find("(a\\) show \\(INJECTED\\) print flush quit \\(\\\\)"), std::string::npos);
  // Latin-1 where it can, a question mark where it cannot, octal for control bytes.
  EXPECT_NE(written.find("(caf\\351 ? \\001)"), std::string::npos);
}

TEST(EpsWriterGhostscript, MaskedLayersDrawAsTheirMasksLetThemThrough) {
  QV_REQUIRE_TOOL(gs, "gs");
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  qvtest::TempDir dir;
  const std::string source = dir.file("masked.svg"), eps = dir.file("masked.eps");
  ASSERT_TRUE(qvtest::WriteFile(source, svgtest::MaskedLayersSvg()));
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(svgtest::MaskedLayersSvg(), &page), 0);
  ASSERT_EQ(SaveDrawingPageAsEPS(nullptr, eps.c_str(), &page), 0);
  ASSERT_TRUE(RunGhostscript(gs, eps).ok) << RunGhostscript(gs, eps).output;
  ASSERT_TRUE(GhostscriptToPng(gs, eps, dir.file("eps.png")));
  ASSERT_TRUE(svgtest::RsvgToPng(source, dir.file("source.png")));
  const double rmse = qvtest::RmseOnWhite(dir.file("source.png"), dir.file("eps.png"));
  ASSERT_GE(rmse, 0);
  const double db = -20 * std::log10(std::max(rmse, 1e-6));
  RecordProperty("db", std::to_string(db));
  EXPECT_GE(db, 27.0) << rmse;
}

TEST(EpsWriterEncoding, Ascii85) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {{"", "~>"},
               {std::string(4, '\0'), "z~>"},
               {"Man ", "9jqo^~>"},
               {"Ma", "9jn~>"},
               {"\xFF\xFF\xFF\xFF", "s8W-!~>"}};
  for (const Case& c : cases) {
    LStringLongTemplate<char> out;
    AppendAscii85(out, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_STREQ(out.CStr(), c.text);
  }
}

}  // namespace
