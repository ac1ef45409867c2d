// The SVG writer: documents that xmllint accepts and rsvg-convert draws as the source was drawn,
// escaping of every text it writes, definitions and numbers as the format expects them, and files
// replaced only when complete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SvgTestUtil.h"
#include "vector/LDrawingItems.h"
#include "vector/render/LDrawingOps.h"
#include "vector/writers/LDrawingExport.h"
#include "vector/writers/LSvgWriter.h"

namespace {

std::string Written(const LDrawingPage& page) {
  LStringLongTemplate<char> out;
  EXPECT_EQ(WriteDrawingPageSVG(nullptr, out, page), 0);
  return out.CStr();
}

// One xmllint run over every file.
void ExpectWellFormed(const std::vector<std::string>& paths) {
  QV_REQUIRE_TOOL(xmllint, "xmllint");
  std::vector<std::string> command = {xmllint, "--noout"};
  command.insert(command.end(), paths.begin(), paths.end());
  const qvtest::ToolResult r = qvtest::RunTool(command);
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
}

class CancelNow : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return true; }
};

TEST(SvgWriterDocuments, FixturesRoundTripThroughTheWriter) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  qvtest::TempDir dir;
  std::vector<std::string> files;
  for (const svgtest::Fixture& fixture : svgtest::Fixtures()) {
    const std::string name = fixture.name;
    LDrawingPage page;
    ASSERT_EQ(svgtest::ReadSvg(fixture.svg, &page), 0) << name;
    const std::string written = dir.file(name + ".out.svg");
    ASSERT_EQ(SaveDrawingPageAsSVG(nullptr, written.c_str(), &page), 0) << name;
    files.push_back(written);
    // rsvg-convert draws the written file as we draw the source.
    ASSERT_TRUE(svgtest::RenderSvgToPng(fixture.svg, dir.file(name + ".png")));
    ASSERT_TRUE(svgtest::RsvgToPng(written, dir.file(name + ".out.png"))) << name;
    const double rmse = svgtest::PngRmse(dir.file(name + ".png"), dir.file(name + ".out.png"));
    EXPECT_GE(rmse, 0) << name;
    EXPECT_LE(rmse, fixture.maxRmse + 0.04) << name;
  }
  ExpectWellFormed(files);
}

TEST(SvgWriterDocuments, MaskedLayersKeepTheirMasks) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  qvtest::TempDir dir;
  const std::string source = dir.file("masked.svg"), written = dir.file("masked.out.svg");
  ASSERT_TRUE(qvtest::WriteFile(source, svgtest::MaskedLayersSvg()));
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(svgtest::MaskedLayersSvg(), &page), 0);
  ASSERT_EQ(SaveDrawingPageAsSVG(nullptr, written.c_str(), &page), 0);
  ExpectWellFormed({written});
  ASSERT_TRUE(svgtest::RsvgToPng(source, dir.file("source.png")));
  ASSERT_TRUE(svgtest::RsvgToPng(written, dir.file("written.png")));
  // Unmasked, the red band stays solid to its end and the green one hides the blue field.
  const double rmse = svgtest::PngRmse(dir.file("source.png"), dir.file("written.png"));
  ASSERT_GE(rmse, 0);
  const double db = -20 * std::log10(std::max(rmse, 1e-6));
  RecordProperty("db", std::to_string(db));
  EXPECT_GE(db, 40.0) << rmse;
}

TEST(SvgWriterText, EscapesEveryTextItWrites) {
  LDrawingPage page;
  page.width = page.height = 100;
  auto* text = new LDrawingText;
  text->SetFontFamily("O'Neil \"Sans\" & <Co>");
  text->font.size = 12;
  text->fill.kind = LDrawingPaint::kSolid;
  // A span full of characters to escape, non-UTF-8 bytes and line breaks.
  text->AppendSpan("a<b>&'\"\xFF\r\nz", 10, 20);
  std::string long259(250, 'x');
  long259 += "\xE2\x82\xAC\xE2\x82\xAC&";  // two euros and an ampersand at the end
  text->AppendSpan(long259.c_str(), 10, 40);
  text->clip.MoveTo(0, 0);
  text->clip.AddText("clip's \"text\"", text->font, 0, text->clip.matrix);
  page.AppendItem(text);
  qvtest::TempDir dir;
  const std::string path = dir.file("text.svg");
  ASSERT_EQ(SaveDrawingPageAsSVG(nullptr, path.c_str(), &page), 0);
  ExpectWellFormed({path});
  const std::string svg = qvtest::ReadFile(path);
  EXPECT_NE(svg.find("font-family='O&#39;Neil &quot;Sans&quot; &amp; &lt;Co&gt;'"),
            std::string::npos);
  EXPECT_NE(svg.find(">a&lt;b&gt;&amp;&#39;&quot;\xEF\xBF\xBD z</tspan>"), std::string::npos);
  // Nothing is cut: both euros and the escaped ampersand arrive whole.
  EXPECT_NE(svg.find("\xE2\x82\xAC\xE2\x82\xAC&amp;</tspan>"), std::string::npos);
  EXPECT_NE(svg.find("clip&#39;s &quot;text&quot;"), std::string::npos);
}

TEST(SvgWriterText, BoundedEscapingNeverCutsAnEntityOrACharacter) {
  char buffer[16];
  struct Case {
    const char* text;
    uint64_t capacity;
    const char* expected;
  } cases[] = {
      {"ab&cd", 4, "ab"},           // "&amp;" would not fit whole
      {"ab\xE2\x82\xAC", 4, "ab"},  // the euro would not fit whole
      {"a\r\nb", 16, "a<br>b"},    {"a\n\nb", 16, "a<p>b"},
      {"a<", 16, "a&lt;"},         {"end\n", 16, "end<br>"},
  };
  for (const Case& c : cases) {
    LMarkupBuffer out = {buffer, 0, c.capacity};
    EscapeTextForMarkup(&out, c.text, true);
    EXPECT_EQ(std::string(buffer, out.length), c.expected) << c.text;
  }
}

TEST(SvgWriterFormat, DefinitionsNumbersAndOpacities) {
  LDrawingPage page;
  page.width = page.height = 10;
  auto gradient = [](int kind) {
    LDrawingPaint paint;
    paint.kind = kind;
    paint.stops.stopCount = 2;
    paint.stops.positions[1] = 1;
    return paint;
  };
  auto* first = new LDrawingRectangle;
  first->width.value = first->height.value = 5;
  first->stroke = gradient(LDrawingPaint::kRadialGradient);
  first->fill = gradient(LDrawingPaint::kLinearGradient);
  first->clip.AddLine(0, 0, 1, 1);
  page.AppendItem(first);
  auto* path = new LDrawingPath;
  const float move[2] = {1e-7f, -1e-7f}, line[2] = {1.0000001f, -2.5f};
  const float arc[7] = {5, 5, 30, 1, 0, 2.9999998f, 4};
  path->AppendCommand(LDrawingPathCommand::kMoveTo, move, 2);
  path->AppendCommand(LDrawingPathCommand::kLineTo, line, 2);
  path->AppendCommand(LDrawingPathCommand::kArcTo, arc, 7);
  path->stroke.colour.alpha = 128;
  page.AppendItem(path);
  const std::string svg = Written(page);
  const size_t radial = svg.find("RadialGradient000001"), linear = svg.find("LinearGradient000002");
  const size_t clip = svg.find("ClipPath000003");
  EXPECT_NE(radial, std::string::npos);
  EXPECT_NE(linear, std::string::npos);
  EXPECT_NE(clip, std::string::npos);
  EXPECT_NE(svg.find("d='M0 0 L1 -2.500000 A5 5 30 1 0 3.000000 4'"), std::string::npos) << svg;
  EXPECT_NE(svg.find("stroke-opacity='0.501961'"), std::string::npos);
  // A second document starts its numbers again.
  EXPECT_NE(Written(page).find("RadialGradient000001"), std::string::npos);
}

TEST(SvgWriterFiles, TargetsAreReplacedOnlyWhenComplete) {
  qvtest::TempDir dir;
  LDrawingPage page;
  page.width = page.height = 10;
  page.AppendItem(new LDrawingRectangle);
  const std::string target = dir.file("keep.svg");
  ASSERT_TRUE(qvtest::WriteFile(target, "old"));
  CancelNow cancel;
  EXPECT_EQ(SaveDrawingPageAsSVG(&cancel, target.c_str(), &page), 1);
  EXPECT_EQ(qvtest::ReadFile(target), "old");
  // A folder that cannot take the file: failure, and nothing left behind.
  EXPECT_EQ(SaveDrawingPageAsSVG(nullptr, dir.file("missing/x.svg").c_str(), &page), 2);
  // A new file has the mode of any file the user creates: 0666 less the umask (a replaced one
  // keeps its own).
  for (mode_t mask : {022, 077}) {
    unlink(target.c_str());
    const mode_t before = umask(mask);
    const int saved = SaveDrawingPageAsSVG(nullptr, target.c_str(), &page);
    umask(before);
    EXPECT_EQ(saved, 0);
    EXPECT_NE(qvtest::ReadFile(target).find("<svg"), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
  }
}

TEST(SvgWriterFiles, DocumentsExportPerPageWithTheWorstResult) {
  qvtest::TempDir dir;
  LDrawingDocument document;
  for (int i = 0; i < 12; ++i) {
    auto* page = new LDrawingPage;
    page->width = page->height = 10;
    ASSERT_TRUE(document.AppendPage(page));
  }
  const LImageCodec svg(kImageCodecSVG);
  ASSERT_EQ(ExportDrawingDocument(nullptr, svg, dir.file("out.svg").c_str(), &document, nullptr),
            0);
  for (const char* name : {"out-page01.svg", "out-page12.svg"}) {
    EXPECT_NE(qvtest::ReadFile(dir.file(name)).find("<svg"), std::string::npos) << name;
  }
  // A page that cannot be written fails the export even when later pages succeed.
  ASSERT_EQ(mkdir(dir.file("dir-page01.svg").c_str(), 0755), 0);
  EXPECT_EQ(ExportDrawingDocument(nullptr, svg, dir.file("dir.svg").c_str(), &document, nullptr),
            2);
  EXPECT_FALSE(qvtest::ReadFile(dir.file("dir-page12.svg")).empty());
  // EPS holds one page; PDF needs settings; a format no drawing is written in fails.
  EXPECT_EQ(ExportDrawingDocument(nullptr, LImageCodec(kImageCodecEPS), dir.file("x.eps").c_str(),
                                  &document, nullptr),
            2);
  EXPECT_EQ(ExportDrawingDocument(nullptr, LImageCodec(kImageCodecPDF), dir.file("x.pdf").c_str(),
                                  &document, nullptr),
            2);
  EXPECT_EQ(ExportDrawingPage(nullptr, LImageCodec(kImageCodecPNG), dir.file("x.png").c_str(),
                              document.GetPage(0), nullptr),
            2);
  // The format given is written, whatever the name says (a temporary file's name says nothing).
  ASSERT_EQ(
      ExportDrawingPage(nullptr, svg, dir.file("named.pdf").c_str(), document.GetPage(0), nullptr),
      0);
  EXPECT_EQ(qvtest::ReadFile(dir.file("named.pdf")).rfind("<?xml", 0), 0u);
  EXPECT_EQ(DrawingExportPageDigits(10), 1);
  EXPECT_EQ(DrawingExportPageDigits(11), 2);
  EXPECT_EQ(DrawingExportPageDigits(1000), 3);
}

}  // namespace
