// Small documents of the SVG chapters (structure, painting, markers, shapes, paint servers,
// text) whose reading once went wrong: each is drawn by us against rsvg-convert's drawing of it,
// or of the same picture spelled out where rsvg-convert does not draw the feature itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvgTestUtil.h"

namespace {

struct Case {
  const char* name;
  const char* body;
  const char* reference;  // null: the document itself
};

std::string CaseDoc(const char* body) {
  return std::string(
             R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="150">)svg") +
         body + "</svg>";
}

void ExpectCasesMatch(const std::vector<Case>& cases, double bound = 0.01) {
  std::vector<svgtest::Fixture> table;
  for (const Case& c : cases) {
    table.push_back({c.name, CaseDoc(c.body), bound, c.reference ? CaseDoc(c.reference) : ""});
  }
  svgtest::ExpectTableMatchesRsvgConvert(table);
}

// rsvg-convert leaves transform-origin out; the references spell the origin out as translations
// around the transform. Percentages take the viewport (200 x 150).
TEST(SvgChapterCasesStructure, TransformsActAboutTheirOrigin) {
  ExpectCasesMatch({
      {"origin-keywords-and-lengths",
       R"svg(<rect x="80" y="55" width="40" height="40" fill="green" transform="rotate(45)" transform-origin="center"/><rect x="20" y="20" width="30" height="30" fill="blue" transform="scale(1.5)" transform-origin="25% top"/><rect x="150" y="100" width="30" height="30" fill="purple" transform="rotate(30)" style="transform-origin: 165px 115px"/><rect x="10" y="100" width="30" height="30" fill="orange" transform="scale(0.5)" transform-origin="bottom left"/>)svg",
       R"svg(<rect x="80" y="55" width="40" height="40" fill="green" transform="translate(100 75) rotate(45) translate(-100 -75)"/><rect x="20" y="20" width="30" height="30" fill="blue" transform="translate(50 0) scale(1.5) translate(-50 0)"/><rect x="150" y="100" width="30" height="30" fill="purple" transform="translate(165 115) rotate(30) translate(-165 -115)"/><rect x="10" y="100" width="30" height="30" fill="orange" transform="translate(0 150) scale(0.5) translate(0 -150)"/>)svg"},
      {"origin-of-a-clip-path",
       R"svg(<clipPath id="c" transform="rotate(36)" transform-origin="center"><path d="M100 5 l40 130 l-105 -80 l130 0 l-105 80z"/></clipPath><rect width="200" height="150" fill="green" clip-path="url(#c)"/>)svg",
       R"svg(<clipPath id="c" transform="translate(100 75) rotate(36) translate(-100 -75)"><path d="M100 5 l40 130 l-105 -80 l130 0 l-105 80z"/></clipPath><rect width="200" height="150" fill="green" clip-path="url(#c)"/>)svg"},
      // A value that is no origin leaves the transform about the user space's origin.
      {"origin-invalid",
       R"svg(<rect x="80" y="40" width="40" height="40" fill="teal" transform="rotate(20)" transform-origin="middle"/>)svg",
       R"svg(<rect x="80" y="40" width="40" height="40" fill="teal" transform="rotate(20)"/>)svg"},
  });
}

// A clip path in fractions of the box takes the box of what a group, a use or a text draws (a
// text's box is its glyphs' cells). The glyphs differ a little between the engines.
TEST(SvgChapterCasesStructure, ClipPathsInBoxUnitsOfGroupsUsesAndTexts) {
  const char* clip =
      R"svg(<clipPath id="c" clipPathUnits="objectBoundingBox"><circle cx="0.5" cy="0.5" r="0.45"/></clipPath>)svg";
  const std::string shapes = std::string(clip) +
      R"svg(<defs><rect id="r" width="50" height="40" fill="purple"/></defs><g clip-path="url(#c)"><rect x="10" y="10" width="40" height="40" fill="green"/><rect x="40" y="30" width="40" height="40" fill="blue"/></g><use href="#r" x="100" y="10" clip-path="url(#c)"/><use href="#r" x="80" y="30" transform="scale(1.5)" clip-path="url(#c)"/>)svg";
  const std::string text = std::string(clip) +
      R"svg(<text x="10" y="100" font-size="40" font-family="DejaVu Sans" clip-path="url(#c)">Clipped</text>)svg";
  // Rounded corners clip as they draw; in box units the radii and the transform's origin are
  // fractions of the box.
  const char* rounded =
      R"svg(<clipPath id="c" clipPathUnits="objectBoundingBox" transform="scale(2)" transform-origin="center"><rect x="0.3" y="0.3" width="0.4" height="0.4" rx="0.1"/></clipPath><clipPath id="u"><rect x="110" y="10" width="80" height="130" rx="30" ry="15"/></clipPath><rect x="10" y="10" width="80" height="130" fill="green" clip-path="url(#c)"/><rect width="200" height="150" fill="blue" clip-path="url(#u)"/>)svg";
  const char* roundedSpelledOut =
      R"svg(<clipPath id="c" clipPathUnits="objectBoundingBox" transform="translate(0.5 0.5) scale(2) translate(-0.5 -0.5)"><rect x="0.3" y="0.3" width="0.4" height="0.4" rx="0.1"/></clipPath><clipPath id="u"><rect x="110" y="10" width="80" height="130" rx="30" ry="15"/></clipPath><rect x="10" y="10" width="80" height="130" fill="green" clip-path="url(#c)"/><rect width="200" height="150" fill="blue" clip-path="url(#u)"/>)svg";
  ExpectCasesMatch({{"clip-box-of-group-and-use", shapes.c_str(), nullptr},
                    {"clip-rounded-rectangles", rounded, roundedSpelledOut}});
  ExpectCasesMatch({{"clip-box-of-text", text.c_str(), nullptr}}, 0.06);
}

// context-fill and context-stroke take the paints of the use that places the content (through
// uses of uses) or of the shape a marker stands on; without either they paint nothing.
TEST(SvgChapterCasesPainting, ContextPaintsAndPaintOrder) {
  ExpectCasesMatch({
      {"context-paint-in-use",
       R"svg(<defs><path id="p" stroke="context-fill" fill="context-stroke" stroke-width="4" d="M50 10 l25 80 l-65 -50 l80 0 l-65 50z"/><use id="u" xlink:href="#p" stroke="context-stroke" fill="context-fill"/></defs><use xlink:href="#p" stroke="green" fill="blue"/><use xlink:href="#u" x="90" stroke="orange" fill="purple"/><rect x="20" y="110" width="160" height="30" fill="context-fill" stroke="context-stroke"/>)svg",
       nullptr},
      // A paint-order with a word it does not know, or a word twice, is none: the fill goes
      // first.
      {"paint-order-invalid",
       R"svg(<rect x="20" y="20" width="60" height="60" fill="green" stroke="blue" stroke-width="12" paint-order="stroke markers fill qwe"/><rect x="110" y="20" width="60" height="60" fill="green" stroke="blue" stroke-width="12" paint-order="stroke stroke"/><rect x="65" y="95" width="60" height="40" fill="green" stroke="blue" stroke-width="12" paint-order="stroke"/>)svg",
       R"svg(<rect x="20" y="20" width="60" height="60" fill="green" stroke="blue" stroke-width="12"/><rect x="110" y="20" width="60" height="60" fill="green" stroke="blue" stroke-width="12"/><rect x="59" y="89" width="72" height="52" fill="blue"/><rect x="65" y="95" width="60" height="40" fill="green"/>)svg"},
  });
}

TEST(SvgChapterCasesMarkers, ContextPaintsSizesAndAngles) {
  ExpectCasesMatch({
      {"context-paint-in-marker",
       R"svg(<marker id="m" refX="10" refY="10" markerWidth="20" markerHeight="20"><path d="M10 0 16 20 H4 Z" fill="context-stroke" stroke="context-fill"/></marker><path fill="green" stroke="blue" d="M100 10 l40 120 l-105 -75 l130 0 l-105 75 Z" marker-start="url(#m)" marker-mid="url(#m)" marker-end="url(#m)"/>)svg",
       nullptr},
      // Percentages of the viewport for the marker's size and reference point; angles in turns,
      // radians and grads.
      {"marker-percentages-and-angle-units",
       R"svg(<marker id="m" refX="5%" refY="10%" markerWidth="10%" markerHeight="20%" orient="0.25turn"><path d="M10 0 16 30 H4 Z" fill="blue"/></marker><marker id="n" refX="10" refY="15" markerWidth="20" markerHeight="30" orient="100grad"><path d="M10 0 16 30 H4 Z" fill="purple"/></marker><path fill="none" stroke="green" d="M30 40 L170 40" marker-start="url(#m)" marker-end="url(#m)"/><path fill="none" stroke="green" d="M30 110 L170 110" marker-start="url(#n)" marker-end="url(#n)"/>)svg",
       R"svg(<marker id="m" refX="10" refY="15" markerWidth="20" markerHeight="30" orient="90"><path d="M10 0 16 30 H4 Z" fill="blue"/></marker><marker id="n" refX="10" refY="15" markerWidth="20" markerHeight="30" orient="90"><path d="M10 0 16 30 H4 Z" fill="purple"/></marker><path fill="none" stroke="green" d="M30 40 L170 40" marker-start="url(#m)" marker-end="url(#m)"/><path fill="none" stroke="green" d="M30 110 L170 110" marker-start="url(#n)" marker-end="url(#n)"/>)svg"},
  });
}

// Quarter millimetres (101.6 to the inch) and ideograph advances (an em where the font does not
// say).
TEST(SvgChapterCasesShapes, LengthUnits) {
  ExpectCasesMatch({
      {"units-Q-and-ic",
       R"svg(<rect x="25.4Q" y="25.4Q" width="127Q" height="101.6Q" fill="green"/><g font-size="20"><rect x="7ic" y="1ic" width="2ic" height="3ic" fill="blue"/></g>)svg",
       R"svg(<rect x="24" y="24" width="120" height="96" fill="green"/><rect x="140" y="20" width="40" height="60" fill="blue"/>)svg"},
  });
}

// Gradient and pattern transforms about their origin: a fraction of the box for a gradient in
// box units, user space for a pattern.
TEST(SvgChapterCasesPaintServers, TransformsActAboutTheirOrigin) {
  ExpectCasesMatch({
      {"origin-of-paint-servers",
       R"svg(<radialGradient id="g" gradientTransform="scale(2)" transform-origin="center"><stop offset="0" stop-color="black"/><stop offset="0.375" stop-color="green"/></radialGradient><pattern id="p" patternUnits="userSpaceOnUse" width="200" height="150" patternTransform="scale(2)" transform-origin="center"><rect x="50" y="37.5" width="50" height="37.5" fill="grey"/><rect x="100" y="75" width="50" height="37.5" fill="green"/></pattern><rect x="10" y="10" width="80" height="130" fill="url(#g)"/><rect x="110" y="10" width="80" height="130" fill="url(#p)"/>)svg",
       R"svg(<radialGradient id="g" gradientTransform="translate(0.5 0.5) scale(2) translate(-0.5 -0.5)"><stop offset="0" stop-color="black"/><stop offset="0.375" stop-color="green"/></radialGradient><pattern id="p" patternUnits="userSpaceOnUse" width="200" height="150" patternTransform="translate(100 75) scale(2) translate(-100 -75)"><rect x="50" y="37.5" width="50" height="37.5" fill="grey"/><rect x="100" y="75" width="50" height="37.5" fill="green"/></pattern><rect x="10" y="10" width="80" height="130" fill="url(#g)"/><rect x="110" y="10" width="80" height="130" fill="url(#p)"/>)svg"},
  });
}

// A textPath's own path comes before the element it refers to, and the transform of a path
// element referred to moves the path. On straight paths the text is the text placed by its
// position and transform, though the glyphs set one by one along a turned path are smoothed
// otherwise than a turned line of them.
TEST(SvgChapterCasesText, TextOnItsOwnPathAndOnATransformedPath) {
  ExpectCasesMatch(
      {
          {"text-path-own-and-transformed",
           R"svg(<defs><path id="p" d="M0 0 L180 0" transform="translate(10 120) rotate(-20)"/><path id="q" d="M0 0 L5 0"/></defs><text font-size="20" font-family="DejaVu Sans"><textPath xlink:href="#p">On a turned path</textPath></text><text font-size="20" font-family="DejaVu Sans"><textPath path="M10 40 L190 40" xlink:href="#q">Its own path</textPath></text>)svg",
           R"svg(<text font-size="20" font-family="DejaVu Sans" transform="translate(10 120) rotate(-20)">On a turned path</text><text font-size="20" font-family="DejaVu Sans" x="10" y="40">Its own path</text>)svg"},
      },
      0.09);
}

// Text sits on the baseline it names: the top of the font's ascent, the bottom of its descent,
// or halfway between them, for a whole text or for a span within it; the references move the
// alphabetic baseline by DejaVu Sans's ascent (1901/2048 em) and descent (483/2048 em).
TEST(SvgChapterCasesText, TextSitsOnTheBaselineItNames) {
  ExpectCasesMatch(
      {
          {"dominant-and-alignment-baselines",
           R"svg(<g font-family="DejaVu Sans" font-size="30"><text x="5" y="40" dominant-baseline="text-before-edge">Top</text><text x="100" y="40" dominant-baseline="ideographic">Low</text><text x="5" y="110" dominant-baseline="central">Mid</text><text x="100" y="110">Ab<tspan alignment-baseline="text-before-edge">Cd</tspan></text></g>)svg",
           R"svg(<g font-family="DejaVu Sans" font-size="30"><text x="5" y="67.847">Top</text><text x="100" y="32.925">Low</text><text x="5" y="120.386">Mid</text><text x="100" y="110">Ab<tspan dy="27.847">Cd</tspan></text></g>)svg"},
      },
      0.06);
}

// Gradients in box units on a text or a span take the box of the whole text (spans have none of
// their own).
TEST(SvgChapterCasesText, PaintsInBoxUnitsTakeTheTextsBox) {
  ExpectCasesMatch(
      {
          {"gradient-on-text-and-span",
           R"svg(<linearGradient id="g"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="green"/></linearGradient><g font-family="DejaVu Sans" font-size="24"><text x="10" y="30" fill="url(#g)">Whole text</text><text x="10" y="70">Some <tspan fill="url(#g)">long</tspan> text</text><text x="10" y="110" fill="url(#g)" stroke="url(#g)">Some <tspan fill="blue">long</tspan> text</text><text x="150" y="140" font-size="60" font-weight="bold" fill="url(#g)">W</text></g>)svg",
           nullptr},
          // The same paint given by a style rule.
          {"gradient-on-text-by-style-rule",
           R"svg(<style>.g{fill:url(#g)}</style><linearGradient id="g"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="green"/></linearGradient><text x="10" y="100" class="g" font-family="DejaVu Sans" font-size="60" font-weight="bold">Wide</text>)svg",
           nullptr},
      },
      0.06);
}

// A span is placed by its text: its own transform does nothing. The font shorthand is a
// property of style sheets, no attribute. A textPath's path in error gives way to the path it
// refers to. A baseline-shift raises spans only, not the text element.
TEST(SvgChapterCasesText, WhatTextIgnores) {
  ExpectCasesMatch(
      {
          {"span-transform-font-attribute-bad-path",
           R"svg(<defs><path id="p" d="M10 130 L190 130"/></defs><g font-family="DejaVu Sans" font-size="30"><text x="10" y="40">Ab<tspan transform="skewX(30)">Cd</tspan></text><text x="10" y="85" font="bold italic 50px serif">Ef</text><text><textPath path="q" xlink:href="#p">Gh</textPath></text><text x="110" y="85" baseline-shift="super"><tspan>Ij</tspan></text></g>)svg",
           R"svg(<g font-family="DejaVu Sans" font-size="30"><text x="10" y="40">AbCd</text><text x="10" y="85">Ef</text><text x="10" y="130">Gh</text><text x="110" y="85">Ij</text></g>)svg"},
      },
      0.06);
}

}  // namespace
