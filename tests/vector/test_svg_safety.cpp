// Hostile and broken SVG: reference cycles through uses, gradients, patterns and clip paths,
// linked pictures outside the document's folder, huge sizes, truncated and non-UTF-8 text,
// hostile nesting, entity bombs and references that multiply content. Each ends cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "SvgTestUtil.h"
#include "vector/LDrawingItems.h"

namespace {

std::string Doc(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"100\" height=\"100\">" +
         body + "</svg>";
}

TEST(SvgSafetyCycles, ReferenceCyclesEndAtTheirFirstRepeat) {
  // A use inside the group it draws: the reference fails, as one to nothing does.
  LDrawingPage useCycle;
  EXPECT_EQ(svgtest::ReadSvg(
                Doc("<g id=\"g\"><rect width=\"5\" height=\"5\"/><use xlink:href=\"#g\"/></g>"),
                &useCycle),
            2);
  LDrawingPage mutual;
  EXPECT_EQ(
      svgtest::ReadSvg(
          Doc("<defs><g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><use href=\"#a\"/></g></defs>"
              "<use href=\"#a\"/>"),
          &mutual),
      2);
  // Gradient and pattern templates that come back to themselves paint their fallback or nothing;
  // a clip path whose content clips with itself clips everything away.
  LDrawingPage page;
  ASSERT_EQ(svgtest::ReadSvg(
                Doc("<linearGradient id=\"A\" xlink:href=\"#B\"/>"
                    "<linearGradient id=\"B\" xlink:href=\"#A\"><stop offset=\"0\" "
                    "stop-color=\"red\"/></linearGradient>"
                    "<pattern id=\"P\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\">"
                    "<rect width=\"10\" height=\"10\" fill=\"url(#P)\"/></pattern>"
                    "<pattern id=\"Q\" xlink:href=\"#R\"/><pattern id=\"R\" xlink:href=\"#Q\"/>"
                    "<clipPath id=\"C\"><rect width=\"10\" height=\"10\" clip-path=\"url(#C)\"/>"
                    "<use href=\"#clipped\"/></clipPath>"
                    "<rect width=\"10\" height=\"10\" fill=\"url(#A) green\"/>"
                    "<rect width=\"10\" height=\"10\" fill=\"url(#B)\"/>"
                    "<rect width=\"10\" height=\"10\" fill=\"url(#P)\"/>"
                    "<rect width=\"10\" height=\"10\" fill=\"url(#Q)\"/>"
                    "<rect id=\"clipped\" width=\"10\" height=\"10\" clip-path=\"url(#C)\"/>"),
                &page),
            0);
  // Clip path content is collected as outlines, without clip paths of its own, so a clip path
  // whose content refers back to it ends at once.
  ASSERT_EQ(page.items.Count(), 5u);
  EXPECT_FALSE(page.items.Last()->clip.IsEmpty());
  const auto* a = static_cast<const LDrawingShape*>(page.items.First());
  const auto* b = static_cast<const LDrawingShape*>(a->next);
  const auto* p = static_cast<const LDrawingShape*>(b->next);
  const auto* q = static_cast<const LDrawingShape*>(p->next);
  EXPECT_EQ(a->fill.kind, LDrawingPaint::kSolid);
  EXPECT_EQ(a->fill.colour.green >> 8, 128);
  EXPECT_EQ(b->fill.kind, LDrawingPaint::kNone);
  // The pattern draws, the content that refers to it inside it does not.
  EXPECT_EQ(p->fill.kind, LDrawingPaint::kImagePattern);
  EXPECT_EQ(q->fill.kind, LDrawingPaint::kNone);

  // Markers whose content carries them again (directly or through each other) draw once.
  LDrawingPage markers;
  ASSERT_EQ(svgtest::ReadSvg(Doc("<marker id=\"m\"><path d=\"M0 0 L1 1\" stroke=\"red\" "
                                 "marker-end=\"url(#n)\"/></marker>"
                                 "<marker id=\"n\"><path d=\"M0 0 L1 1\" stroke=\"red\" "
                                 "marker-end=\"url(#m)\"/></marker>"
                                 "<path d=\"M0 0 L9 9\" stroke=\"red\" marker-end=\"url(#m)\"/>"),
                             &markers),
            0);
  EXPECT_EQ(markers.items.Count(), 3u);
}

// The surfaces a mask is drawn on while its layer stands, counted as the renderer holds them.
int MaskedLayerDepth(const LDrawingList<LDrawingItem>& items) {
  int deepest = 0;
  for (const LDrawingItem* item = items.First(); item; item = item->next) {
    if (item->kind != LDrawingItem::kGroup) continue;
    const auto* group = static_cast<const LDrawingGroup*>(item);
    int inner = MaskedLayerDepth(group->items);
    if (group->mask) inner = std::max(inner, 2 + MaskedLayerDepth(group->mask->items));
    deepest = std::max(deepest, 1 + inner);
  }
  return deepest;
}

// A mask whose content uses the same mask lets nothing through (the cycle ends there); masks whose
// content is masked by the next, sixty deep, stay within the layers a page may stand on at once,
// and the page draws.
TEST(SvgSafetyCycles, MasksThatReferBackOrNestDeepAreBounded) {
  LDrawingPage cycle;
  ASSERT_EQ(svgtest::ReadSvg(Doc("<mask id=\"m\"><rect width=\"100\" height=\"100\" "
                                 "fill=\"white\" mask=\"url(#m)\"/></mask>"
                                 "<rect width=\"50\" height=\"50\" fill=\"red\" "
                                 "mask=\"url(#m)\"/>"),
                             &cycle),
            0);
  ASSERT_EQ(cycle.items.Count(), 1u);
  const auto* masked = static_cast<const LDrawingGroup*>(cycle.items.First());
  ASSERT_EQ(masked->kind, LDrawingItem::kGroup);
  ASSERT_TRUE(masked->mask);
  EXPECT_TRUE(masked->mask->items.IsEmpty());

  std::string chain;
  for (int i = 0; i < 60; ++i) {
    chain += "<mask id=\"m" + std::to_string(i) +
             "\"><rect width=\"100\" height=\"100\" "
             "fill=\"white\"" +
             (i < 59 ? " mask=\"url(#m" + std::to_string(i + 1) + ")\"" : "") + "/></mask>";
  }
  chain += "<rect width=\"80\" height=\"80\" fill=\"blue\" mask=\"url(#m0)\"/>";
  LDrawingPage deep;
  ASSERT_EQ(svgtest::ReadSvg(Doc(chain), &deep), 0);
  EXPECT_LE(MaskedLayerDepth(deep.items), 8);
  LImageBuffer image;
  EXPECT_EQ(RenderDrawingPage(nullptr, &image, &deep, nullptr), 0);
}

TEST(SvgSafetyReferences, ContentMultipliedByReferencesIsBounded) {
  // Ten levels of ten uses each would visit 10^10 elements.
  std::string body = "<defs><g id=\"l0\"/>";
  for (int level = 1; level <= 10; ++level) {
    body += "<g id=\"l" + std::to_string(level) + "\">";
    for (int k = 0; k < 10; ++k) body += "<use href=\"#l" + std::to_string(level - 1) + "\"/>";
    body += "</g>";
  }
  body += "</defs><use href=\"#l10\"/>";
  LDrawingPage page;
  EXPECT_EQ(svgtest::ReadSvg(Doc(body), &page), 2);
}

TEST(SvgSafetyPictures, LinkedPicturesOnlyFromTheDocumentsOwnFolder) {
  qvtest::TempDir dir;
  const std::string folder = dir.file("doc");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
  // One picture in the folder, one beside it, and a link out of the folder.
  const std::string uri = svgtest::SmallPngDataUri();
  LByteBuffer png;
  ASSERT_TRUE(DecodeBase64(uri.c_str() + 22, uri.size() - 22, png));
  const std::string bytes(reinterpret_cast<const char*>(png.data.Get()), png.length);
  ASSERT_TRUE(qvtest::WriteFile(folder + "/sub/in.png", bytes));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("out.png"), bytes));
  ASSERT_EQ(symlink(dir.file("out.png").c_str(), (folder + "/link.png").c_str()), 0);
  struct Case {
    std::string href;
    bool loads;
  } cases[] = {
      {"sub/in.png", true},
      {"sub/in%2Epng", true},
      {"../out.png", false},
      {"sub/../../out.png", false},
      {dir.file("out.png"), false},
      {"file://" + dir.file("out.png"), false},
      {"http://127.0.0.1:9/out.png", false},
      {"link.png", false},
      {"sub", false},
      {"missing.png", false},
  };
  for (const Case& c : cases) {
    LDrawingPage page;
    ASSERT_EQ(
        svgtest::ReadSvg(Doc("<image width=\"4\" height=\"2\" xlink:href=\"" + c.href + "\"/>"),
                         &page, folder),
        0)
        << c.href;
    EXPECT_EQ(page.items.Count(), c.loads ? 1u : 0u) << c.href;
  }
  // Without a folder (a document from memory) nothing is linked.
  LDrawingPage page;
  ASSERT_EQ(
      svgtest::ReadSvg(Doc("<image width=\"4\" height=\"2\" xlink:href=\"sub/in.png\"/>"), &page),
      0);
  EXPECT_TRUE(page.items.IsEmpty());
}

TEST(SvgSafetySizes, HugePagesAreBoundedByThePixelCap) {
  struct Case {
    const char* root;
  } cases[] = {{"width=\"1e9\" height=\"1e9\""},
               {"width=\"100000\" height=\"10\""},
               {"viewBox=\"0 0 1e30 1e30\""},
               {"width=\"3e38\" height=\"1\""}};
  for (const Case& c : cases) {
    LDrawingPage page;
    const std::string svg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + c.root +
                            "><rect width=\"1e30\" height=\"1e30\" fill=\"red\"/></svg>";
    ASSERT_EQ(svgtest::ReadSvg(svg, &page), 0) << c.root;
    int w = 0, h = 0;
    double sx, sy;
    if (!ComputeDrawingRenderSize(page, LDrawingRenderOptions(), &w, &h, &sx, &sy)) continue;
    EXPECT_LE(uint64_t(w) * uint64_t(h), kDrawingRenderMaxPixels) << c.root;
    EXPECT_LE(w, kDrawingRenderMaxSide) << c.root;
    EXPECT_LE(h, kDrawingRenderMaxSide) << c.root;
  }
  // A long thin page keeps its aspect ratio within the side limit, and draws.
  LDrawingPage page;
  ASSERT_EQ(
      svgtest::ReadSvg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100\">"
                       "<rect width=\"100000\" height=\"100\" fill=\"red\"/></svg>",
                       &page),
      0);
  LImageBuffer image;
  ASSERT_EQ(RenderDrawingPage(nullptr, &image, &page, nullptr), 0);
  EXPECT_EQ(image.GetWidth(), kDrawingRenderMaxSide);
  EXPECT_EQ(image.GetHeight(), 32);
  EXPECT_EQ(painttest::Pixel(image, 100, 10).ToWord(), 0xFFFF0000u);
}

TEST(SvgSafetyText, BrokenAndHostileDocumentsFailCleanly) {
  const std::string whole = svgtest::Fixtures()[0].svg;
  // Cut anywhere, the part read is used or the document is refused; nothing else happens.
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    LDrawingPage page;
    const int result = svgtest::ReadSvg(whole.substr(0, cut), &page);
    EXPECT_TRUE(result == 0 || result == 2) << cut;
  }
  // Not UTF-8: every span is well-formed text; Latin-1 that says so is read as Latin-1.
  LDrawingPage bad;
  ASSERT_EQ(svgtest::ReadSvg(Doc("<text y=\"10\">a\xFF\xC3z</text>"), &bad), 0);
  ASSERT_FALSE(bad.items.IsEmpty());
  EXPECT_STREQ(static_cast<const LDrawingText*>(bad.items.First())->spans.First()->text,
               "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  LDrawingPage latin;
  ASSERT_EQ(svgtest::ReadSvg("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                 Doc("<text y=\"10\">caf\xE9</text>"),
                             &latin),
            0);
  EXPECT_STREQ(static_cast<const LDrawingText*>(latin.items.First())->spans.First()->text,
               "caf\xC3\xA9");
  // 100,000 levels of nesting and an entity bomb are refused by the XML reader.
  std::string deep = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  LDrawingPage nested;
  EXPECT_EQ(svgtest::ReadSvg(deep, &nested), 2);
  std::string laughs = "<!DOCTYPE svg [<!ENTITY l0 \"haha\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]>" + Doc("<text y=\"10\">&l9;</text>");
  LDrawingPage bomb;
  EXPECT_EQ(svgtest::ReadSvg(laughs, &bomb), 2);
  // Entities as real producers declare them are expanded.
  LDrawingPage entities;
  ASSERT_EQ(svgtest::ReadSvg("<!DOCTYPE svg [<!ENTITY st0 \"fill:#00FF00;\">]>" +
                                 Doc("<rect width=\"5\" height=\"5\" style=\"&st0;\"/>"),
                             &entities),
            0);
  EXPECT_EQ(static_cast<const LDrawingShape*>(entities.items.First())->fill.colour.green >> 8, 255);
  // Bytes that are no XML at all, and XML without an svg element, are no SVG.
  LDrawingPage garbage;
  EXPECT_EQ(svgtest::ReadSvg(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), &garbage), 2);
  LDrawingPage other;
  EXPECT_EQ(svgtest::ReadSvg("<html><body/></html>", &other), 2);
}

// Elements wrapped in groups to the given depth below the root.
std::string Nested(int levels, const std::string& inner) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) open += "<g>", close += "</g>";
  return open + inner + close;
}

// Nesting counts every level an element stands at, through groups, text runs, clip paths,
// markers and templates alike: within the bound the document is drawn whole, past it the
// document is refused, never drawn in part.
TEST(SvgSafetyNesting, PastTheBoundTheDocumentIsRefusedNotDrawnInPart) {
  const std::string defs =
      "<clipPath id=\"c\"><rect width=\"30\" height=\"30\"/></clipPath>"
      "<marker id=\"m\" markerWidth=\"9\" markerHeight=\"9\"><rect width=\"9\" "
      "height=\"9\" fill=\"blue\"/></marker>";
  auto chain = [](int length) {
    std::string body =
        "<linearGradient id=\"g0\"><stop offset=\"0\" stop-color=\"red\"/>"
        "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient>";
    for (int i = 1; i < length; ++i) {
      body += "<linearGradient id=\"g" + std::to_string(i) + "\" xlink:href=\"#g" +
              std::to_string(i - 1) + "\"/>";
    }
    return body + "<rect width=\"50\" height=\"50\" fill=\"url(#g" + std::to_string(length - 1) +
           ")\"/>";
  };
  struct Case {
    const char* what;
    std::string body;
    size_t items;  // 0: refused
  } cases[] = {
      {"shape at the deepest level", Nested(1022, "<rect width=\"9\" height=\"9\"/>"), 1},
      {"shape past it", Nested(1023, "<rect width=\"9\" height=\"9\"/>"), 0},
      {"text of characters at the deepest level", Nested(1022, "<text y=\"9\">x</text>"), 1},
      {"run past it", Nested(1022, "<text y=\"9\"><tspan>x</tspan></text>"), 0},
      {"clipped shape whose clip path's content stands at the deepest level",
       Nested(1020, "<rect width=\"50\" height=\"50\" clip-path=\"url(#c)\"/>"), 1},
      {"clip path past it",
       Nested(1022, "<rect width=\"50\" height=\"50\" clip-path=\"url(#c)\"/>"), 0},
      {"marker within the bound",
       Nested(1021, "<path d=\"M0 0L9 9\" stroke=\"red\" marker-end=\"url(#m)\"/>"), 2},
      {"marker past it",
       Nested(1022, "<path d=\"M0 0L9 9\" stroke=\"red\" marker-end=\"url(#m)\"/>"), 0},
      {"gradient templates within the bound", chain(1000), 1},
      {"gradient templates past it", chain(1100), 0},
  };
  for (const Case& c : cases) {
    LDrawingPage page;
    const int result = svgtest::ReadSvg(Doc(defs + c.body), &page);
    if (c.items == 0) {
      EXPECT_EQ(result, 2) << c.what;
      continue;
    }
    ASSERT_EQ(result, 0) << c.what;
    ASSERT_EQ(page.items.Count(), c.items) << c.what;
    const auto* shape = static_cast<const LDrawingShape*>(page.items.First());
    EXPECT_NE(shape->fill.kind, LDrawingPaint::kNone) << c.what;
    if (shape->kind == LDrawingItem::kRectangle && c.body.find("clip-path") != std::string::npos) {
      EXPECT_FALSE(shape->clip.IsEmpty()) << c.what;
    }
  }
}

}  // namespace
