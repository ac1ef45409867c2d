// What the SVG reader puts into the drawing model: lengths and units, colours, the style
// cascade, paints and opacities, use references, gradient templates, path data, text runs, text
// on paths and clip paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SvgTestUtil.h"
#include "vector/LDrawingItems.h"

namespace {

std::string Doc(const std::string& body, const std::string& root = "width=\"200\" height=\"100\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
         root + ">" + body + "</svg>";
}

std::vector<const LDrawingItem*> Items(const LDrawingPage& page) {
  std::vector<const LDrawingItem*> items;
  for (const LDrawingItem* item = page.items.First(); item; item = item->next)
    items.push_back(item);
  return items;
}

uint32_t Rgb(const LGuiColorAlpha& c) {
  return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
}

// The one shape a document draws.
struct OneShape {
  LDrawingPage page;
  const LDrawingShape* shape = nullptr;
  explicit OneShape(const std::string& svg) {
    EXPECT_EQ(svgtest::ReadSvg(svg, &page), 0) << svg;
    auto items = Items(page);
    EXPECT_EQ(items.size(), 1u) << svg;
    if (!items.empty() && items[0]->IsShape()) shape = static_cast<const LDrawingShape*>(items[0]);
  }
};

TEST(SvgReaderValues, LengthsUnitsAndPercentages) {
  struct Case {
    std::string attribute;
    float width;
  } cases[] = {
      {"width=\"2in\"", 192}, {"width=\"10mm\"", 37.795277f}, {"width=\"1.5em\"", 30},
      {"width=\"2ex\"", 20},  {"width=\"3pt\"", 4},           {"width=\"1pc\"", 16},
      {"width=\"1e1\"", 10},  {"width=\"50%\"", 100},         {"width=\"7px\"", 7},
  };
  for (const Case& c : cases) {
    OneShape one(Doc("<rect font-size=\"20\" height=\"5\" " + c.attribute + "/>"));
    ASSERT_NE(one.shape, nullptr) << c.attribute;
    EXPECT_NEAR(static_cast<const LDrawingRectangle*>(one.shape)->width.value, c.width, 1e-3)
        << c.attribute;
  }
  // Percentages refer to the view box when there is one.
  OneShape viewBox(Doc("<rect x=\"50%\" width=\"1\" height=\"1\"/>", "viewBox=\"0 0 300 100\""));
  EXPECT_FLOAT_EQ(static_cast<const LDrawingRectangle*>(viewBox.shape)->x.value, 150);
}

TEST(SvgReaderValues, ColoursInEveryNotation) {
  struct Case {
    const char* fill;
    uint32_t rgb;
    uint8_t alpha;
  } cases[] = {
      {"#0f8", 0x00FF88, 255},
      {"#00ff88", 0x00FF88, 255},
      {"rgb(255, 0, 0)", 0xFF0000, 255},
      {"rgb(100%, 0%, 50%)", 0xFF0080, 255},
      {"RED", 0xFF0000, 255},
      {"red ", 0xFF0000, 255},
      {"lightgoldenrodyellow", 0xFAFAD2, 255},
      {"rgba(0,0,255,0.5)", 0x0000FF, 128},
      {"#00ff0080", 0x00FF00, 128},
      {"hsl(120, 100%, 25%)", 0x008000, 255},
      {"transparent", 0x000000, 0},
      {"nonsense", 0x000000, 255},
  };
  for (const Case& c : cases) {
    OneShape one(Doc(std::string("<rect width=\"5\" height=\"5\" fill=\"") + c.fill + "\"/>"));
    ASSERT_NE(one.shape, nullptr) << c.fill;
    EXPECT_EQ(one.shape->fill.kind, LDrawingPaint::kSolid) << c.fill;
    EXPECT_EQ(Rgb(one.shape->fill.colour), c.rgb) << c.fill;
    EXPECT_EQ(one.shape->fill.colour.alpha, c.alpha) << c.fill;
  }
}

TEST(SvgReaderStyles, CascadeOfAttributesStyleSheetsAndStyle) {
  const std::string sheet =
      "<style>.a{fill:red} .a{fill:blue} rect{stroke:green} #i{fill:orange} "
      "/* a comment */ .b, .c {fill:purple} g rect {fill:black}</style>";
  struct Case {
    const char* rect;
    uint32_t fill;
  } cases[] = {
      // The later of two equal rules wins; a rule beats the attribute; style beats both.
      {"<rect class=\"a\" fill=\"yellow\"", 0x0000FF},
      {"<rect class=\"a\" fill=\"yellow\" style=\"fill: #010203\"", 0x010203},
      {"<rect id=\"i\" class=\"a\"", 0xFFA500},
      {"<rect class=\"c\"", 0x800080},
      {"<rect fill=\"yellow\"", 0xFFFF00},
  };
  for (const Case& c : cases) {
    OneShape one(Doc(sheet + c.rect + " width=\"5\" height=\"5\"/>"));
    ASSERT_NE(one.shape, nullptr) << c.rect;
    EXPECT_EQ(Rgb(one.shape->fill.colour), c.fill) << c.rect;
    EXPECT_EQ(Rgb(one.shape->stroke.colour), 0x008000u) << c.rect;
  }
}

TEST(SvgReaderStyles, PaintsAndOpacitiesInherit) {
  OneShape none(
      Doc("<g fill=\"red\"><rect width=\"5\" height=\"5\" fill=\"none\" stroke=\"black\"/></g>"));
  EXPECT_EQ(none.shape->fill.kind, LDrawingPaint::kNone);
  EXPECT_EQ(none.shape->stroke.kind, LDrawingPaint::kSolid);
  // A reference to nothing paints nothing, or the fallback.
  OneShape missing(
      Doc("<g fill=\"red\"><rect width=\"5\" height=\"5\" fill=\"url(#nothing)\"/></g>"));
  EXPECT_EQ(missing.shape->fill.kind, LDrawingPaint::kNone);
  OneShape fallback(Doc("<rect width=\"5\" height=\"5\" fill=\"url(#nothing) blue\"/>"));
  EXPECT_EQ(Rgb(fallback.shape->fill.colour), 0x0000FFu);
  // Group opacity is laid on the group's drawing as one layer, where fill and stroke overlap;
  // fill-opacity survives a new fill colour. A layer of one paint is that paint's alpha.
  LDrawingPage layered;
  ASSERT_EQ(svgtest::ReadSvg(Doc("<g opacity=\"0.5\" fill-opacity=\"0.5\"><rect width=\"5\" "
                                 "height=\"5\" fill=\"red\" stroke=\"blue\"/></g>"),
                             &layered),
            0);
  auto layers = Items(layered);
  ASSERT_EQ(layers.size(), 1u);
  ASSERT_EQ(layers[0]->kind, LDrawingItem::kGroup);
  const auto& layer = static_cast<const LDrawingGroup&>(*layers[0]);
  EXPECT_FLOAT_EQ(layer.opacity, 0.5f);
  ASSERT_EQ(layer.items.Count(), 1u);
  const auto* member = static_cast<const LDrawingShape*>(layer.items.First());
  EXPECT_EQ(member->fill.colour.alpha, 128);
  EXPECT_EQ(member->stroke.colour.alpha, 255);
  OneShape alpha(
      Doc("<g opacity=\"0.5\" fill-opacity=\"0.5\"><rect width=\"5\" height=\"5\" "
          "fill=\"red\"/></g>"));
  ASSERT_NE(alpha.shape, nullptr);
  EXPECT_EQ(alpha.shape->fill.colour.alpha, 64);
  OneShape current(
      Doc("<g color=\"#123456\"><rect width=\"5\" height=\"5\" fill=\"currentColor\"/></g>"));
  EXPECT_EQ(Rgb(current.shape->fill.colour), 0x123456u);
  // Hidden content draws nothing.
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(Doc("<g style=\"display:none\"><rect width=\"5\" height=\"5\"/></g>"
                                 "<rect width=\"5\" height=\"5\" visibility=\"hidden\"/>"
                                 "<symbol><rect width=\"5\" height=\"5\"/></symbol>"
                                 "<clipPath><rect width=\"5\" height=\"5\"/></clipPath>"),
                             &page),
            0);
  EXPECT_TRUE(page.items.IsEmpty());
}

TEST(SvgReaderStructure, UsePlacesItsTargetsWithTheirTransforms) {
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(Doc("<defs><rect id=\"r\" width=\"10\" height=\"10\"/>"
                                 "<symbol id=\"s\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" "
                                 "r=\"5\"/></symbol></defs>"
                                 "<use xlink:href=\"#r\" x=\"20\" y=\"30\" fill=\"red\"/>"
                                 "<use href=\"#s\" x=\"50\" width=\"40\" height=\"40\"/>"
                                 "<use xlink:href=\"#later\" transform=\"translate(1 0)\"/>"
                                 "<g id=\"later\"><rect x=\"2\" width=\"1\" height=\"1\"/></g>"),
                             &page),
            0);
  auto items = Items(page);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_FLOAT_EQ(items[0]->transform[12], 20);
  EXPECT_FLOAT_EQ(items[0]->transform[13], 30);
  EXPECT_EQ(Rgb(static_cast<const LDrawingShape*>(items[0])->fill.colour), 0xFF0000u);
  // The symbol's view box fits into the use's 40 x 40.
  EXPECT_FLOAT_EQ(items[1]->transform[0], 4);
  EXPECT_FLOAT_EQ(items[1]->transform[12], 50);
  // A reference to an element that comes later works.
  EXPECT_FLOAT_EQ(items[2]->transform[12], 1);
}

TEST(SvgReaderStructure, SwitchDrawsTheFirstChildItCan) {
  // Foreign content and required extensions are passed over for the fallback after them; only
  // one child is drawn.
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(Doc("<switch><foreignObject width=\"9\" height=\"9\"><p>html</p>"
                                 "</foreignObject><rect requiredExtensions=\"x\" width=\"1\" "
                                 "height=\"1\"/><desc>d</desc><text x=\"3\" y=\"9\">shown</text>"
                                 "<rect width=\"2\" height=\"2\"/></switch>"),
                             &page),
            0);
  auto items = Items(page);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0]->kind, LDrawingItem::kText);
  EXPECT_STREQ(static_cast<const LDrawingText*>(items[0])->spans.First()->text, "shown");
}

TEST(SvgReaderPaints, GradientTemplatesAndBoundingBoxUnits) {
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(
                Doc("<linearGradient id=\"t\" x1=\"0\" x2=\"0.5\" spreadMethod=\"repeat\">"
                    "<stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\" "
                    "stop-opacity=\"0.5\"/></linearGradient>"
                    "<linearGradient id=\"g\" xlink:href=\"#t\" x2=\"1\"/>"
                    "<rect x=\"10\" y=\"20\" width=\"100\" height=\"50\" fill=\"url(#g)\"/>"),
                &page),
            0);
  const auto* rect = static_cast<const LDrawingShape*>(page.items.First());
  ASSERT_EQ(rect->fill.kind, LDrawingPaint::kLinearGradient);
  // The referencing element's x2 wins; the template gives the rest and the stops.
  EXPECT_FLOAT_EQ(rect->fill.geometry[2], 1);
  EXPECT_EQ(rect->spreadMethod, 2);
  ASSERT_EQ(rect->fill.stops.stopCount, 2u);
  EXPECT_EQ(rect->fill.stops.colors[1].alpha, 128);
  // Fractions of the box map through the gradient transform onto the rectangle.
  EXPECT_FLOAT_EQ(rect->fill.gradientTransform[0], 100);
  EXPECT_FLOAT_EQ(rect->fill.gradientTransform[5], 50);
  EXPECT_FLOAT_EQ(rect->fill.gradientTransform[12], 10);
  EXPECT_FLOAT_EQ(rect->fill.gradientTransform[13], 20);
}

TEST(SvgReaderGeometry, PathDataCommandsAndErrors) {
  struct Case {
    const char* d;
    std::vector<int> types;
  } cases[] = {
      {"M10 10 20 20 30 10", {0, 2, 2}},
      {"m10 10 5 0 0 5 z", {0, 2, 2, 14}},
      {"M0 0 h10 v10 H0 V5", {0, 2, 2, 2, 2}},
      {"M0 0 C 10 0 10 10 0 10 S -10 0 0 0", {0, 4, 4}},
      {"M0 0 Q5 5 10 0 T 20 0", {0, 6, 6}},
      {"M150 280a25 25 0 1125-25", {0, 12}},
      {"M0 0 L10 10 Z 5 5", {0, 2, 14}},
      {"M0 0 L10", {0}},
      {"10 10 L 20 20", {}},
  };
  for (const Case& c : cases) {
    OneShape one(Doc(std::string("<path d=\"") + c.d + "\"/>"));
    ASSERT_NE(one.shape, nullptr) << c.d;
    std::vector<int> types;
    for (auto* command = static_cast<const LDrawingPath*>(one.shape)->commands.First(); command;
         command = command->next) {
      types.push_back(command->type);
    }
    EXPECT_EQ(types, c.types) << c.d;
  }
  // Smooth curves mirror the previous control point; relative arcs end where they say.
  OneShape smooth(Doc("<path d=\"M0 0 C 10 0 10 10 0 10 S -10 0 0 0\"/>"));
  const auto* s = static_cast<const LDrawingPath*>(smooth.shape)->commands.Last();
  EXPECT_FLOAT_EQ(s->coordinates.Get()[0], -10);
  EXPECT_FLOAT_EQ(s->coordinates.Get()[1], 10);
  OneShape arc(Doc("<path d=\"M150 280a25 25 0 1125-25\"/>"));
  const auto* a = static_cast<const LDrawingPath*>(arc.shape)->commands.Last();
  EXPECT_FLOAT_EQ(a->coordinates.Get()[3], 1);
  EXPECT_FLOAT_EQ(a->coordinates.Get()[4], 1);
  EXPECT_FLOAT_EQ(a->coordinates.Get()[5], 175);
  EXPECT_FLOAT_EQ(a->coordinates.Get()[6], 255);
}

TEST(SvgReaderText, CharactersPositionsAnchorsAndSpacing) {
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(
                Doc("<text x=\"10 50 90\" y=\"20\" font-family=\"DejaVu Sans\" "
                    "font-size=\"10\">  Hello\n   big <tspan>world</tspan><tspan>!</tspan></text>"
                    "<text x=\"100\" y=\"50\" text-anchor=\"middle\">mid</text>"
                    "<text x=\"100\" y=\"80\" text-anchor=\"end\">end</text>"),
                &page),
            0);
  auto items = Items(page);
  ASSERT_EQ(items.size(), 5u);
  const auto* first = static_cast<const LDrawingText*>(items[0]);
  std::vector<std::string> texts;
  std::vector<float> xs;
  for (const LDrawingTextSpan* span = first->spans.First(); span; span = span->next) {
    texts.push_back(span->text);
    xs.push_back(span->x);
    EXPECT_FLOAT_EQ(span->y, 20);
  }
  // Each value of the list places one character; the rest of the text runs on from the last.
  // White space collapses, and the blank before the next element's text stays in the element
  // it stood in.
  EXPECT_EQ(texts, (std::vector<std::string>{"H", "e", "llo big", " "}));
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_FLOAT_EQ(xs[0], 10);
  EXPECT_FLOAT_EQ(xs[1], 50);
  EXPECT_FLOAT_EQ(xs[2], 90);
  EXPECT_GT(xs[3], 90);
  // The following elements' text goes on where the blank ended.
  const auto* world = static_cast<const LDrawingText*>(items[1]);
  EXPECT_STREQ(world->spans.First()->text, "world");
  EXPECT_GT(world->spans.First()->x, xs[3]);
  EXPECT_GT(static_cast<const LDrawingText*>(items[2])->spans.First()->x,
            world->spans.First()->x);
  // Anchors move the chunk by its measured width.
  const auto* middle = static_cast<const LDrawingText*>(items[3])->spans.First();
  const auto* end = static_cast<const LDrawingText*>(items[4])->spans.First();
  EXPECT_LT(middle->x, 100);
  EXPECT_LT(end->x, middle->x);
  EXPECT_NEAR(100 - end->x, 2 * (100 - middle->x), 8);
}

TEST(SvgReaderText, FontShorthandSetsSizeWeightStyleAndFamily) {
  struct Case {
    const char* style;
    float size;
    uint32_t flags;  // bold 1, italic 2
    const char* family;
  } cases[] = {
      {"font: 12px 'DejaVu Sans'", 12, 0, "'DejaVu Sans'"},
      {"font: italic bold 20px/1.25 serif", 20, 3, "serif"},
      {"font: 600 small-caps 1.5em Liberation Mono, monospace", 30, 1,
       "Liberation Mono, monospace"},
      {"font: oblique x-large sans-serif", 24, 2, "sans-serif"},
      // The parts left out return to normal; a value without a size changes nothing.
      {"font-weight: bold; font-style: italic; font: 10px serif", 10, 0, "serif"},
      {"font-weight: bold; font: caption", 20, 1, "Arial"},
  };
  for (const Case& c : cases) {
    LDrawingPage page;
    ASSERT_EQ(
        svgtest::ReadSvg(Doc(std::string("<g font-size=\"20\"><text x=\"1\" y=\"9\" style=\"") +
                             c.style + "\">Ab</text></g>"),
                         &page),
        0)
        << c.style;
    ASSERT_EQ(page.items.Count(), 1u) << c.style;
    const auto* text = static_cast<const LDrawingText*>(page.items.First());
    EXPECT_FLOAT_EQ(text->font.size, c.size) << c.style;
    EXPECT_EQ(text->font.styleFlags & 3u, c.flags) << c.style;
    EXPECT_STREQ(text->font.faceName, c.family) << c.style;
  }
}

TEST(SvgReaderText, CharactersFollowTheirPathAndReferencesBringTheirText) {
  // Monospaced glyphs 12.04 units wide on a 100-unit line: eight fit (their middles at 6.02 to
  // 90.3); the ninth would stand with its middle beyond the end and is left out.
  LDrawingPage page;
  ASSERT_EQ(
      svgtest::ReadSvg(
          Doc("<defs><path id=\"flat\" d=\"M0 100 L100 100\"/><path id=\"down\" d=\"M50 0 V200\"/>"
              "<text id=\"t\">Hi there</text></defs>"
              "<text font-family=\"DejaVu Sans Mono\" font-size=\"20\">"
              "<textPath xlink:href=\"#flat\">abcdefghij</textPath></text>"
              "<text font-family=\"DejaVu Sans Mono\" font-size=\"20\">"
              "<textPath xlink:href=\"#down\" "
              "startOffset=\"50%\">\xC3\xA9t\xC3\xA9</textPath></text>"
              "<text><textPath xlink:href=\"#nowhere\">lost</textPath></text>"
              "<text x=\"5\" y=\"30\"><tref xlink:href=\"#t\"/></text>",
              "width=\"200\" height=\"200\""),
          &page),
      0);
  std::vector<const LDrawingTextSpan*> spans;
  std::vector<const LDrawingTextSpan*> tref;
  for (const LDrawingItem* item : Items(page)) {
    ASSERT_EQ(item->kind, LDrawingItem::kText);
    for (const LDrawingTextSpan* span = static_cast<const LDrawingText*>(item)->spans.First(); span;
         span = span->next) {
      (span->y == 30 ? tref : spans).push_back(span);
    }
  }
  ASSERT_EQ(spans.size(), 11u);
  const float advance = spans[1]->x - spans[0]->x;
  EXPECT_NEAR(advance, 12.04, 0.05);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(std::string(spans[i]->text), std::string(1, char('a' + i))) << i;
    EXPECT_NEAR(spans[i]->x, i * advance, 0.01) << i;
    EXPECT_FLOAT_EQ(spans[i]->y, 100);
    EXPECT_FLOAT_EQ(spans[i]->rotate, 0);
  }
  // Down the vertical path, from its middle on, turned by a right angle; a character of two
  // bytes stays whole.
  EXPECT_STREQ(spans[8]->text, "\xC3\xA9");
  EXPECT_STREQ(spans[9]->text, "t");
  EXPECT_STREQ(spans[10]->text, "\xC3\xA9");
  for (size_t i = 8; i < 11; ++i) {
    EXPECT_FLOAT_EQ(spans[i]->x, 50);
    EXPECT_NEAR(spans[i]->y, 100 + (i - 8) * advance, 0.01);
    EXPECT_NEAR(spans[i]->rotate, 90, 1e-3);
  }
  ASSERT_EQ(tref.size(), 1u);
  EXPECT_STREQ(tref[0]->text, "Hi there");
  EXPECT_FLOAT_EQ(tref[0]->x, 5);

  // Turned glyphs land on the path when the page is rendered: ink under the line's left half,
  // none beyond its end.
  LImageBuffer image;
  ASSERT_EQ(RenderDrawingPage(nullptr, &image, &page, nullptr), 0);
  auto inkIn = [&](int x0, int y0, int x1, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) ink += painttest::Pixel(image, x, y).alpha > 128;
    return ink;
  };
  EXPECT_GT(inkIn(0, 85, 96, 100), 50);
  EXPECT_EQ(inkIn(101, 85, 200, 100), 0);
  EXPECT_GT(inkIn(50, 100, 68, 136), 20);
  EXPECT_EQ(inkIn(30, 100, 49, 136), 0);
}

TEST(SvgReaderClips, ClipPathsTravelInItemSpace) {
  LDrawingPage page;
  ASSERT_EQ(
      svgtest::ReadSvg(Doc("<clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" "
                           "clip-rule=\"evenodd\"/></clipPath>"
                           "<g transform=\"translate(100 0)\" clip-path=\"url(#c)\">"
                           "<rect transform=\"scale(2)\" width=\"50\" height=\"50\"/></g>"),
                       &page),
      0);
  const LDrawingItem* rect = page.items.First();
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->clipRule, 1);
  // The clip (10 x 10 at the group's origin) is half as large in the scaled rect's own space.
  const LBoundingBox2T<float> box = rect->clip.GetBounds();
  EXPECT_FLOAT_EQ(box.left, 0);
  EXPECT_FLOAT_EQ(box.right, 5);
  EXPECT_FLOAT_EQ(box.bottom, 5);
}

}  // namespace

namespace {

TEST(SvgReaderValues, PendingRelativeLengthsOfTheStyleState) {
  LSVGStyleState state;
  EXPECT_FALSE(HasPendingRelativeLengths(state));
  state.width = {0.5f, false, true};
  EXPECT_FALSE(HasPendingRelativeLengths(state));
  LSVGLength LSVGStyleState::*lengths[] = {
      &LSVGStyleState::width, &LSVGStyleState::height, &LSVGStyleState::strokeWidth,
      &LSVGStyleState::x,     &LSVGStyleState::y,      &LSVGStyleState::cx,
      &LSVGStyleState::cy,    &LSVGStyleState::r,      &LSVGStyleState::fx,
      &LSVGStyleState::fy,    &LSVGStyleState::rx,     &LSVGStyleState::ry,
      &LSVGStyleState::x1,    &LSVGStyleState::y1,     &LSVGStyleState::x2,
      &LSVGStyleState::y2};
  for (auto member : lengths) {
    LSVGStyleState one;
    (one.*member).percent = true;
    EXPECT_TRUE(HasPendingRelativeLengths(one));
  }
  // Lengths that never resolve against the viewport do not count.
  LSVGStyleState other;
  other.offset.percent = true;
  EXPECT_FALSE(HasPendingRelativeLengths(other));
}

}  // namespace
