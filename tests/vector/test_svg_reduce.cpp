// SVG size reduction: generated names, ids kept exactly when something refers to them and
// renamed everywhere they are referred to, class lists and style sheets renamed on whole names,
// path data in its shortest exact form, and files that shrink while rsvg-convert draws them the
// same.
#include <gtest/gtest.h>

#include <string>

#include "SvgTestUtil.h"
#include "vector/svg/SvgSource.h"
#include "vector/writers/LSvgReducer.h"

namespace {

std::string Reduce(const std::string& svg) {
  std::string out;
  EXPECT_EQ(ReduceSvgText(nullptr, svg, &out), 0);
  return out;
}

TEST(SvgReduceNames, GeneratedNamesAreValidIdentifiers) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "A"},     {25, "Z"},    {26, "AA"},
                                                    {51, "AZ"},   {52, "BA"},   {701, "ZZ"},
                                                    {702, "AAA"}, {1352, "AZA"}};
  for (const auto& [n, name] : cases) EXPECT_EQ(MakeShortSvgName(n, false), name) << n;
  EXPECT_EQ(MakeShortSvgName(27, true), "ab");
}

TEST(SvgReduceIds, ReferencedIdsStayAndFollowTheirNewNames) {
  const std::string reduced = Reduce(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
      "<style>#styled{fill:red} .x{fill:url(#inSheet)}</style>"
      "<linearGradient id=\"grad1\"/><clipPath id=\"clip\"/><mask id=\"msk\"/>"
      "<filter id=\"blur\"/><marker id=\"arrow\"/><linearGradient id=\"inSheet\"/>"
      "<symbol id=\"sym\"/><g id=\"logo\"/><rect id=\"styled\"/><rect id=\"unused\"/>"
      "<rect fill=\"url(#grad1)\" stroke=\"url('#grad1')\" clip-path=\"url(#clip)\" "
      "mask=\"url(#msk)\" "
      "filter=\"url(#blur)\" marker-end=\"url(#arrow)\"/><use xlink:href=\"#sym\"/>"
      "<animate begin=\"logo.click\"/></svg>");
  for (const char* gone :
       {"grad1", "clip", "msk", "blur", "arrow", "sym", "logo", "styled", "unused", "inSheet"}) {
    EXPECT_EQ(reduced.find(std::string("\"") + gone + "\""), std::string::npos) << gone;
  }
  // Ten ids are referred to (and renamed in document order); the unused one is gone.
  EXPECT_NE(reduced.find("<linearGradient id=\"A\"/>"), std::string::npos) << reduced;
  EXPECT_NE(reduced.find("fill=\"url(#A)\""), std::string::npos);
  EXPECT_NE(reduced.find("stroke=\"url('#A')\""), std::string::npos);
  EXPECT_NE(reduced.find("clip-path=\"url(#B)\""), std::string::npos);
  EXPECT_NE(reduced.find("marker-end=\"url(#E)\""), std::string::npos);
  EXPECT_NE(reduced.find("xlink:href=\"#G\""), std::string::npos);
  EXPECT_NE(reduced.find("begin=\"H.click\""), std::string::npos);
  EXPECT_NE(reduced.find("#I{fill:red}"), std::string::npos) << reduced;
  EXPECT_NE(reduced.find("url(#F)"), std::string::npos);
  EXPECT_EQ(reduced.find("id=\"J\""), std::string::npos);
}

TEST(SvgReduceClasses, ClassListsAndSheetsOnWholeNames) {
  const std::string reduced = Reduce(
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><style>.st0{fill:red}.st1{fill:blue}"
      ".st10{fill:green} rect.st1, .st0.st10 {stroke:black} @media print{.st0{fill:none}} "
      ".n{fill:url(x.st0)}</style>"
      "<rect class=\"st0\"/><rect class=\"st1\"/><rect class=\"st0 st10\"/><rect "
      "class=\"n\"/></svg>");
  EXPECT_NE(reduced.find(".a{fill:red}.b{fill:blue}.c{fill:green} rect.b, .a.c {stroke:black}"),
            std::string::npos)
      << reduced;
  EXPECT_NE(reduced.find("@media print{.a{fill:none}}"), std::string::npos);
  // Inside declarations nothing is a class.
  EXPECT_NE(reduced.find(".d{fill:url(x.st0)}"), std::string::npos);
  EXPECT_NE(reduced.find("class=\"a c\""), std::string::npos);
}

TEST(SvgReducePaths, ShortestExactForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"M10,10 L20,10 L20,20 Z", "M10 10l10 0 0 10z"},
      {"M 0 0 h 10 v 10", "M0 0H10V10"},
      {"M1e2 0 L 2e-1 3 l1.5e1 2", "M1e2 0 2e-1 3 15.2 5"},
      {"M0.5 0.25 l0.125 0.5 l 10.1 20.2", "M.5.25l.125.5 10.1 20.2"},
      {"M10 10 a5 5 0 1 1 10 0 A5 5 0 0,0 30 10", "M10 10a5 5 0 1 1 10 0 5 5 0 0 0 10 0"},
      {"M0 0 C 1.5 0 2.25 1 3 3", "M0 0C1.5 0 2.25 1 3 3"},
      {"not path data", "not path data"},
  };
  for (const auto& [in, out] : cases) {
    std::string data = in;
    MinifySVGPathData(data);
    EXPECT_EQ(data, out) << in;
  }
}

TEST(SvgReduceDocuments, FixturesShrinkAndDrawTheSame) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  qvtest::TempDir dir;
  for (const svgtest::Fixture& fixture : svgtest::Fixtures()) {
    const std::string name = fixture.name;
    // Indented, commented and with metadata, as editors write them.
    std::string source =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!-- made by hand -->\n" +
        fixture.svg;
    source.insert(source.find('>', source.find("<svg")) + 1,
                  "\n  <metadata><rdf>about</rdf></metadata>\n  ");
    ASSERT_TRUE(qvtest::WriteFile(dir.file(name + ".svg"), source));
    ASSERT_EQ(ReduceSvgFile(nullptr, dir.file(name + ".svg").c_str(),
                            dir.file(name + ".min.svg").c_str()),
              0);
    const std::string reduced = qvtest::ReadFile(dir.file(name + ".min.svg"));
    EXPECT_LT(reduced.size(), source.size()) << name;
    EXPECT_EQ(reduced.find("<!--"), std::string::npos);
    EXPECT_EQ(reduced.find("metadata"), std::string::npos);
    EXPECT_EQ(reduced.compare(0, 39, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"), 0) << reduced;
    ASSERT_TRUE(svgtest::RsvgReferenceToPng(dir.file(name + ".svg"), dir.file(name + ".png")));
    ASSERT_TRUE(svgtest::RsvgToPng(dir.file(name + ".min.svg"), dir.file(name + ".min.png")))
        << reduced;
    EXPECT_EQ(svgtest::PngRmse(dir.file(name + ".png"), dir.file(name + ".min.png")), 0)
        << name << ": " << reduced;
  }
}

// Documents whose reduction used to change the picture: another encoding, preserved white
// space, an element given through an entity, attributes written in another order. Each must draw exactly as its original
// (rsvg-convert, ImageMagick's absolute error count).
TEST(SvgReduceDocuments, EncodingsPreservedSpaceAndMarkupEntitiesDrawTheSame) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string xmllint = qvtest::FindTool("xmllint");
  const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"80\">\n";
  const std::string text = "<text x=\"4\" y=\"40\" font-family=\"DejaVu Sans\" font-size=\"20\"";
  struct Case {
    const char* name;
    std::string svg;
    const char* expected;  // in the reduced text
  } cases[] = {
      // "Łódź" in ISO-8859-2 bytes.
      {"latin2",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n" + head + text + ">\xA3\xF3" "d\xBC</text>\n</svg>",
       "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
      {"preserve",
       head + text + " xml:space=\"preserve\">  a    b\t c  </text>\n</svg>", "&#32;"},
      {"entity",
       "<!DOCTYPE svg [\n  <!ENTITY Box \"<rect x='10' y='10' width='50' height='50' fill='green'/>\">\n"
       "  <!ENTITY Two \"&Box;<circle cx='120' cy='40' r='20' fill='blue'/>\">\n]>\n" +
           head + "&Two;\n</svg>",
       "<circle"},
      // rsvg-convert stops reading a marker's attributes at one it cannot read (the turn
      // unit): those written after it are lost, so the written order must be the source's.
      {"attribute-order",
       head +
           "<defs><marker id=\"m\" markerWidth=\"10\" markerHeight=\"10\" refX=\"5\" "
           "refY=\"5\" orient=\"0.25turn\" style=\"overflow:visible\"><path d=\"M0 0L10 5L0 "
           "10z\" fill=\"red\"/></marker></defs>\n<path d=\"M20 40H200\" stroke=\"black\" "
           "stroke-width=\"2\" marker-start=\"url(#m)\" marker-end=\"url(#m)\"/>\n</svg>",
       "markerWidth=\"10\" markerHeight=\"10\" refX=\"5\" refY=\"5\" orient=\"0.25turn\""},
  };
  qvtest::TempDir dir;
  // Every pair is counted in one start of ImageMagick once all are drawn.
  std::vector<std::pair<std::string, std::string>> drawn;
  std::vector<std::string> texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.file(std::string(c.name) + ".svg");
    const std::string reduced = dir.file(std::string(c.name) + ".min.svg");
    // A comment to drop, so that the reduced text is the shorter one and is written.
    std::string svg = c.svg;
    svg.insert(svg.rfind("</svg>"), "<!--" + std::string(200, 'x') + "-->\n");
    ASSERT_TRUE(qvtest::WriteFile(source, svg));
    ASSERT_EQ(ReduceSvgFile(nullptr, source.c_str(), reduced.c_str()), 0);
    const std::string written = qvtest::ReadFile(reduced);
    EXPECT_NE(written.find(c.expected), std::string::npos) << written;
    if (!xmllint.empty()) {
      EXPECT_EQ(qvtest::RunTool({xmllint, "--noout", reduced}).exitCode, 0) << written;
    }
    EXPECT_EQ(written.find("&lt;"), std::string::npos) << written;
    ASSERT_TRUE(svgtest::RsvgReferenceToPng(source, source + ".png"));
    ASSERT_TRUE(svgtest::RsvgToPng(reduced, reduced + ".png")) << written;
    drawn.emplace_back(source + ".png", reduced + ".png");
    texts.push_back(written);
  }
  const std::vector<long> differing = qvtest::DifferingPixels(drawn);
  for (size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(differing[i], 0) << texts[i];
  }
}

TEST(SvgReduceDocuments, LinesJoinAndFilesRoundTrip) {
  EXPECT_EQ(Reduce("<a>\n  <b/>\n  text\n</a>"), "<a><b/> text</a>");
  qvtest::TempDir dir;
  EXPECT_EQ(ReduceSvgFile(nullptr, dir.file("missing.svg").c_str(), dir.file("o.svg").c_str()), 2);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("empty.svg"), ""));
  EXPECT_EQ(ReduceSvgFile(nullptr, dir.file("empty.svg").c_str(), dir.file("o.svg").c_str()), 0);
  EXPECT_TRUE(qvtest::ReadFile(dir.file("o.svg")).empty());
  // Compressed in, compressed out.
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <rect id=\"r\"/>\n</svg>";
  std::string packed;
  ASSERT_TRUE(GzipText(svg.data(), svg.size(), &packed));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("in.svgz"), packed));
  ASSERT_EQ(ReduceSvgFile(nullptr, dir.file("in.svgz").c_str(), dir.file("out.svgz").c_str()), 0);
  std::string unpacked;
  ASSERT_TRUE(GunzipSvgText(qvtest::ReadFile(dir.file("out.svgz")), &unpacked));
  EXPECT_EQ(unpacked, "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>");
  // A document the XML reader refuses is not written.
  std::string deep = "<svg>";
  for (int i = 0; i < 5000; ++i) deep += "<g>";
  ASSERT_TRUE(qvtest::WriteFile(dir.file("deep.svg"), deep));
  EXPECT_EQ(ReduceSvgFile(nullptr, dir.file("deep.svg").c_str(), dir.file("deep.min.svg").c_str()),
            2);
}

}  // namespace
