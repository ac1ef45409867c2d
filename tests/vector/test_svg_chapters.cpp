// SVG documents by chapter (structure, painting, text, patterns, markers), each feature drawn
// by us against rsvg-convert's drawing of it, or of the same picture spelled out where
// rsvg-convert does not draw the feature itself; and the bounds of documents drawn inside
// documents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SvgTestUtil.h"
#include "base/settings/LBase64.h"
#include "vector/LDrawingItems.h"

namespace {

// The head fixes a drawing of 200 x 150 without a viewBox, so a user unit is a pixel and
// percentages resolve against 200 and 150. The raw strings carry the delimiter svg because bodies
// contain a bracket followed by a quote, as in fill="url(#g)", which would end a plain raw string.
// Bodies may use xlink:href since its prefix is declared here.
const char kChapterHead[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="150">)svg";

// The body goes in as it stands, without escaping, so it has to be well-formed markup in itself.
std::string ChapterDoc(const std::string& body) { return kChapterHead + body + "</svg>"; }

// A document of the body in its own viewport, as a picture's data: URI.
std::string ChapterDataUri(const std::string& body) {
  // Unlike kChapterHead, this root does not declare the xlink prefix. Bodies that go through here
  // and show pictures therefore have to write plain href, as the loops of the bounds test do.
  const std::string svg =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)svg" +
      body + "</svg>";
  LStringLongTemplate<char> base64;
  // Line breaks are switched off because the text lands inside an href attribute. Base64 has no
  // quotes, ampersands or angle brackets, so it needs no escaping there.
  Base64EncodeToString(reinterpret_cast<const uint8_t*>(svg.data()), svg.size(), base64,
                       kBase64NoLineBreaks);
  return std::string("data:image/svg+xml;base64,") + base64.CStr();
}

// Drawn for a viewport of 40 x 40. It refers to no other document and has no group, so it can
// serve as the innermost level of a chain without adding a layer of its own.
const char kChapterNested[] =
    R"svg(<circle cx="20" cy="20" r="18" fill="red"/><rect x="10" y="10" width="20" height="20" fill="blue"/>)svg";

// rsvg-convert draws a nested document as a picture, its edges smoothed by the scaling.
constexpr double kChapterNestedBound = 0.08;
// Glyphs are drawn by the same engine with slightly different hinting and advances.
constexpr double kChapterTextBound = 0.06;

TEST(SvgChapterStructure, OpacityLayersAndNestedDocuments) {
  // One nested document serves five pictures. In a box of 80 x 80 it is drawn at scale 2. In 80 x
  // 40 the default fit takes the smaller scale, 1, and leaves 20 units blank on either side; with
  // "none" it is stretched to twice its width only; with "xMinYMin slice" it takes scale 2 and
  // loses its lower half.
  const std::string uri = ChapterDataUri(kChapterNested);
  // A row is a name, the document, the largest difference allowed and, where needed, a reference
  // document. In the first row the rectangles overlap from (60, 50) to (120, 100): as one layer
  // that area is half-strength blue, whereas opacity applied to each rectangle would let red
  // through. In the second row the factors multiply, so the inner circles come out at 0.7 x 0.5 =
  // 0.35.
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
  // The links below are bare file names, so the files and the base directory given to the readers
  // have to be the same place. The directory must also outlive the reads.
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(
      dir.file("nested.svg"),
      std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">)svg") +
          kChapterNested + "</svg>"));
  // Both documents put their picture last, after one plain shape. The walk that counts the frames
  // below relies on this.
  const std::string ping = ChapterDoc(
      R"svg(<rect x="5" y="5" width="40" height="40" fill="green"/><image x="60" y="10" width="120" height="120" xlink:href="pong.svg"/>)svg");
  const std::string pong = ChapterDoc(
      R"svg(<circle cx="100" cy="75" r="60" fill="orange"/><image x="0" y="0" width="200" height="150" xlink:href="ping.svg"/>)svg");
  ASSERT_TRUE(qvtest::WriteFile(dir.file("ping.svg"), ping));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("pong.svg"), pong));
  // This test writes no image-self.svg itself, so the name of the second row and the file name in
  // its link have to stay in step.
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
  // ping is read from the string, with the directory as the base for its link. The copy on disk is
  // what pong then refers to, which is why ping can turn up once more inside pong.
  ASSERT_EQ(svgtest::ReadSvg(ping, &page, dir.path()), 0);
  uint64_t frames = 0;
  // Follows a single path downwards: a plain shape is stepped over, a group is counted and
  // entered, and the walk never returns to what follows that group. Here it passes ping's
  // rectangle, counts pong's group, passes pong's circle, counts the inner ping's group, passes
  // its rectangle and runs out of items. A shape or a second picture placed after the first one
  // would not be visited.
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
  // A list without groups has depth 0, and a group adds 1 to the depth of its own list. For a list
  // with an empty group beside a group that holds another, the result is max(1, 2) = 2.
  int deepest = 0;
  for (const LDrawingItem* item = items.First(); item; item = item->next) {
    if (item->kind == LDrawingItem::kGroup)
      deepest = std::max(deepest, 1 + LayerDepthOf(static_cast<const LDrawingGroup*>(item)->items));
  }
  return deepest;
}

// Counts the groups at any depth, not just those of the longest chain: the list that LayerDepthOf
// puts at 2, an empty group beside a group holding another, counts 3 here.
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
  // Each round wraps what there is so far into a picture, so after the loop the page shows a
  // document ten levels deep with kChapterNested at the bottom. The whole inner document is
  // encoded again in each round and base64 turns three bytes into four, so the text grows by about
  // a third per level; raising the number of levels makes it long quickly.
  std::string deep = kChapterNested;
  for (int level = 0; level < 10; ++level) {
    deep = R"svg(<rect width="40" height="40" fill="none" stroke="black"/><image x="5" y="5" width="30" height="30" href=")svg" +
           ChapterDataUri(deep) + R"svg("/>)svg";
  }
  LDrawingPage chain;
  ASSERT_EQ(svgtest::ReadSvg(ChapterDoc(deep), &chain), 0);
  // Each document drawn inside another leaves a group in the items, as the frames of ping and pong
  // do. Ten levels would give a depth of 10; 4 shows that the chain is cut, while ReadSvg still
  // returns 0 for the page.
  EXPECT_EQ(LayerDepthOf(chain.items), 4);
  qvtest::SaveFuzzSeed("svg", "nested-documents.svg", ChapterDoc(deep));

  // Ten pictures of a document of ten pictures of a document of ten...
  std::string wide = kChapterNested;
  // Three rounds of ten pictures ask for 10 + 100 + 1000 = 1110 nested documents. The pictures are
  // 4 wide at steps of 4, so ten of them just fill the viewport of 40.
  for (int level = 0; level < 3; ++level) {
    // The URI has to be made before the text is cleared, since it encodes the previous round's
    // content. All ten pictures of a round share it.
    const std::string uri = ChapterDataUri(wide);
    wide.clear();
    for (int i = 0; i < 10; ++i)
      wide += R"svg(<image x=")svg" + std::to_string(i * 4) + R"svg(" width="4" height="4" href=")svg" + uri + "\"/>";
  }
  LDrawingPage fan;
  ASSERT_EQ(svgtest::ReadSvg(ChapterDoc(wide), &fan), 0);
  // The chain is only three documents deep here, less than the depth of 4 reached above, so it is
  // not the depth that stops it. What holds is a bound on the number of documents in the whole
  // page: 64 of the 1110 asked for. Changing either bound in the reader means changing the number
  // expected here.
  EXPECT_EQ(LayerCountOf(fan.items), 64u);

  std::string layers = R"svg(<rect width="50" height="50" fill="red"/><circle cx="50" cy="50" r="30" fill="blue"/>)svg";
  // Each level draws beside the one inside it (a layer of one item is that item's opacity).
  for (int level = 0; level < 20; ++level) {
    // Wraps the previous layers from the outside, with a small rectangle of its own at x = level *
    // 5, from 0 to 95. With that rectangle every group has at least two things to draw; the
    // innermost has three, its rectangle and the pair above. An opacity below 1 is what makes the
    // group a layer.
    layers = R"svg(<g opacity="0.95"><rect x=")svg" + std::to_string(level * 5) +
             R"svg(" y="100" width="4" height="4"/>)svg" + layers + "</g>";
  }
  LDrawingPage layered;
  ASSERT_EQ(svgtest::ReadSvg(ChapterDoc(layers), &layered), 0);
  // Twenty groups are asked for and eight levels remain. This is a different number from the 4 for
  // nested documents, so the two chains have bounds of their own.
  EXPECT_EQ(LayerDepthOf(layered.items), 8);
  LImageBuffer image;
  // Reading within the bound is not enough: the layers that remain must also be drawn without an
  // error.
  EXPECT_EQ(RenderDrawingPage(nullptr, &image, &layered, nullptr), 0);
  qvtest::SaveFuzzSeed("svg", "layers-of-layers.svg", ChapterDoc(layers));
}

TEST(SvgChapterPainting, OpacityOfAWholeElementAndPaintsOfText) {
  // In the first row a stroke of 20 straddles the edge, so its inner 10 units lie on the fill.
  // With opacity applied to fill and stroke separately, yellow would show through that band. In
  // the last row the gradient runs from x = 0 to 200, so "Grad", starting at 10, begins almost
  // red, and "ient", centred on 100, is purple in the middle. Were the gradient taken from each
  // text's own box, both words would run from red to blue.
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
  // Puts the common font in front of the row's own attributes. The content is inserted as markup,
  // so it may hold spans; the references use this to spell out places character by character.
  auto text = [&](const std::string& attributes, const std::string& content) {
    return "<text" + font + " " + attributes + ">" + content + "</text>";
  };
  // Lists go by character, across span borders: in "lists-through-spans" a, b, c and d take 10,
  // 50, 90 and 130, though b and c sit in a span. A character beyond the end of a list of places
  // follows its predecessor, hence "DE" and "zend" in the references. For dx and dy the fourth
  // character likewise has no shift of its own. Rotation differs: its last value goes on, so D is
  // turned by 60 like C.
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
  // Where the text ends follows from the anchor: from a start at 10 it ends at 10 + 180 = 190;
  // with the end anchor it ends at x itself, 190; centred on 100 with a length of 20 it ends at
  // 100 + 20/2 = 110. If the spread came after the anchor, the last two rows would be placed by
  // the natural width and miss these ends.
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
    // The whole text has to be one item, since the cast below takes the first item for a text
    // without looking at its kind.
    ASSERT_EQ(page.items.Count(), 1u);
    const auto* text = static_cast<const LDrawingText*>(page.items.First());
    std::vector<float> xs;
    for (const LDrawingTextSpan* span = text->spans.First(); span; span = span->next)
      xs.push_back(span->x);
    // One span per character is expected. The check has to stop the test here because the lines
    // below read xs[3].
    ASSERT_EQ(xs.size(), 4u);
    // Equal glyphs: equal steps, and the glyph's advance is what the spread leaves over.
    const float advance = c.length - (xs[3] - xs[0]);
    // What remains of the length behind the start of the last glyph is that glyph's advance. If
    // the spread put the last glyph's start at the very end, nothing would remain and this would
    // be 0.
    EXPECT_GT(advance, 1);
    // The spread is shared by the three gaps between four glyphs. With an advance of 5.5 and a
    // length of 180, the glyphs take 22, each gap gets 158/3 = 52.67 and a step is 58.17; three
    // steps make 174.5, which leaves 5.5 for the last glyph. The expected value equals (length -
    // advance) / 3, the mean step, so this loop holds the steps equal, while the check after it
    // holds the text in its place.
    for (int k = 1; k < 4; ++k)
      EXPECT_NEAR(xs[k] - xs[k - 1], advance + (c.length - 4 * advance) / 3, 0.01) << k;
    EXPECT_NEAR(xs[3] + advance, c.end, 0.01);
  }
}

TEST(SvgChapterPatterns, PatternsOnTextAndInLayers) {
  // A tile is 8 wide, half red and half blue, and lies in user space. The stripes therefore depend
  // on the coordinates alone and not on the box of the shape or text painted with them.
  const std::string stripes =
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="8" height="8"><rect width="4" height="8" fill="red"/><rect x="4" width="4" height="8" fill="blue"/></pattern>)svg";
  // The stripes of the rectangle and the circle in the last row line up, because both take the
  // tiles from the same user space. As one layer their overlap covers the yellow ground by half,
  // like the rest; with opacity applied to each shape the overlap would cover it by 1 - 0.5 x 0.5
  // = 0.75. That row has no glyphs, so it is held to the tight bound, unlike the two with text.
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
  // The marker is measured in stroke widths, the default: 8 of them make 48 units on a stroke of
  // 6, 64 on a stroke of 8 and 32 on a stroke of 4. The reference point (5, 5) is the centre of
  // the viewBox, so the arrow is centred on its vertex and covers a good part of the line.
  const std::string marker =
      R"svg(<marker id="m" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="8" markerHeight="8" orient="auto"><path d="M0 0 L10 5 L0 10 z" fill="red"/></marker>)svg";
  // Because the arrows lie over the line, a mistake in the layers shows in the overlap: if marker
  // and stroke were made transparent one by one, the black or blue line would shine through the
  // red. In the second row two shapes with their markers share a single layer of the group.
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

// A run painted otherwise than the element that declares the decoration carries the
// declaring element's colour for its lines; a run of the same colour needs none of its own.
TEST(SvgChapterText, DecorationsTakeTheDeclaringElementsColour) {
  LDrawingPage page;
  ASSERT_EQ(
      svgtest::ReadSvg(
          ChapterDoc(
              R"svg(<text x="10" y="40" fill="blue" text-decoration="underline">ab<tspan fill="red">cd</tspan><tspan fill="blue">ef</tspan></text>)svg"),
          &page),
      0);
  // The text is split into a run for each change of paint, ab, cd and ef, and the runs follow each
  // other in the page's list in reading order. The count has to be right before the two next
  // pointers are followed.
  ASSERT_EQ(page.items.Count(), 3u);
  const auto* outer = static_cast<const LDrawingText*>(page.items.First());
  const auto* red = static_cast<const LDrawingText*>(outer->next);
  const auto* blue = static_cast<const LDrawingText*>(red->next);
  EXPECT_FALSE(outer->extras.hasDecorationColour);
  ASSERT_TRUE(red->extras.hasDecorationColour);
  // The colour is that of the element that declares the underline, blue, not the red of the run.
  // Blue has 0 for red and 255 for blue, so the values also pin the order of the channels: index 0
  // is red and index 2 is blue.
  EXPECT_EQ(red->extras.decorationColour[0], 0);
  EXPECT_EQ(red->extras.decorationColour[2], 255);
  EXPECT_FALSE(blue->extras.hasDecorationColour);
}

// With lengthAdjust="spacingAndGlyphs" the glyphs are stretched or squeezed along the line
// together with their places, from the text's start; rsvg-convert (2.54) does neither, so its
// reference is the text drawn under the same stretch.
TEST(SvgChapterText, SpacingAndGlyphsStretchesTheGlyphsToo) {
  std::vector<svgtest::Fixture> table;
  // One length above and one below what "stretch" takes at size 24, so that both stretching and
  // squeezing are drawn.
  for (const float length : {180.0f, 60.0f}) {
    const std::string attributes =
        R"svg(x="10" y="80" font-size="24" font-family="DejaVu Sans")svg";
    const std::string svg =
        ChapterDoc("<text " + attributes + " textLength=\"" + std::to_string(length) +
                   "\" lengthAdjust=\"spacingAndGlyphs\">stretch</text>");
    // The document is read here only to learn the factor; the drawing itself is compared at the
    // end, when the table is complete.
    LDrawingPage page;
    ASSERT_EQ(svgtest::ReadSvg(svg, &page), 0);
    ASSERT_EQ(page.items.Count(), 1u);
    const auto* text = static_cast<const LDrawingText*>(page.items.First());
    const float factor = text->spans.First()->scaleX;
    // A factor of 1 would mean the glyphs were left alone, and the reference below would then be
    // the unstretched text as well, so the comparison alone could not notice it.
    EXPECT_NE(factor, 1) << length;
    for (const LDrawingTextSpan* span = text->spans.First(); span; span = span->next)
      EXPECT_FLOAT_EQ(span->scaleX, factor) << length;
    // Transforms apply from right to left: the start of the text is moved to 0, stretched and
    // moved back, so x = 10 stays where it is. With a factor of 2 a glyph at 40 would go to 10 + 2
    // x 30 = 70. The factor comes from our own reading, so the comparison shows that glyphs and
    // places follow it together.
    const std::string stretch =
        "translate(10 0) scale(" + std::to_string(factor) + " 1) translate(-10 0)";
    // Glyphs under a scale are hinted a little otherwise than scaled glyphs: a looser bound.
    if (length > 100) qvtest::SaveFuzzSeed("svg", "text-length-adjust-glyphs.svg", svg);
    // The rows are told apart by the length: 180 is the stretched one, 60 the squeezed one.
    table.push_back(
        {length > 100 ? "glyphs-stretched" : "glyphs-squeezed", svg, 0.08,
         ChapterDoc("<text " + attributes + " transform=\"" + stretch + "\">stretch</text>")});
  }
  svgtest::ExpectTableMatchesRsvgConvert(table);
}

// One small document per feature of each chapter, drawn by us and by rsvg-convert (or the same
// picture spelled out where rsvg-convert draws the feature otherwise than browsers do).
std::vector<svgtest::Fixture> ChapterFeatureTable(const char* chapter) {
  // Picks the rows of one chapter out of the shared table. The word has to match exactly: a
  // chapter that no row carries gives an empty table, and a row whose word is not passed by one of
  // the five tests at the end is never drawn. A new chapter therefore needs a test of its own.
  struct Entry {
    const char* chapter;
    const char* name;
    const char* body;
    const char* reference;  // null: the document itself
  };
  // The rows hold bodies only; ChapterDoc adds the root of 200 x 150 when the table is built. Ids
  // need to be unique within a row but not between rows, as each body becomes its own document; g,
  // p and m come up again and again. A reference is given only where the feature has to be spelled
  // out.
  static const Entry kEntries[] =
      {
          {"structure", "use-symbol-viewbox",
           R"svg(<symbol id="s" viewBox="0 0 20 20" preserveAspectRatio="xMidYMid meet"><circle cx="10" cy="10" r="9" fill="teal"/></symbol><use href="#s" x="10" y="10" width="120" height="60"/><use href="#s" x="140" y="10" width="50" height="130"/>)svg",
           nullptr},
          {"structure", "use-inherits-fill",
           R"svg(<defs><rect id="r" width="40" height="40"/></defs><use href="#r" x="10" y="10" fill="red"/><g fill="blue"><use href="#r" x="60" y="10"/></g><use href="#r" x="110" y="10" style="fill:green"/>)svg",
           nullptr},
          {"structure", "use-transform-xy",
           R"svg(<defs><path id="p" d="M0 0 L30 0 L15 25z" fill="purple"/></defs><use href="#p" x="20" y="20" transform="rotate(20 100 75)"/><use href="#p" transform="translate(100 60) scale(2)" x="10" y="5"/>)svg",
           nullptr},
          {"structure", "nested-svg-viewbox",
           R"svg(<svg x="10" y="10" width="80" height="60" viewBox="0 0 10 10" preserveAspectRatio="none"><circle cx="5" cy="5" r="5" fill="orange"/></svg><svg x="100" y="10" width="90" height="130" viewBox="0 0 10 10" preserveAspectRatio="xMaxYMax slice"><rect width="10" height="10" fill="navy"/><circle cx="5" cy="5" r="5" fill="gold"/></svg>)svg",
           nullptr},
          {"structure", "nested-svg-percent",
           R"svg(<svg x="25%" y="10%" width="50%" height="50%"><rect width="100%" height="100%" fill="tan"/><circle cx="50%" cy="50%" r="20%" fill="brown"/></svg>)svg",
           nullptr},
          {"structure", "nested-svg-overflow",
           R"svg(<svg x="20" y="20" width="60" height="60" overflow="visible"><circle cx="60" cy="30" r="40" fill="olive"/></svg><svg x="110" y="20" width="60" height="60"><circle cx="60" cy="30" r="40" fill="olive"/></svg>)svg",
           nullptr},
          {"structure", "display-none-visibility",
           R"svg(<g display="none"><rect width="200" height="150" fill="red"/></g><g visibility="hidden"><rect x="10" y="10" width="50" height="50" fill="red"/><rect x="70" y="10" width="50" height="50" fill="green" visibility="visible"/></g><rect x="130" y="10" width="50" height="50" fill="blue" style="display:inline"/>)svg",
           nullptr},
          {"structure", "switch-first",
           R"svg(<switch><rect x="10" y="10" width="80" height="80" fill="green" requiredFeatures="http://www.w3.org/TR/SVG11/feature#Shape"/><rect x="10" y="10" width="80" height="80" fill="red"/></switch><switch><g requiredExtensions="http://example.org/x"><rect x="110" y="10" width="80" height="80" fill="red"/></g><circle cx="150" cy="50" r="40" fill="blue"/></switch>)svg",
           nullptr},
          {"structure", "style-sheet-cascade",
           R"svg(<style>.a{fill:red} #b{fill:green} rect.c{stroke:black;stroke-width:4} g > circle{fill:purple}</style><rect class="a" x="10" y="10" width="50" height="50" fill="blue"/><rect id="b" class="a" x="70" y="10" width="50" height="50"/><rect class="c" x="130" y="10" width="50" height="50" fill="orange"/><g><circle cx="40" cy="110" r="30"/></g><circle cx="120" cy="110" r="30" style="fill:teal"/>)svg",
           nullptr},
          {"structure", "style-important",
           R"svg(<style>rect{fill:green !important} circle{fill:red}</style><rect x="10" y="10" width="80" height="80" style="fill:red"/><circle cx="150" cy="50" r="40" style="fill:blue"/>)svg",
           nullptr},
          {"structure", "style-attribute-selectors",
           R"svg(<style>[data-k="v"]{fill:green} rect[width="40"]{stroke:blue;stroke-width:5} :first-child{opacity:.5}</style><g><rect x="10" y="10" width="40" height="40" fill="red"/><rect data-k="v" x="60" y="10" width="50" height="50" fill="red"/></g>)svg",
           nullptr},
          {"structure", "a-link-group",
           R"svg(<a href="http://example.org"><rect x="10" y="10" width="80" height="80" fill="navy"/></a><a><circle cx="150" cy="50" r="40" fill="crimson"/></a>)svg",
           nullptr},
          {"structure", "use-nested-use",
           R"svg(<defs><circle id="c" r="10" fill="green"/><g id="two"><use href="#c" x="0"/><use href="#c" x="25"/></g></defs><use href="#two" x="20" y="20"/><use href="#two" x="20" y="60" transform="scale(1.5)"/>)svg", nullptr},
          {"structure", "g-transform-nesting",
           R"svg(<g transform="translate(100 75)"><g transform="rotate(45)"><g transform="scale(2 1)"><rect x="-20" y="-10" width="40" height="20" fill="darkred"/></g></g></g>)svg",
           nullptr},
          {"structure", "clip-use-symbol",
           R"svg(<clipPath id="cp"><use href="#shape"/></clipPath><defs><circle id="shape" cx="100" cy="75" r="50"/></defs><rect width="200" height="150" fill="green" clip-path="url(#cp)"/>)svg",
           nullptr},
          {"structure", "clip-nested-clip",
           R"svg(<clipPath id="a"><rect x="20" y="20" width="120" height="100"/></clipPath><clipPath id="b" clip-path="url(#a)"><circle cx="120" cy="75" r="60"/></clipPath><rect width="200" height="150" fill="purple" clip-path="url(#b)"/>)svg",
           nullptr},
          {"structure", "clip-rule-text",
           R"svg(<clipPath id="c"><path d="M20 20h160v110h-160z M60 50h80v50h-80z" clip-rule="evenodd"/></clipPath><rect width="200" height="150" fill="teal" clip-path="url(#c)"/>)svg",
           nullptr},
          {"structure", "clip-transformed-child",
           R"svg(<clipPath id="c"><rect x="50" y="25" width="100" height="100" transform="rotate(45 100 75)"/></clipPath><rect width="200" height="150" fill="maroon" clip-path="url(#c)"/>)svg",
           nullptr},
          {"painting", "stroke-joins",
           R"svg(<path d="M20 120 L50 30 L80 120" fill="none" stroke="navy" stroke-width="14" stroke-linejoin="miter"/><path d="M80 120 L110 30 L140 120" fill="none" stroke="teal" stroke-width="14" stroke-linejoin="round"/><path d="M130 120 L160 30 L190 120" fill="none" stroke="maroon" stroke-width="14" stroke-linejoin="bevel"/>)svg",
           nullptr},
          {"painting", "stroke-miterlimit",
           R"svg(<path d="M20 120 L40 30 L60 120" fill="none" stroke="black" stroke-width="10" stroke-miterlimit="2"/><path d="M90 120 L110 30 L130 120" fill="none" stroke="black" stroke-width="10" stroke-miterlimit="10"/>)svg",
           nullptr},
          {"painting", "stroke-caps",
           R"svg(<g stroke="darkgreen" stroke-width="16"><line x1="30" y1="30" x2="170" y2="30" stroke-linecap="butt"/><line x1="30" y1="75" x2="170" y2="75" stroke-linecap="round"/><line x1="30" y1="120" x2="170" y2="120" stroke-linecap="square"/></g>)svg",
           nullptr},
          {"painting", "dash-patterns",
           R"svg(<g fill="none" stroke="black" stroke-width="4"><line x1="10" y1="20" x2="190" y2="20" stroke-dasharray="10"/><line x1="10" y1="45" x2="190" y2="45" stroke-dasharray="15 5 5 5"/><line x1="10" y1="70" x2="190" y2="70" stroke-dasharray="5,10,15"/><circle cx="100" cy="110" r="30" stroke-dasharray="20 10" stroke-dashoffset="15"/></g>)svg",
           nullptr},
          {"painting", "dash-percent-zero",
           R"svg(<g fill="none" stroke="blue" stroke-width="6"><line x1="10" y1="30" x2="190" y2="30" stroke-dasharray="5%"/><line x1="10" y1="70" x2="190" y2="70" stroke-dasharray="0 0"/><line x1="10" y1="110" x2="190" y2="110" stroke-dasharray="10 -5"/></g>)svg",
           nullptr},
          {"painting", "fill-rules",
           R"svg(<path d="M50 10 L80 100 L10 45 L90 45 L20 100 z" fill="orange" fill-rule="nonzero"/><path d="M150 10 L180 100 L110 45 L190 45 L120 100 z" fill="orange" fill-rule="evenodd"/>)svg",
           nullptr},
          {"painting", "opacity-fill-stroke",
           R"svg(<rect x="20" y="20" width="160" height="110" fill="yellow"/><circle cx="70" cy="75" r="40" fill="blue" fill-opacity=".5" stroke="red" stroke-width="12" stroke-opacity=".5"/><circle cx="140" cy="75" r="40" fill="green" opacity=".5" stroke="black" stroke-width="6"/>)svg",
           nullptr},
          {"painting", "current-color",
           R"svg(<g color="purple"><rect x="10" y="10" width="80" height="80" fill="currentColor" stroke="currentColor"/><circle cx="150" cy="50" r="40" fill="none" stroke="currentColor" stroke-width="8" color="orange"/></g>)svg",
           nullptr},
          {"painting", "colour-syntax",
           R"svg(<rect x="0" y="0" width="50" height="50" fill="rgb(10%,50%,90%)"/><rect x="50" y="0" width="50" height="50" fill="#f0a"/><rect x="100" y="0" width="50" height="50" fill="hsl(120,100%,25%)"/><rect x="150" y="0" width="50" height="50" fill="rgba(255,0,0,0.5)"/><rect x="0" y="50" width="50" height="50" fill="#80ff0080"/><rect x="50" y="50" width="50" height="50" fill="transparent" stroke="black"/><rect x="100" y="50" width="50" height="50" fill=" RED "/><rect x="150" y="50" width="50" height="50" fill="lightgoldenrodyellow"/>)svg",
           nullptr},
          {"painting", "paint-fallback",
           R"svg(<rect x="10" y="10" width="80" height="80" fill="url(#missing) green"/><rect x="110" y="10" width="80" height="80" fill="url(#missing)"/><rect x="10" y="100" width="180" height="40" fill="url(#missing) none" stroke="black"/>)svg",
           nullptr},
          {"painting", "gradient-spread",
           R"svg(<linearGradient id="g" x1="0.4" x2="0.6" spreadMethod="repeat"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><linearGradient id="h" href="#g" spreadMethod="reflect"/><rect x="10" y="10" width="180" height="60" fill="url(#g)"/><rect x="10" y="80" width="180" height="60" fill="url(#h)"/>)svg",
           nullptr},
          {"painting", "gradient-radial-focus",
           R"svg(<radialGradient id="r" cx="0.5" cy="0.5" r="0.5" fx="0.2" fy="0.3"><stop offset="0" stop-color="white"/><stop offset="0.5" stop-color="orange"/><stop offset="1" stop-color="darkred"/></radialGradient><rect x="10" y="10" width="180" height="130" fill="url(#r)"/>)svg",
           nullptr},
          {"painting", "gradient-radial-focal-radius",
           R"svg(<radialGradient id="r" fr="0.2"><stop offset="0" stop-color="gold"/><stop offset="1" stop-color="navy"/></radialGradient><radialGradient id="u" gradientUnits="userSpaceOnUse" cx="150" cy="75" r="40" fx="140" fy="70" fr="15"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="green"/></radialGradient><rect x="10" y="10" width="100" height="130" fill="url(#r)"/><rect x="110" y="10" width="80" height="130" fill="url(#u)"/>)svg",
           nullptr},
          {"painting", "gradient-stop-style",
           R"svg(<linearGradient id="g"><stop offset="0" style="stop-color:#00f;stop-opacity:.3"/><stop offset="40%" stop-color="yellow"/><stop offset="30%" stop-color="green"/><stop offset="1" stop-color="red"/></linearGradient><rect x="10" y="10" width="180" height="130" fill="url(#g)"/>)svg",
           nullptr},
          {"painting", "gradient-user-percent",
           R"svg(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="10%" y1="0" x2="90%" y2="0"><stop offset="0" stop-color="black"/><stop offset="1" stop-color="cyan"/></linearGradient><rect x="0" y="10" width="200" height="60" fill="url(#g)"/><circle cx="100" cy="110" r="30" fill="url(#g)"/>)svg",
           nullptr},
          {"painting", "gradient-one-stop",
           R"svg(<linearGradient id="g"><stop offset="0.5" stop-color="olive"/></linearGradient><linearGradient id="e"/><rect x="10" y="10" width="80" height="80" fill="url(#g)"/><rect x="110" y="10" width="80" height="80" fill="url(#e) red" stroke="black"/>)svg",
           nullptr},
          {"painting", "stroke-gradient-bbox",
           R"svg(<linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><line x1="20" y1="75" x2="180" y2="75" stroke="url(#g)" stroke-width="20"/><rect x="30" y="20" width="140" height="30" fill="none" stroke="url(#g)" stroke-width="8"/>)svg",
           nullptr},
          {"painting", "paint-order-markers",
           R"svg(<path d="M30 75 L170 75" stroke="navy" stroke-width="30" fill="none" paint-order="stroke markers"/><text x="20" y="130" font-size="40" font-family="DejaVu Sans" fill="yellow" stroke="black" stroke-width="6" paint-order="stroke">Ord</text>)svg",
           nullptr},
          {"painting", "vector-effect-none",
           R"svg(<rect x="20" y="20" width="60" height="60" fill="pink" stroke="black" stroke-width="3" transform="scale(2 1)"/>)svg",
           nullptr},
          {"painting", "shape-rx-auto",
           R"svg(<rect x="10" y="10" width="80" height="60" rx="15" fill="teal"/><rect x="110" y="10" width="80" height="60" ry="25" fill="teal"/><rect x="10" y="80" width="80" height="60" rx="60" ry="5" fill="teal"/><rect x="110" y="80" width="80" height="60" rx="-5" fill="teal"/>)svg",
           nullptr},
          {"painting", "shape-zero-invalid", R"svg(<rect x="10" y="10" width="0" height="50" fill="red" stroke="red"/><circle cx="50" cy="50" r="-3" fill="red"/><ellipse cx="100" cy="50" rx="0" ry="10" stroke="red" fill="red"/><line x1="120" y1="20" x2="180" y2="80" stroke="green" stroke-width="6"/><polyline points="10 100 50 140 90 100 130" fill="none" stroke="blue" stroke-width="3"/>)svg",
           nullptr},
          {"painting", "path-errors",
           R"svg(<path d="M10 10 L60 10 L60 60 X 10 60" fill="orange"/><path d="M100 10 L150 10 150 60 100 60z m20 20 l10 0 0 10 -10 0z" fill="navy" fill-rule="evenodd"/><path d="M10 100 L 50 140 L90" stroke="black" fill="none" stroke-width="3"/>)svg",
           nullptr},
          {"painting", "path-arcs-flags",
           R"svg(<path d="M20 75 a40 30 0 1 0 80 0" fill="none" stroke="red" stroke-width="3"/><path d="M110 75 a40 30 0 0 1 80 0" fill="none" stroke="blue" stroke-width="3"/><path d="M20 140 a5 5 0 0 1 60 0" fill="none" stroke="green" stroke-width="3"/><path d="M110 140 A30 30 45 1 1 170 110" fill="none" stroke="purple" stroke-width="3"/>)svg",
           nullptr},
          {"painting", "path-smooth-default",
           R"svg(<path d="M10 75 S 60 10 100 75 T 190 75" fill="none" stroke="black" stroke-width="3"/><path d="M10 140 T 60 100 T 110 140" fill="none" stroke="red" stroke-width="3"/>)svg",
           nullptr},
          {"text", "anchor-middle-end",
           R"svg(<g font-size="24" font-family="DejaVu Sans"><text x="100" y="40" text-anchor="middle">Middle</text><text x="190" y="80" text-anchor="end">End</text><text x="10" y="120" text-anchor="start">Start</text></g>)svg",
           nullptr},
          {"text", "font-size-units",
           R"svg(<g font-size="16" font-family="DejaVu Sans"><text x="10" y="30" font-size="12pt">Twelve pt</text><text x="10" y="70" font-size="2em">Two em</text><text x="10" y="110" style="font-size:150%">Half more</text><text x="10" y="140" font-size="8mm">mm</text></g>)svg",
           nullptr},
          {"text", "font-family-fallback",
           R"svg(<text x="10" y="40" font-size="24" font-family="NoSuchFont, DejaVu Serif">Serif</text><text x="10" y="80" font-size="24" font-family="'DejaVu Sans Mono'">Mono</text><text x="10" y="120" font-size="24" font-family="serif">Generic</text>)svg",
           nullptr},
          {"text", "bold-italic",
           R"svg(<g font-size="26" font-family="DejaVu Sans"><text x="10" y="40" font-weight="bold">Bold</text><text x="10" y="80" font-style="italic">Italic</text><text x="10" y="120" font-weight="900" font-style="oblique">Both</text></g>)svg",
           nullptr},
          {"text", "xml-space-preserve",
           R"svg(<g font-size="20" font-family="DejaVu Sans"><text x="10" y="40" xml:space="preserve">a   b  c</text><text x="10" y="80">  a   b  c  </text><text x="10" y="120" xml:space="preserve">  x</text></g>)svg",
           nullptr},
          {"text", "tspan-styles",
           R"svg(<text x="10" y="60" font-size="26" font-family="DejaVu Sans">A<tspan fill="red" font-weight="bold">B</tspan><tspan font-style="italic" fill="blue">C</tspan><tspan font-size="14">d</tspan>E</text>)svg",
           nullptr},
          {"text", "tspan-dy-dx",
           R"svg(<text x="10" y="80" font-size="24" font-family="DejaVu Sans">one<tspan dy="-20">up</tspan><tspan dy="40" dx="10">down</tspan>end</text>)svg",
           nullptr},
          {"text", "baseline-super-sub",
           R"svg(<text x="10" y="80" font-size="28" font-family="DejaVu Sans">E=mc<tspan baseline-shift="super" font-size="16">2</tspan>H<tspan baseline-shift="sub" font-size="16">2</tspan>O</text>)svg",
           nullptr},
          {"text", "letter-word-spacing",
           R"svg(<g font-size="22" font-family="DejaVu Sans"><text x="10" y="40" letter-spacing="5">spaced</text><text x="10" y="80" letter-spacing="-1">tight</text></g>)svg",
           nullptr},
          {"text", "decoration-from-declaring",
           R"svg(<g font-size="30" font-family="DejaVu Sans"><text x="10" y="40" fill="blue" text-decoration="underline">ab<tspan fill="red">cd</tspan></text><text x="10" y="90" fill="green" text-decoration="line-through">ab<tspan fill="red">cd</tspan></text></g>)svg", R"svg(<clipPath id="below"><rect x="0" y="41" width="200" height="20"/></clipPath><clipPath id="mid"><rect y="82" width="200" height="2"/></clipPath><g font-size="30" font-family="DejaVu Sans"><text x="10" y="40" fill="blue">ab<tspan fill="red">cd</tspan></text><text x="10" y="40" fill="blue" text-decoration="underline" clip-path="url(#below)">abcd</text><text x="10" y="90" fill="green">ab<tspan fill="red">cd</tspan></text><text x="10" y="90" fill="green" text-decoration="line-through" clip-path="url(#mid)">abcd</text></g>)svg"},
          {"text", "text-stroke",
           R"svg(<text x="10" y="80" font-size="60" font-family="DejaVu Sans" font-weight="bold" fill="yellow" stroke="navy" stroke-width="3">Out</text>)svg",
           nullptr},
          {"text", "text-transform-opacity",
           R"svg(<text x="30" y="60" font-size="30" font-family="DejaVu Sans" transform="rotate(-15 100 75)" opacity="0.5">Turned</text><text x="30" y="120" font-size="30" font-family="DejaVu Sans" fill-opacity="0.4">Faint</text>)svg",
           nullptr},
          {"text", "text-anchor-tspan-chunks",
           R"svg(<text y="40" font-size="18" font-family="DejaVu Sans" text-anchor="end"><tspan x="190">right one</tspan><tspan x="190" dy="30">right two</tspan><tspan x="100" dy="30" text-anchor="middle">mid</tspan></text>)svg",
           nullptr},
          {"text", "text-unicode",
           R"svg(<text x="10" y="50" font-size="28" font-family="DejaVu Sans">éèü αβγ</text><text x="10" y="110" font-size="28" font-family="DejaVu Sans">Жизнь</text>)svg",
           nullptr},
          {"text", "text-entities-cdata",
           R"svg(<text x="10" y="50" font-size="24" font-family="DejaVu Sans">&lt;a&gt; &amp; &#x41;&#66;</text><text x="10" y="110" font-size="24" font-family="DejaVu Sans"><![CDATA[<cdata>]]></text>)svg",
           nullptr},
          {"text", "text-visibility-display",
           R"svg(<text x="10" y="60" font-size="26" font-family="DejaVu Sans">a<tspan visibility="hidden">bbb</tspan>c<tspan display="none">zzz</tspan>d</text>)svg",
           nullptr},
          {"text", "text-font-shorthand",
           R"svg(<text x="10" y="50" style="font: italic bold 26px DejaVu Serif">Short</text><text x="10" y="110" style="font: 20px/2 'DejaVu Sans Mono', monospace">hand</text>)svg",
           nullptr},
          {"text", "text-small-caps-weights",
           R"svg(<g font-size="24" font-family="DejaVu Sans"><text x="10" y="40" font-weight="lighter">lighter</text><text x="10" y="80" font-weight="bolder">bolder</text><text x="10" y="120" font-weight="600">six</text></g>)svg",
           nullptr},
          {"patterns", "pattern-bbox-content",
           R"svg(<pattern id="p" width=".25" height=".25" patternContentUnits="objectBoundingBox"><rect width=".125" height=".125" fill="navy"/></pattern><rect x="20" y="20" width="160" height="110" fill="url(#p)" stroke="black"/>)svg",
           nullptr},
          {"patterns", "pattern-x-y-offset",
           R"svg(<pattern id="p" x="7" y="3" width="20" height="20" patternUnits="userSpaceOnUse"><circle cx="10" cy="10" r="7" fill="crimson"/></pattern><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg",
           nullptr},
          {"patterns", "pattern-overflow-cut",
           R"svg(<pattern id="p" width="20" height="20" patternUnits="userSpaceOnUse"><circle cx="20" cy="20" r="12" fill="green"/></pattern><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg",
           nullptr},
          {"patterns", "pattern-viewbox-meet",
           R"svg(<pattern id="p" width="40" height="25" patternUnits="userSpaceOnUse" viewBox="0 0 10 10"><circle cx="5" cy="5" r="5" fill="purple"/></pattern><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg", R"svg(<pattern id="p" width="40" height="25" patternUnits="userSpaceOnUse"><circle cx="20" cy="12.5" r="12.5" fill="purple"/></pattern><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg"},
          {"patterns", "pattern-gradient-content",
           R"svg(<linearGradient id="g"><stop offset="0" stop-color="yellow"/><stop offset="1" stop-color="red"/></linearGradient><pattern id="p" width="30" height="30" patternUnits="userSpaceOnUse"><rect width="25" height="25" fill="url(#g)"/></pattern><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg",
           nullptr},
          {"patterns", "pattern-stroked-content",
           R"svg(<pattern id="p" width="20" height="20" patternUnits="userSpaceOnUse"><path d="M0 20 L20 0" stroke="black" stroke-width="3"/></pattern><circle cx="100" cy="75" r="65" fill="url(#p)" stroke="black"/>)svg",
           nullptr},
          {"patterns", "pattern-fallback-missing",
           R"svg(<pattern id="e" width="10" height="10" patternUnits="userSpaceOnUse"/><rect x="10" y="10" width="80" height="80" fill="url(#e) orange"/><rect x="110" y="10" width="80" height="80" fill="url(#e)" stroke="black"/>)svg",
           nullptr},
          {"patterns", "pattern-ellipse-big",
           R"svg(<pattern id="p" width="50" height="50" patternUnits="userSpaceOnUse" patternTransform="scale(1.5) rotate(15)"><rect width="25" height="25" fill="teal"/><circle cx="37" cy="37" r="10" fill="gold"/></pattern><ellipse cx="100" cy="75" rx="95" ry="70" fill="url(#p)"/>)svg",
           nullptr},
          {"patterns", "pattern-use-inherit",
           R"svg(<pattern id="p" width="16" height="16" patternUnits="userSpaceOnUse" fill="green"><rect width="8" height="8"/><rect x="8" y="8" width="8" height="8" fill="blue"/></pattern><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg",
           nullptr},
          {"patterns", "pattern-clip-content",
           R"svg(<clipPath id="c"><circle cx="10" cy="10" r="8"/></clipPath><pattern id="p" width="20" height="20" patternUnits="userSpaceOnUse"><rect width="20" height="20" fill="darkred" clip-path="url(#c)"/></pattern><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg",
           nullptr},
          {"patterns", "pattern-nested-svg",
           R"svg(<pattern id="p" width="25" height="25" patternUnits="userSpaceOnUse"><svg width="25" height="25" viewBox="0 0 2 2"><rect width="1" height="1" fill="black"/><rect x="1" y="1" width="1" height="1" fill="grey"/></svg></pattern><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg",
           nullptr},
          {"patterns", "pattern-opacity-content",
           R"svg(<pattern id="p" width="20" height="20" patternUnits="userSpaceOnUse"><rect width="20" height="20" fill="blue" opacity=".5"/><circle cx="10" cy="10" r="6" fill="red" fill-opacity=".5"/></pattern><rect width="200" height="150" fill="yellow"/><rect x="10" y="10" width="180" height="130" fill="url(#p)"/>)svg",
           nullptr},
          {"markers", "marker-curves",
           R"svg(<marker id="m" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="6" markerHeight="6" orient="auto"><path d="M0 0 L10 5 L0 10 z" fill="red"/></marker><marker id="d" markerWidth="8" markerHeight="8" refX="4" refY="4"><circle cx="4" cy="4" r="3" fill="blue"/></marker><path d="M20 120 C20 20 100 20 100 75 S180 130 180 30" fill="none" stroke="black" stroke-width="2" marker-start="url(#m)" marker-mid="url(#m)" marker-end="url(#m)"/>)svg",
           nullptr},
          {"markers", "marker-units-userspace",
           R"svg(<marker id="u" markerUnits="userSpaceOnUse" markerWidth="20" markerHeight="20" refX="10" refY="10"><rect width="20" height="20" fill="green"/></marker><marker id="s" markerWidth="4" markerHeight="4" refX="2" refY="2"><rect width="4" height="4" fill="orange"/></marker><polyline points="20,40 100,40 180,40" fill="none" stroke="black" stroke-width="5" marker-start="url(#u)" marker-end="url(#u)" marker-mid="url(#s)"/><polyline points="20,110 100,110 180,110" fill="none" stroke="black" stroke-width="2" marker-start="url(#s)" marker-end="url(#s)"/>)svg",
           nullptr},
          {"markers", "marker-orient-angle",
           R"svg(<marker id="a" viewBox="0 0 10 10" refX="0" refY="5" markerWidth="8" markerHeight="8" orient="45"><path d="M0 0 L10 5 L0 10 z" fill="purple"/></marker><marker id="r" viewBox="0 0 10 10" refX="0" refY="5" markerWidth="8" markerHeight="8" orient="auto-start-reverse"><path d="M0 0 L10 5 L0 10 z" fill="teal"/></marker><path d="M30 40 L170 40" stroke="black" marker-start="url(#a)" marker-end="url(#a)"/><path d="M30 110 L100 80 L170 110" fill="none" stroke="black" marker-start="url(#r)" marker-end="url(#r)"/>)svg",
           nullptr},
          {"markers", "marker-shorthand",
           R"svg(<style>path{marker:url(#d)}</style><marker id="m" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="6" markerHeight="6" orient="auto"><path d="M0 0 L10 5 L0 10 z" fill="red"/></marker><marker id="d" markerWidth="8" markerHeight="8" refX="4" refY="4"><circle cx="4" cy="4" r="3" fill="blue"/></marker><path d="M20 75 L70 30 L120 75 L170 30" fill="none" stroke="black" stroke-width="2"/>)svg",
           nullptr},
          {"markers", "marker-line-element",
           R"svg(<marker id="m" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="6" markerHeight="6" orient="auto"><path d="M0 0 L10 5 L0 10 z" fill="red"/></marker><marker id="d" markerWidth="8" markerHeight="8" refX="4" refY="4"><circle cx="4" cy="4" r="3" fill="blue"/></marker><line x1="30" y1="120" x2="170" y2="30" stroke="black" stroke-width="3" marker-start="url(#m)" marker-end="url(#m)"/>)svg",
           nullptr},
          {"markers", "marker-zero-length",
           R"svg(<marker id="m" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="6" markerHeight="6" orient="auto"><path d="M0 0 L10 5 L0 10 z" fill="red"/></marker><marker id="d" markerWidth="8" markerHeight="8" refX="4" refY="4"><circle cx="4" cy="4" r="3" fill="blue"/></marker><path d="M100 75 L100 75" stroke="black" stroke-width="2" marker-start="url(#d)" marker-end="url(#m)"/><path d="M30 30 L30 30 L80 30" stroke="black" stroke-width="2" marker-mid="url(#m)"/>)svg",
           nullptr},
          {"markers",
           "marker-viewbox-aspect", R"svg(<marker id="v" viewBox="0 0 20 10" markerWidth="10" markerHeight="10" refX="10" refY="5" preserveAspectRatio="xMinYMin meet"><rect width="20" height="10" fill="brown"/></marker><path d="M30 75 L100 75 L170 75" stroke="black" marker-start="url(#v)" marker-mid="url(#v)" marker-end="url(#v)"/>)svg",
           nullptr},
          {"markers", "marker-stroke-content",
           R"svg(<marker id="k" markerWidth="12" markerHeight="12" refX="6" refY="6" orient="auto"><path d="M2 2 L10 6 L2 10" fill="none" stroke="navy" stroke-width="2"/></marker><path d="M20 130 Q100 -20 180 130" fill="none" stroke="grey" stroke-width="2" marker-mid="url(#k)" marker-end="url(#k)" marker-start="url(#k)"/>)svg",
           nullptr},
      };
  std::vector<svgtest::Fixture> table;
  for (const Entry& e : kEntries) {
    if (strcmp(e.chapter, chapter) != 0) continue;
    // The bound goes by the chapter, not by what a row contains. A row with text in another
    // chapter, such as "paint-order-markers" in painting, is held to 0.01 like the shapes around
    // it.
    const double bound = strcmp(chapter, "text") == 0 ? kChapterTextBound : 0.01;
    // The reference is a full document too, with the same root as the body. A null one becomes an
    // empty string, which stands for comparing the document with rsvg-convert's drawing of itself.
    table.push_back(
        {e.name, ChapterDoc(e.body), bound, e.reference ? ChapterDoc(e.reference) : ""});
  }
  return table;
}

// Some numbers behind the rows: the symbol's viewBox of 20 x 20 takes scale 3 in 120 x 60, with 30
// units blank at either side, and scale 2.5 in 50 x 130. The percentages of the nested svg give a
// viewport of 100 x 75 at (50, 15), where a radius of 20% goes by the diagonal divided by the root
// of 2, 88.39, and is 17.68. In the cascade a rule beats the fill attribute, an id beats a class,
// and an important rule beats even the style attribute.
TEST(SvgChapterStructure, EachFeatureDrawsAsRsvgConvertDrawsIt) {
  svgtest::ExpectTableMatchesRsvgConvert(ChapterFeatureTable("structure"));
}

TEST(SvgChapterPainting, EachFeatureDrawsAsRsvgConvertDrawsIt) {
  svgtest::ExpectTableMatchesRsvgConvert(ChapterFeatureTable("painting"));
}

// The one reference here builds the decorations by hand: the two-coloured text is drawn plain,
// then the whole word in the declaring colour with its line, clipped to a strip where only the
// line shows, y = 41 to 61 for the underline and 82 to 84 for the line through. Shifts carry on
// along a text: in "tspan-dy-dx" the baseline goes from 80 to 60, then to 100, and "end" stays at
// 100.
TEST(SvgChapterText, EachFeatureDrawsAsRsvgConvertDrawsIt) {
  svgtest::ExpectTableMatchesRsvgConvert(ChapterFeatureTable("text"));
}

// In "pattern-viewbox-meet" a viewBox of 10 x 10 goes into a tile of 40 x 25 at scale 2.5 and is
// centred, so the circle has radius 12.5 about (20, 12.5), just as the reference writes it. In box
// units a quarter of 160 x 110 makes tiles of 40 x 27.5 with squares of 20 x 13.75. In
// "pattern-overflow-cut" the circle is centred on the tile's lower right corner, so only the
// quarter inside the tile is repeated.
TEST(SvgChapterPatterns, EachFeatureDrawsAsRsvgConvertDrawsIt) {
  svgtest::ExpectTableMatchesRsvgConvert(ChapterFeatureTable("patterns"));
}

// In "marker-units-userspace" the green marker stays 20 wide whatever the stroke, while the orange
// one is 4 stroke widths: 20 on the first line and 8 on the second. In "marker-viewbox-aspect" a
// viewBox of 20 x 10 goes into 10 x 10 at scale 0.5, so the mark is 10 x 5 and sits at the top.
// The shorthand sets start, middle and end at once, which puts a dot on all four vertices of its
// path.
TEST(SvgChapterMarkers, EachFeatureDrawsAsRsvgConvertDrawsIt) {
  svgtest::ExpectTableMatchesRsvgConvert(ChapterFeatureTable("markers"));
}

}  // namespace
