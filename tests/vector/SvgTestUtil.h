// Helpers of the SVG tests: documents written for them, our rendering of SVG text into PNG
// files, and comparisons with rsvg-convert and ImageMagick.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "MadeOnce.h"
#include "TestSupport.h"
#include "ToolImages.h"
#include "base/settings/LBase64.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "graphics/LCairoPixels.h"
#include "image/model/LImageBuffer.h"
#include "tests/gui/PaintTestUtil.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingPicture.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/svg/LSVGReader.h"

namespace svgtest {

// A PNG file of the buffer's pixels; false when it cannot be written.
inline bool WritePng(const LImageBuffer& image, const std::string& path) {
  cairo_surface_t* surface = CreateSurfaceFromImageBuffer(image, false);
  LMemoryBlock png;
  const bool encoded = EncodeSurfaceAsPng(surface, &png);
  if (surface) cairo_surface_destroy(surface);
  return encoded &&
         qvtest::WriteFile(
             path, std::string(reinterpret_cast<const char*>(png.GetData()), png.GetSize()));
}

// Our reading of the SVG text into a page; the decode result.
inline int ReadSvg(const std::string& svg, LDrawingPage* page, const std::string& folder = {}) {
  LDefaultProgressHandler progress;
  return DecodeSvgToPage(&progress, reinterpret_cast<const uint8_t*>(svg.data()), svg.size(),
                         folder, page);
}

// Our rendering of the SVG text at 96 dpi into a PNG file.
inline bool RenderSvgToPng(const std::string& svg, const std::string& png,
                           const std::string& folder = {}) {
  LDrawingPage page;
  if (ReadSvg(svg, &page, folder) != 0) return false;
  LImageBuffer image;
  LDefaultProgressHandler progress;
  return RenderDrawingPage(&progress, &image, &page, nullptr) == 0 && WritePng(image, png);
}

// Layers under masks: a luminance mask in box units (a gradient fading a red band out) and an
// alpha mask in user units (a disc cut from a green band, over a blue field it leaves showing).
inline const char* MaskedLayersSvg() {
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">
<defs>
<linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="black"/></linearGradient>
<mask id="fade"><rect x="0" y="0" width="120" height="80" fill="url(#g)"/></mask>
<mask id="disc" mask-type="alpha" maskUnits="userSpaceOnUse" x="10" y="38" width="52" height="40"><circle cx="36" cy="58" r="16" fill="black"/></mask>
</defs>
<rect x="0" y="40" width="60" height="40" fill="blue"/>
<g mask="url(#fade)"><rect x="10" y="6" width="100" height="26" fill="red"/></g>
<g mask="url(#disc)"><rect x="0" y="40" width="120" height="40" fill="#00c000"/></g>
</svg>)svg";
}

// rsvg-convert's rendering of an SVG file; false when it fails or is not installed.
inline bool RsvgToPng(const std::string& svgPath, const std::string& png) {
  const std::string rsvg = qvtest::FindTool("rsvg-convert");
  if (rsvg.empty()) return false;
  return qvtest::RunTool({rsvg, svgPath, "-o", png}).exitCode == 0;
}

// rsvg-convert's drawing of an SVG fixture that reads no other file, drawn once for the build
// folder (qvtest::RunToolOnce): the reference of a document that only the test changes.
inline bool RsvgReferenceToPng(const std::string& svgPath, const std::string& png) {
  const std::string rsvg = qvtest::FindTool("rsvg-convert");
  return !rsvg.empty() && qvtest::RunToolOnce({rsvg, svgPath, "-o", png}, {svgPath});
}

// ImageMagick's normalised RMSE of two images (0 same, 1 opposite); -1 when they cannot be
// compared (a missing file, different sizes). Both are first laid on white: compared as they
// are, opaque black and full transparency count as equal.
inline double Rmse(const std::string& a, const std::string& b) { return qvtest::RmseOnWhite(a, b); }

// The RMSE of two PNG files measured here, as ImageMagick measures it (every channel of
// straight RGBA, normalised to 0..1); -1 when a file does not decode or the sizes differ.
inline double PngRmse(const std::string& a, const std::string& b) {
  const std::string bytesA = qvtest::ReadFile(a), bytesB = qvtest::ReadFile(b);
  LImageBuffer imageA, imageB;
  if (!DecodeDrawingPicture(reinterpret_cast<const uint8_t*>(bytesA.data()), bytesA.size(), 7,
                            &imageA) ||
      !DecodeDrawingPicture(reinterpret_cast<const uint8_t*>(bytesB.data()), bytesB.size(), 7,
                            &imageB) ||
      imageA.GetWidth() != imageB.GetWidth() || imageA.GetHeight() != imageB.GetHeight()) {
    return -1;
  }
  double sum = 0;
  for (int y = 0; y < imageA.GetHeight(); ++y) {
    const uint8_t* pa = imageA.GetPixels() + uint64_t(y) * imageA.GetStride();
    const uint8_t* pb = imageB.GetPixels() + uint64_t(y) * imageB.GetStride();
    for (int i = 0; i < imageA.GetWidth() * 4; ++i) {
      const double d = (double(pa[i]) - double(pb[i])) / 255.0;
      sum += d * d;
    }
  }
  return std::sqrt(sum / (double(imageA.GetWidth()) * imageA.GetHeight() * 4));
}

// A small PNG (4 x 2: red, with a blue and a green pixel) as a data: URI.
inline std::string SmallPngDataUri() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
  cairo_surface_flush(surface);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface) / 4;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) pixels[y * stride + x] = 0xFFFF0000;
  pixels[1] = 0xFF0000FF;
  pixels[stride + 2] = 0xFF00FF00;
  cairo_surface_mark_dirty(surface);
  LMemoryBlock png;
  EncodeSurfaceAsPng(surface, &png);
  cairo_surface_destroy(surface);
  LStringLongTemplate<char> base64;
  Base64EncodeToString(png.GetData(), png.GetSize(), base64, kBase64NoLineBreaks);
  return std::string("data:image/png;base64,") + base64.CStr();
}

struct Fixture {
  const char* name;
  std::string svg;
  double maxRmse;  // against rsvg-convert at 96 dpi
  // What rsvg-convert draws instead, where it draws the document's feature wrong: the same
  // picture spelled out without that feature. Empty: the document itself.
  std::string reference = {};
};

// The documents every SVG road is checked with: shapes, paths with implicit commands and arcs,
// transforms, gradients with templates, patterns, clip paths, text with position lists and
// anchors, data: PNG images, CSS classes and markers.
// Each document drawn by us and by rsvg-convert (its reference where it has one), within its
// bound; the RMSE and its PSNR are recorded per document. Relative picture paths are read from
// the folder the documents are written to, where files may be put first.
inline void ExpectTableMatchesRsvgConvert(const std::vector<Fixture>& table,
                                          const qvtest::TempDir* folder = nullptr) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir own;
  const qvtest::TempDir& dir = folder ? *folder : own;
  // Every pair is measured in one start of ImageMagick once all are drawn.
  std::vector<std::pair<std::string, std::string>> drawn;
  for (const Fixture& fixture : table) {
    const std::string svg = dir.file(std::string(fixture.name) + ".svg");
    ASSERT_TRUE(
        qvtest::WriteFile(svg, fixture.reference.empty() ? fixture.svg : fixture.reference));
    const std::string ours = dir.file(std::string(fixture.name) + ".ours.png");
    const std::string theirs = dir.file(std::string(fixture.name) + ".rsvg.png");
    ASSERT_TRUE(RenderSvgToPng(fixture.svg, ours, dir.path())) << fixture.name;
    // Documents beside files of their folder are drawn every time: what they read is not
    // known here.
    ASSERT_TRUE(folder ? RsvgToPng(svg, theirs) : RsvgReferenceToPng(svg, theirs)) << fixture.name;
    drawn.emplace_back(ours, theirs);
  }
  const std::vector<double> measured = qvtest::RmseOnWhite(drawn);
  for (size_t i = 0; i < table.size(); ++i) {
    const Fixture& fixture = table[i];
    const double rmse = measured[i];
    EXPECT_GE(rmse, 0) << fixture.name << ": the images differ in size";
    EXPECT_LE(rmse, fixture.maxRmse) << fixture.name;
    const double psnr = rmse > 0 ? -20 * std::log10(rmse) : 99;
    testing::Test::RecordProperty(std::string("rmse_") + fixture.name, std::to_string(rmse));
    testing::Test::RecordProperty(std::string("psnr_") + fixture.name, std::to_string(psnr));
  }
}

inline std::vector<Fixture> Fixtures() {
  std::vector<Fixture> f;
  f.push_back({"shapes", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150">
<rect x="10" y="10" width="60" height="40" fill="#3366cc" stroke="black" stroke-width="3"/>
<rect x="90" y="10" width="60" height="40" rx="10" ry="5" fill="orange"/>
<circle cx="40" cy="100" r="30" fill="green" stroke="red" stroke-width="4" stroke-dasharray="6 3"/>
<ellipse cx="120" cy="100" rx="40" ry="20" fill="purple" fill-opacity="0.5"/>
<line x1="160" y1="10" x2="190" y2="140" stroke="blue" stroke-width="5" stroke-linecap="round"/>
<polygon points="170,60 195,110 145,110" fill="yellow" stroke="black"/>
<polyline points="5,140 30,120 55,140 80,120" fill="none" stroke="teal" stroke-width="2" stroke-linejoin="round"/>
</svg>)svg",
               0.01});
  f.push_back(
      {"paths",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150" viewBox="0 0 400 300">
<path d="M10 10 100 10 100 100z" fill="red"/>
<path d="m120 10 50 0 0 50 -50 0z m10 10 l30 0 0 30 -30 0 z" fill="navy" fill-rule="evenodd"/>
<path d="M200 50 C 200 0 300 0 300 50 S 400 100 380 150" fill="none" stroke="black" stroke-width="4"/>
<path d="M10 200 Q 60 120 110 200 T 210 200" fill="none" stroke="green" stroke-width="5"/>
<path d="M250 200 a40 20 30 1 1 80 40 A 30 30 0 0 0 250 200" fill="#cc8844" stroke="black"/>
<path d="M20 280 h100 v-50 H20 V280" fill="none" stroke="magenta" stroke-width="3"/>
<path d="M150 280a25 25 0 1125-25" fill="none" stroke="blue" stroke-width="3"/>
</svg>)svg",
       0.01});
  f.push_back({"transforms", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
<g transform="translate(100 100) rotate(30)">
  <rect x="-40" y="-20" width="80" height="40" fill="steelblue"/>
  <g transform="scale(0.5) translate(60,0)"><circle r="30" fill="tomato"/></g>
</g>
<rect x="10" y="10" width="40" height="20" fill="olive" transform="matrix(1 0.3 -0.2 1 10 120)"/>
<rect x="140" y="150" width="30" height="30" fill="gold" transform="rotate(45 155 165)"/>
<rect x="130" y="20" width="40" height="30" fill="indigo" transform="skewX(20)"/>
</svg>)svg",
               0.01});
  f.push_back(
      {"gradients",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="150">
<defs>
<linearGradient id="base"><stop offset="0" stop-color="red"/><stop offset="0.5" stop-color="yellow"/><stop offset="1" stop-color="blue"/></linearGradient>
<linearGradient id="vert" xlink:href="#base" x1="0" y1="0" x2="0" y2="1"/>
<linearGradient id="user" xlink:href="#base" gradientUnits="userSpaceOnUse" x1="110" y1="0" x2="190" y2="0" spreadMethod="reflect"/>
<radialGradient id="rad"><stop offset="0%" stop-color="white"/><stop offset="100%" stop-color="darkgreen" stop-opacity="0.8"/></radialGradient>
<radialGradient id="rad2" xlink:href="#base" cx="0.5" cy="0.5" r="0.5" gradientTransform="rotate(20 0.5 0.5)"/>
</defs>
<rect x="10" y="10" width="80" height="50" fill="url(#base)"/>
<rect x="110" y="10" width="80" height="50" fill="url(#vert)" stroke="url(#user)" stroke-width="4"/>
<rect x="100" y="70" width="40" height="20" fill="url(#user)"/>
<circle cx="50" cy="105" r="35" fill="url(#rad)"/>
<ellipse cx="150" cy="115" rx="40" ry="25" fill="url(#rad2)"/>
</svg>)svg",
       0.01});
  f.push_back({"patterns", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150">
<defs>
<pattern id="dots" x="0" y="0" width="20" height="20" patternUnits="userSpaceOnUse">
<rect width="20" height="20" fill="lightyellow"/><circle cx="10" cy="10" r="5" fill="red"/>
</pattern>
<pattern id="checks" width="0.25" height="0.25">
<rect width="10" height="10" fill="black"/><rect x="10" y="10" width="10" height="10" fill="black"/>
</pattern>
</defs>
<rect x="0" y="0" width="100" height="100" fill="url(#dots)"/>
<rect x="110" y="10" width="80" height="80" fill="url(#checks)" stroke="black"/>
</svg>)svg",
               0.01});
  f.push_back({"clips", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150">
<defs>
<clipPath id="c1"><circle cx="50" cy="50" r="40"/></clipPath>
<clipPath id="c2" clipPathUnits="objectBoundingBox"><rect x="0.25" y="0" width="0.5" height="1"/></clipPath>
</defs>
<g clip-path="url(#c1)"><rect x="0" y="0" width="100" height="100" fill="blue"/><rect x="50" y="0" width="50" height="50" fill="red"/></g>
<rect x="110" y="10" width="80" height="80" fill="green" clip-path="url(#c2)"/>
<g transform="translate(0,100) scale(0.5)" clip-path="url(#c1)"><rect width="100" height="100" fill="purple"/></g>
</svg>)svg",
               0.01});
  // Glyphs are drawn by the same engine with slightly different hinting and advances: a looser
  // bound.
  f.push_back(
      {"text",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160" font-family="DejaVu Sans">
<text x="10" y="30" font-size="20" fill="black">Hello <tspan fill="red" font-weight="bold">world</tspan></text>
<text x="120" y="60" font-size="16" text-anchor="middle" fill="navy">Centered</text>
<text x="230" y="90" font-size="16" text-anchor="end" fill="green">End</text>
<text x="10 40 70" y="120" font-size="18">ABC</text>
<text x="150" y="130" font-size="14" dx="0 5 5" dy="0 -5 5">xyz</text>
<text x="10" y="150" font-size="12" font-style="italic" text-decoration="underline">under</text>
</svg>)svg",
       0.06,
       // rsvg-convert (2.54) takes only the first value of a position list: spelled out.
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160" font-family="DejaVu Sans">
<text x="10" y="30" font-size="20" fill="black">Hello <tspan fill="red" font-weight="bold">world</tspan></text>
<text x="120" y="60" font-size="16" text-anchor="middle" fill="navy">Centered</text>
<text x="230" y="90" font-size="16" text-anchor="end" fill="green">End</text>
<text x="10" y="120" font-size="18">A</text><text x="40" y="120" font-size="18">B</text><text x="70" y="120" font-size="18">C</text>
<text x="150" y="130" font-size="14">x<tspan dx="5" dy="-5">y</tspan><tspan dx="5" dy="5">z</tspan></text>
<text x="10" y="150" font-size="12" font-style="italic" text-decoration="underline">under</text>
</svg>)svg"});
  // Text at several sizes under a scaling view box, group and own transforms.
  f.push_back(
      {"text-placement",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160" viewBox="0 0 480 320" font-family="DejaVu Sans">
<text x="10" y="50" font-size="40">Big</text>
<text x="10" y="90" font-size="14">small words</text>
<g transform="translate(220 60) rotate(25)"><text font-size="28" fill="navy">Turned</text></g>
<text transform="matrix(1.5 0 0 0.8 40 200)" font-size="24" fill="green">Squeezed</text>
<g transform="scale(2)"><text x="150" y="140" font-size="10" text-anchor="end" fill="red">scaled</text></g>
</svg>)svg",
       0.06});
  const std::string uri = SmallPngDataUri();
  f.push_back(
      {"images",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="100">
<image x="10" y="10" width="80" height="40" preserveAspectRatio="none" xlink:href=")svg" +
           uri + R"svg("/>
<image x="110" y="10" width="80" height="80" xlink:href=")svg" +
           uri + R"svg("/>
</svg>)svg",
       0.01});
  f.push_back({"css", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<style type="text/css"><![CDATA[
/* classes */
.st0{fill:#ff0000;stroke:#000000;stroke-width:2}
.st1 { fill: blue }
rect.big { fill: green }
#special { fill: orange }
.a.b { fill: pink }
]]></style>
<rect class="st0" x="10" y="10" width="30" height="30"/>
<rect class="st1" x="50" y="10" width="30" height="30" fill="yellow"/>
<rect class="big" x="90" y="10" width="30" height="30"/>
<rect id="special" class="st1" x="130" y="10" width="30" height="30"/>
<rect class="a b" x="10" y="50" width="30" height="30"/>
<rect class="st1" x="50" y="50" width="30" height="30" style="fill:purple"/>
</svg>)svg",
               0.01});
  f.push_back({"markers", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160">
<defs>
<marker id="arrow" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="6" markerHeight="6" orient="auto-start-reverse"><path d="M 0 0 L 10 5 L 0 10 z" fill="darkred"/></marker>
<marker id="dot" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="5" markerHeight="5"><circle cx="5" cy="5" r="5" fill="blue"/></marker>
<marker id="head" style="overflow:visible" orient="auto"><path transform="matrix(-0.8,0,0,-0.8,-10,0)" style="fill:#000;stroke:#000;stroke-width:1pt" d="M 0,0 5,-5 -12.5,0 5,5 Z"/></marker>
</defs>
<polyline points="10,10 60,90 110,10" fill="none" stroke="black" marker-start="url(#arrow)" marker-end="url(#arrow)"/>
<path d="M130 20 Q 180 120 230 20" fill="none" stroke="green" stroke-width="2" marker-start="url(#dot)" marker-mid="url(#dot)" marker-end="url(#arrow)"/>
<polygon points="20,120 60,110 80,150 30,150" fill="none" stroke="gray" style="marker:url(#dot)"/>
<path d="M 120,140 H 200 V 110" style="fill:none;stroke:#000;stroke-width:1px;marker-end:url(#head)"/>
<line x1="210" y1="150" x2="230" y2="100" stroke="purple" stroke-width="3" marker-end="url(#arrow)"/>
</svg>)svg",
               0.01});
  // Focal points: inside the circle, given through a template, and outside it.
  f.push_back(
      {"radial-focus",
       R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="240" height="120">
<defs>
<radialGradient id="f1" fx="0.25" fy="0.3"><stop offset="0" stop-color="yellow"/><stop offset="0.6" stop-color="red"/><stop offset="1" stop-color="navy"/></radialGradient>
<radialGradient id="f2" xlink:href="#f1" cx="0.6" r="0.4" fx="0.8" spreadMethod="reflect"/>
<radialGradient id="f3" gradientUnits="userSpaceOnUse" cx="200" cy="60" r="30" fx="190" fy="45"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="green"/></radialGradient>
</defs>
<rect x="5" y="10" width="70" height="100" fill="url(#f1)"/>
<circle cx="120" cy="60" r="40" fill="url(#f2)"/>
<rect x="165" y="20" width="70" height="80" fill="url(#f3)"/>
</svg>)svg",
       0.01});
  // Patterns sized by the bounding box of what they fill, their content too or through a view
  // box, on shapes away from the origin. Tiles a fraction of a pixel wide meet at slightly
  // different seams, and rsvg-convert smooths a written tile's pixels: a looser bound.
  f.push_back({"pattern-bbox", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120">
<defs>
<pattern id="p1" x="0.1" y="0.05" width="0.25" height="0.5" patternContentUnits="objectBoundingBox">
<rect width="0.125" height="0.25" fill="crimson"/><circle cx="0.2" cy="0.3" r="0.05" fill="blue"/>
</pattern>
<pattern id="p2" width="0.5" height="0.25" viewBox="0 0 10 10" preserveAspectRatio="none">
<rect width="10" height="10" fill="khaki"/><path d="M0 0 L10 10 M10 0 L0 10" stroke="black"/>
</pattern>
<pattern id="p3" x="5" y="0.1" width="0.3" height="0.3">
<rect width="8" height="8" fill="teal"/>
</pattern>
</defs>
<rect x="10" y="10" width="72" height="100" fill="url(#p1)" stroke="black"/>
<ellipse cx="125" cy="60" rx="35" ry="50" fill="url(#p2)"/>
<rect x="170" y="20" width="60" height="80" fill="url(#p3)"/>
</svg>)svg",
               0.03});
  // Markers larger than their box are cut at it unless their overflow is visible; thick strokes
  // scale them, user-space markers do not scale; a view box away from the origin.
  f.push_back({"marker-boxes", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120">
<defs>
<marker id="big" markerWidth="4" markerHeight="4" refX="2" refY="2" orient="auto"><rect width="8" height="8" fill="orange"/><circle cx="2" cy="2" r="1" fill="black"/></marker>
<marker id="open" markerWidth="4" markerHeight="4" refX="2" refY="2" overflow="visible"><rect width="8" height="8" fill="blue" fill-opacity="0.5"/></marker>
<marker id="user" markerUnits="userSpaceOnUse" markerWidth="20" markerHeight="20" viewBox="-10 -10 20 20" refX="0" refY="0" orient="45"><rect x="-15" y="-5" width="30" height="10" fill="green"/></marker>
</defs>
<path d="M10 100 L60 20 L110 100" fill="none" stroke="gray" stroke-width="6" marker-start="url(#big)" marker-mid="url(#open)" marker-end="url(#big)"/>
<polyline points="140,100 180,30 230,90" fill="none" stroke="black" stroke-width="8" marker-start="url(#user)" marker-mid="url(#user)" marker-end="url(#open)"/>
</svg>)svg",
               0.01});
  // overflow="inherit" takes the value of the marker's parent: visible (the initial value) in
  // defs, under the root and from a style rule, hidden under a group that hides it.
  f.push_back({"marker-overflow",
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120">
<style>.open { overflow: inherit }</style>
<defs>
<marker id="defs" markerWidth="4" markerHeight="4" refX="2" refY="2" overflow="inherit"><rect width="8" height="8" fill="blue"/></marker>
<marker id="rule" class="open" markerWidth="4" markerHeight="4" refX="2" refY="2"><rect width="8" height="8" fill="green"/></marker>
</defs>
<g overflow="hidden"><marker id="cut" markerWidth="4" markerHeight="4" refX="2" refY="2" style="overflow:inherit"><rect width="8" height="8" fill="red"/></marker></g>
<marker id="root" markerWidth="4" markerHeight="4" refX="2" refY="2" overflow="inherit"><rect width="8" height="8" fill="orange"/></marker>
<path d="M20 30 H100" stroke="black" stroke-width="4" marker-start="url(#defs)" marker-end="url(#rule)"/>
<path d="M20 90 H100" stroke="black" stroke-width="4" marker-start="url(#cut)" marker-end="url(#root)"/>
<path d="M140 30 L220 90" stroke="gray" stroke-width="3" marker-mid="url(#defs)" marker-end="url(#cut)"/>
</svg>)svg",
               0.01});
  // Style rules with child, descendant and sibling combinators, attribute selectors and
  // :first-child; declarations marked important win over the style attribute.
  f.push_back({"css-selectors",
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180">
<style>rect{fill:blue} .a{fill:green} #b{fill:orange} g > rect{stroke:black;stroke-width:4}
rect[width="30"]{fill:pink} .c.d{fill:teal} g rect.deep{fill:gold} rect + circle{fill:purple}
g :first-child{stroke:red} .x{fill:green !important} circle:hover{fill:red}
rect[class~="w2"]{fill:brown} rect[id^="pre"]{fill:olive} rect[id$="fix"]{stroke:blue}
rect[lang|="en"]{fill:navy} rect[id*="mid"]{fill:silver}</style>
<rect class="w1 w2" x="80" y="130" width="20" height="40"/><rect id="prefix" x="105" y="130" width="20" height="40"/>
<rect lang="en-GB" x="130" y="130" width="20" height="40"/><rect id="amidb" x="155" y="130" width="20" height="40"/>
<rect lang="eng" x="180" y="130" width="20" height="40"/>
<rect x="10" y="10" width="40" height="40"/><rect class="a" x="60" y="10" width="40" height="40"/>
<rect id="b" class="a" x="110" y="10" width="40" height="40"/>
<g><rect x="10" y="70" width="40" height="40"/><g><rect class="deep" x="160" y="10" width="40" height="40"/></g></g>
<rect x="60" y="70" width="30" height="40"/><circle cx="210" cy="90" r="15"/>
<rect class="c d" x="110" y="70" width="40" height="40"/>
<rect class="x" x="10" y="130" width="60" height="40" style="fill:red"/>
</svg>)svg",
               0.01});
  // A nested viewport cuts what lies outside it unless its overflow shows; a switch passes over
  // children for languages the user does not have.
  f.push_back({"viewports-and-languages",
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180">
<svg x="20" y="20" width="80" height="120" viewBox="0 0 50 50" preserveAspectRatio="xMaxYMid slice"><circle cx="25" cy="25" r="25" fill="purple"/></svg>
<svg x="120" y="20" width="60" height="40" viewBox="0 0 10 10"><rect width="10" height="10" fill="green"/><circle cx="10" cy="10" r="4" fill="red"/></svg>
<svg x="120" y="90" width="60" height="40" viewBox="0 0 10 10" overflow="visible"><circle cx="10" cy="10" r="4" fill="blue"/></svg>
<switch><rect systemLanguage="xx" x="190" y="20" width="40" height="40" fill="red"/><rect x="190" y="70" width="40" height="40" fill="teal"/></switch>
<switch><rect systemLanguage="xx-YY, zz" x="190" y="130" width="40" height="40" fill="red"/><rect systemLanguage="zz,xx" x="190" y="130" width="40" height="40" fill="orange"/><circle cx="210" cy="150" r="15" fill="navy"/></switch>
</svg>)svg",
               0.01});
  // paint-order puts the stroke under the fill, of shapes and of text; stroke-dashoffset moves
  // where the dashes start.
  f.push_back({"paint-order-dash-offset",
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180">
<g paint-order="stroke"><circle cx="40" cy="40" r="25" fill="red" stroke="blue" stroke-width="16"/></g>
<circle cx="110" cy="40" r="25" fill="red" stroke="blue" stroke-width="16" paint-order="markers fill"/>
<circle cx="180" cy="40" r="25" fill="red" stroke="blue" stroke-width="16" paint-order="stroke fill"/>
<text x="10" y="130" font-family="DejaVu Sans" font-weight="bold" font-size="50" fill="yellow" stroke="black" stroke-width="8" paint-order="stroke">Ab</text>
<g stroke="black" stroke-width="4" stroke-dasharray="20 10" stroke-dashoffset="-7"><line x1="120" y1="100" x2="230" y2="100"/><line x1="120" y1="130" x2="230" y2="130" stroke-dashoffset="5"/><circle cx="175" cy="160" r="12" fill="none" stroke-dashoffset="3"/></g>
</svg>)svg",
               0.03});
  // Letter spacing widens runs (their anchors count it), and overlines are drawn.
  f.push_back({"letter-spacing-overline",
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120">
<g font-family="DejaVu Sans" font-size="20"><text x="10" y="30" letter-spacing="5">Spaced letters</text>
<text x="230" y="65" text-anchor="end" letter-spacing="-1">Tight, anchored</text>
<text x="10" y="105" text-decoration="overline">Over</text></g>
</svg>)svg",
               0.06});
  // Raised and lowered runs: sub, super, lengths and percentages of the run's font size, added
  // up through nested runs; the text after them goes on at the baseline.
  f.push_back({"baseline-shift", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="100">
<text x="10" y="60" font-family="DejaVu Sans" font-size="30">H<tspan font-size="18" baseline-shift="super">2</tspan>O x<tspan font-size="18" baseline-shift="sub">i</tspan> <tspan baseline-shift="10">u<tspan baseline-shift="50%">p</tspan></tspan>e</text>
</svg>)svg",
               0.06});
  // Markers stand at the ends of an arc, not where its curves join.
  f.push_back({"marker-arcs",
               R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180">
<marker id="a" markerWidth="10" markerHeight="10" refX="5" refY="5" orient="auto"><path d="M0 0L10 5L0 10z" fill="green"/></marker>
<path d="M30 120 A60 40 0 0 1 150 120 A30 30 0 1 0 210 80" fill="none" stroke="black" stroke-width="2" marker-start="url(#a)" marker-mid="url(#a)" marker-end="url(#a)"/>
</svg>)svg",
               0.01});
  return f;
}

// Patterns in every coordinate system: tiles a fraction of a unit wide and away from the
// origin, bounding-box units given as fractions and percentages, content in bounding-box units
// with and without a view box, tiles in user space around content in box units, the alignments
// of a view box, pattern and element transforms, attributes and children taken through href,
// percentages in user space, a tile scaled up, stroke and opacity, a pattern inside a pattern.
// Drawn as the suites draw them: a 200 x 200 view box and no size. rsvg-convert (2.54) moves a
// view box's content twice as far as its alignment or origin asks and measures a turned
// element's box around its turned corners: those documents are checked against the same
// pattern with the view box or box spelled out as a transform or in user space.
inline std::vector<Fixture> PatternFixtures() {
  const std::string head =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )svg"
      R"svg(viewBox="0 0 200 200">)svg";
  const std::string frame =
      R"svg(<rect x="20" y="20" width="160" height="160" fill="url(#p)" stroke="black"/></svg>)svg";
  std::vector<Fixture> f;
  auto add = [&](const char* name, const std::string& body, double maxRmse,
                 const std::string& reference = {}) {
    f.push_back({name, head + body, maxRmse, reference.empty() ? "" : head + reference});
  };
  add("pattern-simple",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="20" height="20"><rect x="5" y="5" width="10" height="10" fill="grey"/></pattern>)svg" +
          frame,
      0.01);
  add("pattern-fraction",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" x="5.5" y="3.25" width="17.5" height="13"><rect x="2" y="2" width="9" height="6" fill="seagreen"/><circle cx="14" cy="10" r="3" fill="navy"/></pattern>)svg" +
          frame,
      0.01);
  add("pattern-box-percent",
      R"svg(<pattern id="p" x="10%" y="5%" width="25%" height="12.5%"><rect width="10" height="10" fill="crimson"/><rect x="10" y="10" width="10" height="10" fill="orange"/></pattern><rect x="20" y="30" width="160" height="140" fill="url(#p)" stroke="black"/></svg>)svg",
      0.01);
  add("pattern-content-box",
      R"svg(<pattern id="p" width="0.25" height="0.25" patternContentUnits="objectBoundingBox"><rect width="0.1" height="0.1" fill="purple"/><circle cx="0.18" cy="0.18" r="0.05" fill="gold"/></pattern><rect x="20" y="20" width="160" height="120" fill="url(#p)" stroke="black"/></svg>)svg",
      0.01);
  add("pattern-content-box-viewbox",
      R"svg(<pattern id="p" width="0.2" height="0.25" patternContentUnits="objectBoundingBox" viewBox="0 0 10 10"><rect width="5" height="5" fill="teal"/><circle cx="7.5" cy="7.5" r="2" fill="red"/></pattern>)svg" +
          frame,
      0.01,
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" x="20" y="20" width="32" height="40"><g transform="matrix(3.2 0 0 3.2 0 4)"><rect width="5" height="5" fill="teal"/><circle cx="7.5" cy="7.5" r="2" fill="red"/></g></pattern>)svg" +
          frame);
  add("pattern-nested-units",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" x="10" y="10" width="30" height="25" patternContentUnits="objectBoundingBox"><rect width="0.1" height="0.1" fill="darkblue"/><rect x="0.1" y="0.06" width="0.05" height="0.05" fill="tomato"/></pattern>)svg" +
          frame,
      0.01);
  add("pattern-aspect-meet",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="40" height="20" viewBox="0 0 10 10" preserveAspectRatio="xMidYMid meet"><rect width="10" height="10" fill="khaki"/><path d="M0 0L10 10M10 0L0 10" stroke="black"/></pattern>)svg" +
          frame,
      0.01,
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="40" height="20"><g transform="matrix(2 0 0 2 10 0)"><rect width="10" height="10" fill="khaki"/><path d="M0 0L10 10M10 0L0 10" stroke="black"/></g></pattern>)svg" +
          frame);
  add("pattern-aspect-min",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="20" height="40" viewBox="5 5 10 10" preserveAspectRatio="xMinYMin meet"><rect x="5" y="5" width="10" height="10" fill="pink"/><circle cx="10" cy="10" r="4" fill="green"/></pattern>)svg" +
          frame,
      0.01,
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="20" height="40"><g transform="matrix(2 0 0 2 -10 -10)"><rect x="5" y="5" width="10" height="10" fill="pink"/><circle cx="10" cy="10" r="4" fill="green"/></g></pattern>)svg" +
          frame);
  add("pattern-aspect-mid-slice",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="40" height="20" viewBox="0 0 10 10" preserveAspectRatio="xMidYMid slice"><rect width="10" height="10" fill="khaki"/><circle cx="5" cy="5" r="4" fill="indigo"/></pattern>)svg" +
          frame,
      0.01,
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="40" height="20"><g transform="matrix(4 0 0 4 0 -10)"><rect width="10" height="10" fill="khaki"/><circle cx="5" cy="5" r="4" fill="indigo"/></g></pattern>)svg" +
          frame);
  add("pattern-aspect-slice",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="40" height="20" viewBox="0 0 10 10" preserveAspectRatio="xMinYMin slice"><rect width="10" height="10" fill="khaki"/><circle cx="5" cy="5" r="4" fill="indigo"/></pattern>)svg" +
          frame,
      0.01);
  add("pattern-transform",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="20" height="20" patternTransform="rotate(30) skewX(10)"><rect width="10" height="10" fill="firebrick"/><rect x="10" y="10" width="10" height="10" fill="steelblue"/></pattern>)svg" +
          frame,
      0.01);
  add("pattern-element-transform",
      R"svg(<pattern id="p" width="0.2" height="0.25" patternTransform="translate(5 3)"><rect width="10" height="10" fill="olive"/></pattern><rect x="10" y="10" width="100" height="100" fill="url(#p)" stroke="black" transform="translate(15 8) scale(1.5 1.3)"/></svg>)svg",
      0.01);
  // Tiles drawn turned are resampled a little differently at their edges.
  add("pattern-turned-element",
      R"svg(<pattern id="p" width="0.2" height="0.2" patternTransform="translate(5 3)"><rect width="10" height="10" fill="olive"/></pattern><rect x="10" y="10" width="100" height="100" fill="url(#p)" stroke="black" transform="scale(1.5) rotate(10 60 60)"/></svg>)svg",
      0.025,
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" x="10" y="10" width="20" height="20" patternTransform="translate(5 3)"><rect width="10" height="10" fill="olive"/></pattern><rect x="10" y="10" width="100" height="100" fill="url(#p)" stroke="black" transform="scale(1.5) rotate(10 60 60)"/></svg>)svg");
  add("pattern-href-attributes",
      R"svg(<pattern id="a" patternUnits="userSpaceOnUse" width="20" height="20" patternTransform="rotate(20)"><rect width="10" height="10" fill="chocolate"/></pattern><pattern id="b" xlink:href="#a" x="5" width="25"/><pattern id="c" href="#b" height="30"><circle cx="10" cy="10" r="6" fill="navy"/></pattern><rect x="10" y="10" width="85" height="180" fill="url(#b)" stroke="black"/><rect x="105" y="10" width="85" height="180" fill="url(#c)" stroke="black"/></svg>)svg",
      0.01);
  add("pattern-href-viewbox",
      R"svg(<pattern id="a" viewBox="0 0 10 10" preserveAspectRatio="none"><path d="M0 0L10 10" stroke="black" stroke-width="2"/></pattern><pattern id="p" xlink:href="#a" width="0.25" height="0.1"/>)" +
          frame,
      0.01);
  add("pattern-on-child",
      R"svg(<pattern id="p" width="0.5" height="0.5"><rect width="10" height="10" fill="maroon"/></pattern><g fill="url(#p)"><rect x="20" y="20" width="60" height="60"/><rect x="100" y="100" width="80" height="40"/></g></svg>)svg",
      0.01);
  add("pattern-user-percent",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" x="5%" y="2.5%" width="10%" height="7.5%"><rect width="50%" height="50%" fill="darkcyan"/><rect x="50%" y="50%" width="2" height="2" fill="yellow"/></pattern>)svg" +
          frame,
      0.01);
  add("pattern-upscaled",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="2" height="2"><rect width="1" height="1" fill="black"/><rect x="1" y="1" width="1" height="1" fill="grey"/></pattern><g transform="scale(10)"><rect x="2" y="2" width="16" height="16" fill="url(#p)"/></g></svg>)svg",
      0.01);
  add("pattern-stroke",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="8" height="8"><rect width="4" height="8" fill="red"/><rect x="4" width="4" height="8" fill="blue"/></pattern><circle cx="100" cy="100" r="70" fill="none" stroke="url(#p)" stroke-width="20"/></svg>)svg",
      0.01);
  add("pattern-opacity",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="25" height="25"><circle cx="12.5" cy="12.5" r="10" fill="green"/></pattern><rect x="20" y="20" width="160" height="160" fill="blue"/><rect x="20" y="20" width="160" height="160" fill="url(#p)" fill-opacity="0.5"/></svg>)svg",
      0.01);
  add("pattern-stroke-opacity",
      R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="8" height="8"><rect width="4" height="8" fill="red"/><rect x="4" width="4" height="8" fill="blue"/></pattern><rect x="40" y="40" width="120" height="120" fill="black"/><circle cx="100" cy="100" r="70" fill="url(#p)" fill-opacity="0.3" stroke="url(#p)" stroke-opacity="0.5" stroke-width="20"/></svg>)svg",
      0.01);
  add("pattern-in-pattern",
      R"svg(<pattern id="inner" patternUnits="userSpaceOnUse" width="4" height="4"><rect width="2" height="2" fill="black"/></pattern><pattern id="p" patternUnits="userSpaceOnUse" width="40" height="40"><rect width="20" height="20" fill="url(#inner)"/><rect x="20" y="20" width="20" height="20" fill="red"/></pattern>)svg" +
          frame,
      0.01);
  return f;
}

// Masks: the luminance of grey, coloured and gradient content, the default region (10 % round
// the box) cutting a wide stroke, a region in user space, content in box units, a mask on a
// turned group with opacity and on a use, alpha masks, a mask whose content is masked, and
// references that draw nothing (a mask around an empty box) or the element as it is (no mask).
inline std::vector<Fixture> MaskFixtures() {
  const std::string head =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )svg"
      R"svg(width="200" height="200">)svg";
  std::vector<Fixture> f;
  auto add = [&](const char* name, const std::string& body) {
    f.push_back({name, head + body + "</svg>", 0.01});
  };
  add("mask-grey",
      R"svg(<mask id="m"><rect width="200" height="200" fill="#808080"/></mask><rect x="40" y="40" width="120" height="120" fill="#de2d26" mask="url(#m)"/>)svg");
  add("mask-colours",
      R"svg(<mask id="m" maskUnits="userSpaceOnUse" x="0" y="0" width="200" height="200"><rect width="70" height="200" fill="#ff0000"/><rect x="70" width="70" height="200" fill="#00ff00"/><rect x="140" width="60" height="200" fill="#0000ff" fill-opacity="0.5"/></mask><rect width="200" height="200" fill="#253494" mask="url(#m)"/>)svg");
  add("mask-gradient",
      R"svg(<linearGradient id="g"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="black"/></linearGradient><mask id="m"><rect x="20" y="20" width="160" height="160" fill="url(#g)"/></mask><rect x="20" y="20" width="160" height="160" fill="#31a354" mask="url(#m)"/>)svg");
  add("mask-default-region",
      R"svg(<mask id="m"><rect x="-100" y="-100" width="400" height="400" fill="white"/></mask><circle cx="100" cy="100" r="50" fill="#fdae6b" stroke="#08519c" stroke-width="30" mask="url(#m)"/>)svg");
  add("mask-user-region",
      R"svg(<mask id="m" maskUnits="userSpaceOnUse" x="30" y="50" width="90" height="100"><circle cx="100" cy="100" r="80" fill="white"/></mask><rect x="10" y="10" width="180" height="180" fill="#756bb1" mask="url(#m)"/>)svg");
  add("mask-content-box",
      R"svg(<mask id="m" maskContentUnits="objectBoundingBox"><rect x="0.25" y="0" width="0.5" height="1" fill="white"/><circle cx="0.5" cy="0.5" r="0.2" fill="black"/></mask><rect x="20" y="40" width="160" height="120" fill="#e6550d" mask="url(#m)"/>)svg");
  add("mask-turned-group",
      R"svg(<mask id="m" x="0" y="0" width="1" height="0.5"><rect width="200" height="200" fill="white"/></mask><g transform="rotate(20 100 100)" opacity="0.6" mask="url(#m)"><rect x="40" y="40" width="80" height="80" fill="#3182bd"/><rect x="80" y="80" width="80" height="80" fill="#e6550d"/></g>)svg");
  add("mask-on-use",
      R"svg(<mask id="m"><circle cx="100" cy="100" r="45" fill="white"/></mask><rect id="r" width="120" height="120" fill="#636363"/><use xlink:href="#r" x="40" y="40" mask="url(#m)"/>)svg");
  add("mask-masked-content",
      R"svg(<mask id="inner"><rect width="200" height="100" fill="white"/></mask><mask id="m"><circle cx="100" cy="100" r="70" fill="white" mask="url(#inner)"/></mask><rect width="200" height="200" fill="#54278f" mask="url(#m)"/>)svg");
  add("mask-alpha",
      R"svg(<mask id="m" mask-type="alpha"><rect x="30" y="30" width="140" height="140" fill="black" fill-opacity="0.5"/></mask><circle cx="100" cy="100" r="90" fill="#2c7fb8" mask="url(#m)"/>)svg");
  add("mask-missing-and-empty",
      R"svg(<mask id="m"><rect width="200" height="200" fill="white"/></mask><rect x="20" y="20" width="60" height="60" fill="#a50f15" mask="url(#none)"/><line x1="100" y1="20" x2="180" y2="20" stroke="black" stroke-width="8" mask="url(#m)"/><rect x="120" y="120" width="60" height="60" fill="#006d2c" mask="url(#m)"/>)svg");
  return f;
}

}  // namespace svgtest
