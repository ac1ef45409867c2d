// SVG documents written for the tests, read by our reader and rendered at 96 dpi, against
// rsvg-convert's renderings of the same files; and SVG through the codec table: decoding from
// memory and from files (plain and gzip-compressed), and the SVG-wrapped PNG output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "SvgTestUtil.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "vector/svg/SvgCodec.h"
#include "vector/svg/SvgSource.h"

namespace {

using svgtest::ExpectTableMatchesRsvgConvert;

TEST(SvgRenderFixtures, MatchRsvgConvertWithinTheirBounds) {
  ExpectTableMatchesRsvgConvert(svgtest::Fixtures());
}

TEST(SvgRenderFixtures, PatternsMatchRsvgConvertWithinTheirBounds) {
  ExpectTableMatchesRsvgConvert(svgtest::PatternFixtures());
}

TEST(SvgRenderFixtures, MasksMatchRsvgConvertWithinTheirBounds) {
  const std::vector<svgtest::Fixture> table = svgtest::MaskFixtures();
  for (const svgtest::Fixture& fixture : table) {
    const std::string name = fixture.name;
    if (name == "mask-content-box" || name == "mask-masked-content" || name == "mask-on-use")
      qvtest::SaveFuzzSeed("svg", name + ".svg", fixture.svg);
  }
  ExpectTableMatchesRsvgConvert(table);
}

// Rendered at three times their size, patterns draw their cells at the device's resolution as
// rsvg-convert does: sharp cell edges, no seams where tiles meet, and the fill and stroke
// opacity of what they paint.
TEST(SvgRenderFixtures, PatternsAtThreeTimesTheirSizeMatchRsvgConvert) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const std::vector<svgtest::Fixture> table = svgtest::PatternFixtures();
  const char* const names[] = {"pattern-simple",  "pattern-fraction",
                               "pattern-content-box", "pattern-transform",
                               "pattern-opacity", "pattern-stroke-opacity"};
  std::vector<std::pair<std::string, std::string>> drawn;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto fixture = std::find_if(table.begin(), table.end(), [&](const svgtest::Fixture& f) {
      return std::string(f.name) == name;
    });
    ASSERT_NE(fixture, table.end());
    const std::string svg = dir.file(std::string(name) + ".svg");
    const std::string ours = dir.file(std::string(name) + ".ours.png");
    const std::string theirs = dir.file(std::string(name) + ".rsvg.png");
    ASSERT_TRUE(qvtest::WriteFile(svg, fixture->svg));
    LDrawingPage page;
    ASSERT_EQ(svgtest::ReadSvg(fixture->svg, &page), 0);
    LDrawingRenderOptions options;
    options.dpi = 288;
    LImageBuffer image;
    ASSERT_EQ(RenderDrawingPage(nullptr, &image, &page, &options), 0);
    ASSERT_TRUE(svgtest::WritePng(image, ours));
    ASSERT_TRUE(qvtest::RunToolOnce({rsvg, "-z", "3", svg, "-o", theirs}, {svg}));
    drawn.emplace_back(ours, theirs);
  }
  const std::vector<double> measured = qvtest::RmseOnWhite(drawn);
  for (size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_GE(measured[i], 0);
    EXPECT_LE(measured[i], 0.005);
    testing::Test::RecordProperty(std::string("rmse_x3_") + names[i], std::to_string(measured[i]));
  }
}

// Elements named through a prefix bound to the SVG namespace, the root included, draw as
// rsvg-convert draws them; a prefix bound elsewhere names no SVG element.
TEST(SvgRenderFixtures, PrefixedSvgElementsDrawLikeRsvgConvert) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string svg =
      "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns:o=\"urn:other\" width=\"60\" "
      "height=\"40\"><svg:rect width=\"60\" height=\"40\" fill=\"white\"/>"
      "<svg:g fill=\"blue\"><svg:rect x=\"5\" y=\"5\" width=\"20\" height=\"10\"/>"
      "<o:rect x=\"30\" y=\"5\" width=\"20\" height=\"10\"/></svg:g>"
      "<p:circle xmlns:p=\"http://www.w3.org/2000/svg\" cx=\"45\" cy=\"28\" r=\"8\" "
      "fill=\"red\"/></svg:svg>";
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("p.svg"), svg));
  ASSERT_TRUE(svgtest::RenderSvgToPng(svg, dir.file("ours.png")));
  ASSERT_TRUE(svgtest::RsvgReferenceToPng(dir.file("p.svg"), dir.file("theirs.png")));
  const double rmse = svgtest::Rmse(dir.file("ours.png"), dir.file("theirs.png"));
  EXPECT_GE(rmse, 0);
  EXPECT_LE(rmse, 0.02);
}

// Elements given through an internal entity, nested in another, are read as elements, as
// rsvg-convert reads them; markup entities that multiply past the budget are refused.
TEST(SvgRenderFixtures, MarkupEntitiesDrawLikeRsvgConvert) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string svg =
      "<!DOCTYPE svg [\n  <!ENTITY Box \"<rect x='5' y='5' width='20' height='20' "
      "fill='green'/>\">\n  <!ENTITY Two \"&Box;<circle cx='45' cy='20' r='10' "
      "fill='blue'/>\">\n]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" "
      "height=\"40\">&Two;<text x='2' y='38' font-size='8'>&amp;</text></svg>";
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("e.svg"), svg));
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(svg, &page), 0);
  ASSERT_TRUE(svgtest::RenderSvgToPng(svg, dir.file("ours.png")));
  ASSERT_TRUE(svgtest::RsvgReferenceToPng(dir.file("e.svg"), dir.file("theirs.png")));
  const double rmse = svgtest::Rmse(dir.file("ours.png"), dir.file("theirs.png"));
  EXPECT_GE(rmse, 0);
  EXPECT_LE(rmse, 0.03);
  std::string bomb = "<!DOCTYPE svg [<!ENTITY m0 \"<g/>\">";
  for (int i = 1; i <= 8; ++i) {
    bomb += "<!ENTITY m" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&m" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><svg xmlns=\"http://www.w3.org/2000/svg\">&m8;</svg>";
  LDrawingPage refused;
  EXPECT_EQ(svgtest::ReadSvg(bomb, &refused), 2);
}

TEST(SvgRenderFixtures, PageSizeViewBoxAndAspectRatio) {
  struct Case {
    const char* svg;
    int width, height;
  } cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"/>)", 200, 100},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 50 40"/>)", 50, 40},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="2in" height="10mm"/>)", 192, 37},
      // The declared size stands; the view box is fitted into it, centred.
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 50 50">
           <rect width="50" height="50"/></svg>)",
       200, 100},
      // One side given: the other follows the view box's proportions.
      {R"(<svg xmlns="http://www.w3.org/2000/svg" height="200pt" viewBox="0 0 1557 777"/>)", 534,
       266},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" viewBox="0 0 40 10"/>)", 100, 25},
      // Without size and view box the content decides.
      {R"(<svg xmlns="http://www.w3.org/2000/svg"><rect x="10" y="10" width="30" height="20"/></svg>)",
       40, 30},
  };
  for (const Case& c : cases) {
    LDrawingPage page;
    ASSERT_EQ(svgtest::ReadSvg(c.svg, &page), 0) << c.svg;
    LImageBuffer image;
    LDefaultProgressHandler progress;
    ASSERT_EQ(RenderDrawingPage(&progress, &image, &page, nullptr), 0) << c.svg;
    EXPECT_EQ(image.GetWidth(), c.width) << c.svg;
    EXPECT_EQ(image.GetHeight(), c.height) << c.svg;
  }
  // The 50 x 50 view box in 200 x 100 is scaled by 2 and centred: black from x 50 to 150.
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(cases[3].svg, &page), 0);
  LImageBuffer image;
  ASSERT_EQ(RenderDrawingPage(nullptr, &image, &page, nullptr), 0);
  EXPECT_EQ(painttest::Pixel(image, 40, 50).alpha, 0);
  EXPECT_EQ(painttest::Pixel(image, 60, 50).alpha, 255);
  EXPECT_EQ(painttest::Pixel(image, 140, 50).alpha, 255);
  EXPECT_EQ(painttest::Pixel(image, 160, 50).alpha, 0);
}

TEST(SvgCodecRoutes, DecodesFromMemoryAndFilesPlainAndCompressed) {
  ASSERT_TRUE(RegisterSvgCodec());
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">)"
                          R"(<rect x="10" y="0" width="10" height="20" fill="red"/></svg>)";
  LImageBuffer image;
  LMemoryReader source(reinterpret_cast<const uint8_t*>(svg.data()), svg.size());
  LImageDecodeRequest request;
  request.memorySource = &source;
  request.id = kImageCodecSVG;
  request.out = &image;
  LDefaultProgressHandler progress;
  ASSERT_EQ(DispatchMemoryDecoder(&progress, &request), 0);
  EXPECT_EQ(request.sourceBitsPerPixel, 32);
  ASSERT_EQ(image.GetPixelFormat(), PixelFormatBGRA32);
  EXPECT_EQ(image.GetWidth(), 30);
  // Transparent white where nothing is drawn.
  EXPECT_EQ(painttest::Pixel(image, 2, 10).ToWord(), 0x00FFFFFFu);
  EXPECT_EQ(painttest::Pixel(image, 15, 10).ToWord(), 0xFFFF0000u);

  qvtest::TempDir dir;
  std::string packed;
  ASSERT_TRUE(GzipText(svg.data(), svg.size(), &packed));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("a.svgz"), packed));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("b.svg"), svg));
  for (const char* name : {"a.svgz", "b.svg"}) {
    LDrawingPage page;
    ASSERT_EQ(LoadSvgFileIntoPage(&progress, dir.file(name).c_str(), &page, 96), 0) << name;
    EXPECT_EQ(page.width, 30);
    EXPECT_EQ(page.items.Count(), 1u);
  }
  // The file road of the codec table unpacks compressed SVG in memory too.
  LImageBuffer loaded;
  LImageLoadRequest load;
  load.SetPath(dir.file("a.svgz").c_str());
  load.out = &loaded;
  ASSERT_EQ(LoadImageFromRequest(&progress, &load), 0);
  EXPECT_EQ(loaded.GetWidth(), 30);
  EXPECT_EQ(painttest::Pixel(loaded, 15, 10).ToWord(), 0xFFFF0000u);
  // The image source renders at the resolution asked for.
  LImageFileReader reader;
  reader.SetResolution(192, 192);
  ASSERT_EQ(reader.Open(&progress, dir.file("b.svg").c_str(), 3000), 0);
  ASSERT_EQ(reader.GetFrameCount(), 1u);
  LImageBuffer large;
  ASSERT_EQ(reader.DecodeFrame(&progress, &large, 1), 0);
  EXPECT_EQ(large.GetWidth(), 60);
  EXPECT_EQ(large.GetHeight(), 40);
  EXPECT_EQ(painttest::Pixel(large, 30, 20).ToWord(), 0xFFFF0000u);
  // A damaged compressed file fails cleanly.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("c.svgz"), packed.substr(0, packed.size() / 2)));
  LDrawingPage page;
  EXPECT_EQ(LoadSvgFileIntoPage(&progress, dir.file("c.svgz").c_str(), &page, 96), 2);
}

TEST(SvgCodecRoutes, WrapsImagesAsPngInAFixedDocument) {
  ASSERT_TRUE(RegisterSvgCodec());
  LImageBuffer image = painttest::MakeImage(3, 2, 0xFF102030);
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kImageCodecSVG;
  request.memoryOutput = &output;
  LDefaultProgressHandler progress;
  ASSERT_EQ(DispatchMemoryEncoder(&progress, &request), 0);
  const std::string text(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 11u);
  EXPECT_EQ(text.compare(text.size() - 8, 8, "</svg>\r\n"), 0);
  EXPECT_NE(text.find(" width=\"3\"\r\n height=\"2\">\r\n"), std::string::npos);
  EXPECT_NE(text.find("<image x=\"0\" y=\"0\" width=\"3\" height=\"2\"\r\n"), std::string::npos);
  // It reads back as the same picture.
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(text, &page), 0);
  LImageBuffer back;
  ASSERT_EQ(RenderDrawingPage(&progress, &back, &page, nullptr), 0);
  ASSERT_EQ(back.GetWidth(), 3);
  EXPECT_EQ(painttest::Pixel(back, 1, 1).ToWord(), 0xFF102030u);
}

}  // namespace
