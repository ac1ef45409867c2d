// SVG documents by chapter (structure, painting, text, patterns, markers), each feature drawn
// by us against rsvg-convert's drawing of it, or of the same picture spelled out where
// rsvg-convert does not draw the feature itself; and the bounds of documents drawn inside
// documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvgTestUtil.h"
#include "base/settings/LBase64.h"
#include "vector/LDrawingItems.h"

namespace {

const char kChapterHead[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="150">)svg";

std::string ChapterDoc(const std::string& body) { return kChapterHead + body + "</svg>"; }

// A document of the body in its own viewport, as a picture's data: URI.
std::string ChapterDataUri(const std::string& body) {
  const std::string svg =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)svg" +
      body + "</svg>";
  LStringLongTemplate<char> base64;
  Base64EncodeToString(reinterpret_cast<const uint8_t*>(svg.data()), svg.size(), base64,
                       kBase64NoLineBreaks);
  return std::string("data:image/svg+xml;base64,") + base64.CStr();
}

const char kChapterNested[] =
    R"svg(<circle cx="20" cy="20" r="18" fill="red"/><rect x="10" y="10" width="20" height="20" fill="blue"/>)svg";

// rsvg-convert draws a nested document as a picture, its edges smoothed by the scaling.
constexpr double kChapterNestedBound = 0.08;
// Glyphs are drawn by the same engine with slightly different hinting and advances.
constexpr double kChapterTextBound = 0.06;

TEST(SvgChapterStructure, OpacityLayersAndNestedDocuments) {
  const std::string uri = ChapterDataUri(kChapterNested);
  std::vector<svgtest::Fixture> table = {
      // Group opacity is laid on the group's drawing: its members do not show through each
      // other.
      {"group-opacity",
       ChapterDoc(R"svg(<g opacity="0.5"><rect x="20" y="20" width="100" height="80" fill="red"/><rect x="60" y="50" width="100" height="80" fill="blue"/></g>)svg"),
       0.01},
      {"nested-group-opacity",
       ChapterDoc(R"svg(<g opacity="0.7"><rect x="10" y="10" width="90" height="90" fill="green"/><g opacity="0.5"><circle cx="100" cy="75" r="50" fill="orange"/><circle cx="140" cy="75" r="40" fill="purple"/></g></g>)svg"),
       0.01},
      {"use-opacity",
       ChapterDoc(R"svg(<defs><g id="pair"><rect width="60" height="60" fill="teal"/><rect x="30" y="30" width="60" height="60" fill="gold"/></g></defs><use xlink:href="#pair" x="10" y="10" opacity="0.4"/><use xlink:href="#pair" x="100" y="40"/>)svg"),
       0.01},
      {"symbol-opacity",
       ChapterDoc(R"svg(<symbol id="s" viewBox="0 0 10 10"><circle cx="4" cy="5" r="4" fill="navy"/><circle cx="6" cy="5" r="4" fill="crimson"/></symbol><use href="#s" x="20" y="20" width="100" height="100" opacity="0.6"/>)svg"),
       0.01},
      // Pictures that are documents: drawn as documents, stretched, fitted and cut.
      {"image-svg-data",
       ChapterDoc(R"svg(<image x="10" y="10" width="80" height="80" xlink:href=")svg" + uri +
           R"svg("/><image x="110" y="10" width="80" height="40" xlink:href=")svg" + uri +
           R"svg("/><image x="110" y="70" width="80" height="40" preserveAspectRatio="none" xlink:href=")svg" +
           uri + R"svg("/><image x="10" y="100" width="80" height="40" preserveAspectRatio="xMinYMin slice" xlink:href=")svg" +
           uri + R"svg("/>)svg"),
       kChapterNestedBound},
      {"image-svg-opacity",
       ChapterDoc(R"svg(<rect width="200" height="150" fill="yellow"/><image x="20" y="20" width="110" height="110" opacity="0.5" xlink:href=")svg" +
           uri + R"svg("/>)svg"),
       kChapterNestedBound},
  };
  svgtest::ExpectTableMatchesRsvgConvert(table);
}

// A picture file that is a document, one that shows the document itself (drawn once inside,
// where it refers to itself no further), and two that show each other.
TEST(SvgChapterStructure, LinkedDocumentsAreDrawnOnceWithoutCycles) {
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(
      dir.file("nested.svg"),
      std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">)svg") +
          kChapterNested + "</svg>"));
  const std::string ping = ChapterDoc(
      R"svg(<rect x="5" y="5" width="40" height="40" fill="green"/><image x="60" y="10" width="120" height="120" xlink:href="pong.svg"/>)svg");
  const std::string pong = ChapterDoc(
      R"svg(<circle cx="100" cy="75" r="60" fill="orange"/><image x="0" y="0" width="200" height="150" xlink:href="ping.svg"/>)svg");
  ASSERT_TRUE(qvtest::WriteFile(dir.file("ping.svg"), ping));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("pong.svg"), pong));
  std::vector<svgtest::Fixture> table = {
      {"image-svg-file",
       ChapterDoc(R"svg(<image x="20" y="20" width="100" height="100" xlink:href="nested.svg"/>)svg"),
       kChapterNestedBound},
      {"image-self",
       ChapterDoc(R"svg(<rect x="10" y="10" width="50" height="50" fill="green"/><image x="80" y="10" width="100" height="100" xlink:href="image-self.svg"/>)svg"),
       kChapterNestedBound},
  };
  svgtest::ExpectTableMatchesRsvgConvert(table, &dir);
  // Documents that show each other end where one would be read inside itself.
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(ping, &page, dir.path()), 0);
  uint64_t frames = 0;
  for (const LDrawingItem* item = page.items.First(); item;) {
    if (item->kind != LDrawingItem::kGroup) {
      item = item->next;
      continue;
    }
    ++frames;
    item = static_cast<const LDrawingGroup*>(item)->items.First();
  }
  EXPECT_EQ(frames, 2u);  // pong, and ping inside it; not pong again
}

// The deepest chain of layers in the items.
int LayerDepthOf(const LDrawingList<LDrawingItem>& items) {
  int deepest = 0;
  for (const LDrawingItem* item = items.First(); item; item = item->next) {
    if (item->kind == LDrawingItem::kGroup)
      deepest = std::max(deepest, 1 + LayerDepthOf(static_cast<const LDrawingGroup*>(item)->items));
  }
  return deepest;
}

uint64_t LayerCountOf(const LDrawingList<LDrawingItem>& items) {
  uint64_t count = 0;
  for (const LDrawingItem* item = items.First(); item; item = item->next) {
    if (item->kind == LDrawingItem::kGroup)
      count += 1 + LayerCountOf(static_cast<const LDrawingGroup*>(item)->items);
  }
  return count;
}

// Documents inside documents inside documents, or many of them side by side, and layers of
// layers: each chain ends at its bound and the page is still drawn.
TEST(SvgChapterStructure, NestedDocumentsAndLayersAreBounded) {
  std::string deep = kChapterNested;
  for (int level = 0; level < 10; ++level) {
    deep = R"svg(<rect width="40" height="40" fill="none" stroke="black"/><image x="5" y="5" width="30" height="30" href=")svg" +
           ChapterDataUri(deep) + R"svg("/>)svg";
  }
  LDrawingPage chain;
  ASSERT_EQ(svgtest::ReadSvg(ChapterDoc(deep), &chain), 0);
  EXPECT_EQ(LayerDepthOf(chain.items), 4);
  qvtest::SaveFuzzSeed("svg", "nested-documents.svg", ChapterDoc(deep));

  // Ten pictures of a document of ten pictures of a document of ten...
  std::string wide = kChapterNested;
  for (int level = 0; level < 3; ++level) {
    const std::string uri = ChapterDataUri(wide);
    wide.clear();
    for (int i = 0; i < 10; ++i)
      wide += R"svg(<image x=")svg" + std::to_string(i * 4) + R"svg(" width="4" height="4" href=")svg" + uri + "\"/>";
  }
  LDrawingPage fan;
  ASSERT_EQ(svgtest::ReadSvg(ChapterDoc(wide), &fan), 0);
  EXPECT_EQ(LayerCountOf(fan.items), 64u);

  std::string layers = R"svg(<rect width="50" height="50" fill="red"/><circle cx="50" cy="50" r="30" fill="blue"/>)svg";
  // Each level draws beside the one inside it (a layer of one item is that item's opacity).
  for (int level = 0; level < 20; ++level) {
    layers = R"svg(<g opacity="0.95"><rect x=")svg" + std::to_string(level * 5) +
             R"svg(" y="100" width="4" height="4"/>)svg" + layers + "</g>";
  }
  LDrawingPage layered;
  ASSERT_EQ(svgtest::ReadSvg(ChapterDoc(layers), &layered), 0);
  EXPECT_EQ(LayerDepthOf(layered.items), 8);
  LImageBuffer image;
  EXPECT_EQ(RenderDrawingPage(nullptr, &image, &layered, nullptr), 0);
  qvtest::SaveFuzzSeed("svg", "layers-of-layers.svg", ChapterDoc(layers));
}

TEST(SvgChapterPainting, OpacityOfAWholeElementAndPaintsOfText) {
  const std::vector<svgtest::Fixture> table = {
      // An element's opacity covers its fill and stroke together: the stroke does not show the
      // fill through it.
      {"element-opacity",
       ChapterDoc(R"svg(<rect x="30" y="30" width="120" height="80" fill="yellow" stroke="black" stroke-width="20" opacity="0.5"/>)svg"),
       0.01},
      {"element-opacity-gradient",
       ChapterDoc(R"svg(<linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><circle cx="60" cy="75" r="45" fill="url(#g)" stroke="green" stroke-width="12" opacity="0.6"/><circle cx="140" cy="75" r="45" fill="none" stroke="url(#g)" stroke-width="12" opacity="0.6"/>)svg"),
       0.01},
      // A gradient in user space runs across the text's runs as across any shape.
      {"text-gradient",
       ChapterDoc(R"svg(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="200" y2="0"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><text x="10" y="60" font-size="40" font-family="DejaVu Sans" font-weight="bold" fill="url(#g)">Grad</text><text x="100" y="120" font-size="40" font-family="DejaVu Sans" font-weight="bold" fill="url(#g)" text-anchor="middle">ient</text>)svg"),
       0.04},
  };
  svgtest::ExpectTableMatchesRsvgConvert(table);
}

TEST(SvgChapterText, CharactersPlacedTurnedAndAnchoredByChunk) {
  const std::string font = R"svg( font-family="DejaVu Sans" font-size="20")svg";
  auto text = [&](const std::string& attributes, const std::string& content) {
    return "<text" + font + " " + attributes + ">" + content + "</text>";
  };
  const std::vector<svgtest::Fixture> table = {
      // The blank between chunks ends the first one, which its anchor centres with it.
      {"anchor-chunks",
       ChapterDoc(text(R"svg(x="100" y="40" text-anchor="middle")svg",
                R"svg(Middle <tspan x="100" y="70">second line</tspan> <tspan x="100" y="100">third</tspan>)svg")),
       kChapterTextBound},
      // rsvg-convert (2.54) takes only the first value of each list: the references spell the
      // characters' places out.
      {"x-y-lists",
       ChapterDoc(text(R"svg(x="10 40 70 100" y="40 50 60 50")svg", "ABCDE") +
           text(R"svg(x="20" y="110")svg", R"svg(<tspan x="20 60 100">xyz</tspan>end)svg")),
       kChapterTextBound,
       ChapterDoc(text(R"svg(x="10" y="40")svg", "A") + text(R"svg(x="40" y="50")svg", "B") +
           text(R"svg(x="70" y="60")svg", "C") + text(R"svg(x="100" y="50")svg", "DE") +
           text(R"svg(x="20" y="110")svg", "x") + text(R"svg(x="60" y="110")svg", "y") +
           text(R"svg(x="100" y="110")svg", "zend"))},
      {"lists-through-spans",
       ChapterDoc(text(R"svg(x="10 50 90 130" y="60")svg",
                R"svg(a<tspan fill="red">bc</tspan>d<tspan y="100">ef</tspan>)svg")),
       kChapterTextBound,
       ChapterDoc(text(R"svg(x="10" y="60")svg", "a") +
           text(R"svg(x="50" y="60" fill="red")svg", "b") +
           text(R"svg(x="90" y="60" fill="red")svg", "c") +
           text(R"svg(x="130" y="60")svg", "d<tspan y=\"100\">ef</tspan>"))},
      {"dx-dy-lists",
       ChapterDoc(text(R"svg(x="10" y="60" dx="0 10 10" dy="0 -10 20")svg", "abcd")),
       kChapterTextBound,
       ChapterDoc(text(R"svg(x="10" y="60")svg",
                R"svg(a<tspan dx="10" dy="-10">b</tspan><tspan dx="10" dy="20">cd</tspan>)svg"))},
      // Faces lighter than regular where the family has them, from the weight and the font
      // shorthand.
      {"light-weights",
       ChapterDoc(
           R"svg(<text x="10" y="60" font-family="DejaVu Sans" font-size="44" font-weight="300">Light</text><text x="10" y="130" style="font: 200 44px DejaVu Sans">thin</text>)svg"),
       kChapterTextBound},
      {"rotate-list",
       ChapterDoc(text(R"svg(x="20 70 120 170" y="80" rotate="0 30 60")svg", "ABCD")),
       kChapterTextBound,
       ChapterDoc(text(R"svg(x="20" y="80")svg", "A") +
           text(R"svg(x="70" y="80" transform="rotate(30 70 80)")svg", "B") +
           text(R"svg(x="120" y="80" transform="rotate(60 120 80)")svg", "C") +
           text(R"svg(x="170" y="80" transform="rotate(60 170 80)")svg", "D"))},
  };
  svgtest::ExpectTableMatchesRsvgConvert(table);
}

// A text length spreads the characters by equal steps so that the text advances by it, before
// the anchor places the chunk; rsvg-convert (2.54) does not, so the places are checked here.
TEST(SvgChapterText, TextLengthSpreadsCharactersBeforeTheAnchor) {
  struct Case {
    const char* attributes;
    float length;
    float end;  // where the last character ends
  } cases[] = {
      {R"svg(x="10" textLength="180")svg", 180, 190},
      {R"svg(x="190" textLength="100" text-anchor="end")svg", 100, 190},
      {R"svg(x="100" textLength="20" lengthAdjust="spacing" text-anchor="middle")svg", 20, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    LDrawingPage page;
    ASSERT_EQ(svgtest::ReadSvg(ChapterDoc(std::string("<text y=\"50\" font-family=\"DejaVu Sans\" "
                                                      "font-size=\"20\" ") +
                                          c.attributes + ">iiii</text>"),
                               &page),
              0);
    ASSERT_EQ(page.items.Count(), 1u);
    const auto* text = static_cast<const LDrawingText*>(page.items.First());
    std::vector<float> xs;
    for (const LDrawingTextSpan* span = text->spans.First(); span; span = span->next)
      xs.push_back(span->x);
    ASSERT_EQ(xs.size(), 4u);
    // Equal glyphs: equal steps, and the glyph's advance is what the spread leaves over.
    const float advance = c.length - (xs[3] - xs[0]);
    EXPECT_GT(advance, 1);
    for (int k = 1; k < 4; ++k)
      EXPECT_NEAR(xs[k] - xs[k - 1], advance + (c.length - 4 * advance) / 3, 0.01) << k;
    EXPECT_NEAR(xs[3] + advance, c.end, 0.01);
  }
}

TEST(SvgChapterPatterns, PatternsOnTextAndInLayers) {
  const std::string stripes =
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="8" height="8"><rect width="4" height="8" fill="red"/><rect x="4" width="4" height="8" fill="blue"/></pattern>)svg";
  const std::vector<svgtest::Fixture> table = {
      // Tiles stay where the text's space has them, run by run.
      {"pattern-text",
       ChapterDoc(stripes +
           R"svg(<text x="10" y="100" font-size="80" font-family="DejaVu Sans" font-weight="bold" fill="url(#p)">Pat</text>)svg"),
       kChapterTextBound},
      {"pattern-text-stroke",
       ChapterDoc(stripes +
           R"svg(<text x="13" y="90" font-size="70" font-family="DejaVu Sans" font-weight="bold" fill="none" stroke="url(#p)" stroke-width="5">Tile</text>)svg"),
       kChapterTextBound},
      // Patterned shapes under a group's opacity overlap as one layer.
      {"pattern-layer",
       ChapterDoc(stripes +
           R"svg(<rect width="200" height="150" fill="yellow"/><g opacity="0.5"><rect x="20" y="20" width="100" height="80" fill="url(#p)"/><circle cx="130" cy="90" r="50" fill="url(#p)"/></g>)svg"),
       0.01},
  };
  svgtest::ExpectTableMatchesRsvgConvert(table);
}

TEST(SvgChapterMarkers, MarkersShareTheirShapesLayer) {
  const std::string marker =
      R"svg(<marker id="m" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="8" markerHeight="8" orient="auto"><path d="M0 0 L10 5 L0 10 z" fill="red"/></marker>)svg";
  const std::vector<svgtest::Fixture> table = {
      // The shape's opacity covers its markers, and the markers over its stroke.
      {"marker-element-opacity",
       ChapterDoc(marker +
           R"svg(<path d="M20 75 L100 75 L180 40" fill="none" stroke="black" stroke-width="6" opacity="0.5" marker-start="url(#m)" marker-mid="url(#m)" marker-end="url(#m)"/>)svg"),
       0.01},
      {"marker-group-opacity",
       ChapterDoc(marker +
           R"svg(<g opacity="0.4"><path d="M20 100 L180 100" stroke="blue" stroke-width="8" marker-start="url(#m)" marker-end="url(#m)"/><polyline points="20,40 100,20 180,40" fill="none" stroke="green" stroke-width="4" marker-mid="url(#m)"/></g>)svg"),
       0.01},
  };
  svgtest::ExpectTableMatchesRsvgConvert(table);
}

}  // namespace
