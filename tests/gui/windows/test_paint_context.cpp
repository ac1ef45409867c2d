// Scenes drawn into image buffers and probed where the geometry says: pixel centres, dash
// patterns, fill rules, clip levels, gradients, checkerboards, images, transformations, and the
// exact round trip between straight and premultiplied alpha.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "graphics/LGuiLineStyle.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiPath.h"
#include "graphics/paint/LImageBufferDirectPaintContext.h"
#include "graphics/paint/LImageBufferPaintContext.h"
#include "tests/gui/PaintTestUtil.h"

namespace {

using painttest::MakeImage;
using painttest::Pixel;

constexpr uint32_t kWhite = 0xFFFFFFFF;

LGuiColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return MakeGuiColor(r, g, b); }

class PaintScene : public ::testing::Test {
 protected:
  void Start(int w = 100, int h = 100, uint32_t fill = kWhite) {
    surface.reset();
    LImageBuffer fresh = MakeImage(w, h, fill);
    image.MoveFrom(fresh);
    surface = std::make_unique<LImageBufferPaintContext>(&image);
    ASSERT_TRUE(surface->IsReady());
  }
  LPaintContext& pc() { return surface->paintContext; }
  LPixelColour At(int x, int y) {
    surface->Flush();
    return Pixel(image, x, y);
  }
  void ExpectColour(int x, int y, uint8_t r, uint8_t g, uint8_t b, int tolerance = 0) {
    LPixelColour p = At(x, y);
    EXPECT_NEAR(p.red, r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p.green, g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p.blue, b, tolerance) << "at " << x << "," << y;
  }
  void FillAll(const LGuiColor& c) {
    LGuiSolidBrush brush(c);
    pc().FillRect(&brush, -1000, -1000, 3000, 3000);
  }

  LImageBuffer image;
  std::unique_ptr<LImageBufferPaintContext> surface;
};

TEST_F(PaintScene, OnePixelLinesFallOnPixelCentres) {
  struct Case {
    bool exact;
    uint8_t onRow;    // row 5
    uint8_t besides;  // rows 4 and 6 (exact: row 4 only)
  } cases[] = {{false, 0, 255}, {true, 128, 128}};
  for (const Case& c : cases) {
    Start(20, 12);
    pc().exactCoordinates = c.exact;
    pc().SetStrokeColor(WithAlpha(Rgb(0, 0, 0), 255));
    pc().SetLineWidth(1);
    pc().DrawLine(0, 5, 10, 5);
    for (int x = 1; x < 10; ++x) {
      EXPECT_NEAR(At(x, 5).red, c.onRow, 1) << c.exact << " x " << x;
      EXPECT_NEAR(At(x, 4).red, c.besides, 1) << c.exact << " x " << x;
    }
    EXPECT_EQ(At(5, 6).red, c.exact ? 255 : 255);
    EXPECT_EQ(At(12, 5).red, 255);
  }
}

TEST_F(PaintScene, DashPatternsFollowTheLineWidth) {
  Start(10, 10);
  const float custom[22] = {4, 1, 0.5f, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9};
  struct Case {
    int style, cap;
    const float* dashes;
    int dashCount;
    std::vector<double> expected;
    double offset;
  } cases[] = {
      // butt caps (w = 2, dashPhase 1)
      {1, 0, nullptr, 0, {6, 2}, 1},
      {2, 0, nullptr, 0, {2, 2}, 2},  // dots ignore the phase: it is w
      {3, 0, nullptr, 0, {6, 2, 2, 2}, 1},
      {4, 0, nullptr, 0, {6, 2, 2, 2, 2, 2}, 1},
      {5, 0, custom, 22, {8, 2, 1, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 1},
      {9, 0, nullptr, 0, {}, 0},
      // round caps: dashes shortened and gaps widened by w
      {1, 2, nullptr, 0, {4, 4}, 0},
      {2, 2, nullptr, 0, {0, 4}, 0},
      {3, 1, nullptr, 0, {4, 4, 0, 4}, 0},
      {4, 2, nullptr, 0, {4, 4, 0, 4, 0, 4}, 0},
      {5, 2, custom, 4, {6, 4, 0, 6}, 1},
  };
  for (const Case& c : cases) {
    LGuiLineStyle style;
    style.dashStyle = c.style;
    style.lineCap = c.cap;
    style.dashes = c.dashes;
    style.dashCount = c.dashCount;
    style.dashPhase = 1;
    pc().ApplyLineStyle(&style, 2);
    int n = cairo_get_dash_count(pc().context);
    std::vector<double> dashes(n);
    double offset = 0;
    cairo_get_dash(pc().context, dashes.data(), &offset);
    ASSERT_EQ(dashes.size(), c.expected.size()) << "style " << c.style << " cap " << c.cap;
    for (int i = 0; i < n; ++i) {
      // Zero dashes under caps are drawn as dots of a tiny length.
      EXPECT_NEAR(dashes[i], c.expected[i], 0.01) << "style " << c.style << " cap " << c.cap;
    }
    if (n) {
      EXPECT_DOUBLE_EQ(offset, c.offset) << "style " << c.style << " cap " << c.cap;
    }
  }
  // A pattern the back end would refuse strokes solid and leaves the context usable.
  const float negative[2] = {-1, 2};
  LGuiLineStyle bad;
  bad.dashStyle = LGuiLineStyle::kCustom;
  bad.dashes = negative;
  bad.dashCount = 2;
  pc().ApplyLineStyle(&bad, 2);
  EXPECT_EQ(cairo_get_dash_count(pc().context), 0);
  EXPECT_EQ(cairo_status(pc().context), CAIRO_STATUS_SUCCESS);
}

TEST_F(PaintScene, DashedAndDottedStrokesOnTheImage) {
  Start(40, 20);
  LGuiSolidBrush black(Rgb(0, 0, 0));
  LGuiLineStyle dash;
  dash.dashStyle = LGuiLineStyle::kDash;  // butt caps, w = 2: 6 on, 2 off from x = 0.5
  pc().DrawStyledLine(&black, &dash, 0, 4, 40, 4, 2);
  EXPECT_EQ(At(3, 4).red, 0);
  EXPECT_EQ(At(7, 4).red, 255);
  EXPECT_EQ(At(10, 4).red, 0);
  LGuiLineStyle dots;
  dots.dashStyle = LGuiLineStyle::kDot;
  dots.lineCap = 2;  // round dots of diameter w every 2w, from x = 0.5 + w / 2
  pc().DrawStyledLine(&black, &dots, 0, 14, 40, 14, 4);
  EXPECT_LT(At(2, 14).red, 60);
  EXPECT_EQ(At(6, 14).red, 255);
  EXPECT_LT(At(10, 14).red, 60);
}

TEST_F(PaintScene, ZeroWidthIsOneDevicePixelUnderAnyScale) {
  Start(60, 60);
  const float scale[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  pc().Concat(scale);
  LGuiSolidBrush black(Rgb(0, 0, 0));
  // y 5.125 + 0.5 lies on device row 22.5: the one-pixel line fills row 22 only.
  pc().DrawStyledLine(&black, nullptr, 1, 5.125f, 12, 5.125f, 0);
  EXPECT_EQ(At(20, 22).red, 0);
  EXPECT_EQ(At(20, 21).red, 255);
  EXPECT_EQ(At(20, 23).red, 255);
}

TEST_F(PaintScene, EvenOddAndNonzeroFills) {
  LGuiPath ring;
  const float outer[8] = {10, 10, 90, 10, 90, 90, 10, 90};
  const float inner[8] = {30, 30, 70, 30, 70, 70, 30, 70};  // same direction as the outer
  ring.AddLines(outer, 4);
  ring.CloseFigure();
  ring.AddLines(inner, 4);
  ring.CloseFigure();

  LGuiSolidBrush red(Rgb(255, 0, 0));
  LGuiLinearGradientBrush blue;
  blue.x2 = 100;
  LGuiColorAlpha stops[2] = {WithAlpha(Rgb(0, 0, 255), 255), WithAlpha(Rgb(0, 0, 255), 255)};
  const float positions[2] = {0, 1};
  ASSERT_TRUE(blue.SetStops(stops, positions, 2));
  for (const LGuiSolidBrush* brush :
       {static_cast<const LGuiSolidBrush*>(&red), static_cast<const LGuiSolidBrush*>(&blue)}) {
    for (bool winding : {false, true}) {
      Start();
      ring.winding = winding;
      pc().FillPath(brush, ring);
      uint8_t ringBlue = brush == &red ? 0 : 255;
      ExpectColour(20, 50, brush == &red ? 255 : 0, 0, ringBlue);
      if (winding) {
        ExpectColour(50, 50, brush == &red ? 255 : 0, 0, ringBlue);
      } else {
        ExpectColour(50, 50, 255, 255, 255);  // the hole stays, whatever the brush
      }
    }
  }
}

TEST_F(PaintScene, ClipLevelsAndClipOut) {
  Start();
  auto rect = [](float l, float t, float r, float b) {
    LGuiPath p;
    const float pts[8] = {l, t, r, t, r, b, l, b};
    p.AddLines(pts, 4);
    p.CloseFigure();
    return p;
  };
  pc().ClipToPath(rect(20, 20, 60, 60));
  EXPECT_EQ(pc().clipDepth, 1u);
  FillAll(Rgb(255, 0, 0));
  pc().ClipToPath(rect(40, 40, 80, 80));  // intersects within the same level
  EXPECT_EQ(pc().clipDepth, 1u);
  FillAll(Rgb(0, 255, 0));
  ExpectColour(10, 10, 255, 255, 255);
  ExpectColour(30, 30, 255, 0, 0);
  ExpectColour(50, 50, 0, 255, 0);
  ExpectColour(70, 70, 255, 255, 255);

  pc().Translate(5, 5);
  pc().PopClip();
  EXPECT_EQ(pc().clipDepth, 0u);
  EXPECT_EQ(pc().GetUserTransform().tx, 5);  // the transformation survives the pop
  pc().PopClip();                            // nothing left to pop
  pc().ResetTransform();

  pc().ClipOutPath(rect(0, 0, 50, 50));
  FillAll(Rgb(0, 0, 255));
  ExpectColour(30, 30, 255, 0, 0);
  ExpectColour(75, 75, 0, 0, 255);
  ExpectColour(25, 75, 0, 0, 255);
  pc().PushClip();
  EXPECT_EQ(pc().clipDepth, 2u);
  pc().ResetClip();
  EXPECT_EQ(pc().clipDepth, 0u);
  FillAll(Rgb(0, 0, 0));
  ExpectColour(30, 30, 0, 0, 0);
}

LGuiLinearGradientBrush Horizontal(std::vector<LGuiColor> colours, std::vector<float> positions) {
  LGuiLinearGradientBrush brush;
  brush.x1 = 0;
  brush.x2 = 100;
  std::vector<LGuiColorAlpha> stops;
  for (const LGuiColor& c : colours) stops.push_back(WithAlpha(c, 255));
  brush.SetStops(stops.data(), positions.data(), stops.size());
  return brush;
}

TEST_F(PaintScene, LinearGradientStopsAndExtrapolation) {
  struct Probe {
    int x;
    uint8_t r, g, b;
  };
  struct Case {
    LGuiLinearGradientBrush brush;
    std::vector<Probe> probes;
  } cases[] = {
      // The last stop at 0.8 holds from there to the end.
      {Horizontal({Rgb(255, 0, 0), Rgb(0, 0, 255)}, {0, 0.8f}),
       {{0, 255, 0, 0}, {40, 126, 0, 129}, {85, 0, 0, 255}, {99, 0, 0, 255}}},
      // Below the first stop the first segment's line goes on (it is not padded).
      {Horizontal({Rgb(64, 64, 64), Rgb(192, 192, 192)}, {0.25f, 0.75f}),
       {{0, 1, 1, 1}, {12, 32, 32, 32}, {50, 128, 128, 128}, {90, 192, 192, 192}}},
      // ... and stops at the end of the colour range.
      {Horizontal({Rgb(0, 0, 0), Rgb(255, 255, 255)}, {0.5f, 1}),
       {{10, 0, 0, 0}, {49, 0, 0, 0}, {75, 128, 128, 128}}},
      {Horizontal({Rgb(10, 200, 30)}, {0.5f}), {{0, 10, 200, 30}, {99, 10, 200, 30}}},
  };
  for (const Case& c : cases) {
    Start(100, 4);
    pc().FillRect(&c.brush, 0, 0, 100, 4);
    for (const Probe& p : c.probes) ExpectColour(p.x, 1, p.r, p.g, p.b, 3);
  }
}

TEST_F(PaintScene, RadialGradientRunsFromTheEdgeToTheCentre) {
  Start();
  LGuiRadialGradientBrush brush;
  brush.cx = 50;
  brush.cy = 50;
  brush.rx = 40;
  brush.ry = 20;
  LGuiColorAlpha stops[2] = {WithAlpha(Rgb(255, 0, 0), 255), WithAlpha(Rgb(0, 0, 255), 255)};
  const float positions[2] = {0, 1};
  brush.SetStops(stops, positions, 2);
  pc().FillRect(&brush, 0, 0, 100, 100);
  ExpectColour(50, 50, 0, 0, 255, 8);
  ExpectColour(70, 50, 128, 0, 127, 8);  // half way out along x
  ExpectColour(50, 60, 128, 0, 127, 8);  // half way out along y: the ellipse is half as tall
  ExpectColour(50, 85, 255, 0, 0, 1);    // beyond the edge the edge colour goes on

  Start();
  brush.rx = 0;  // flattened: nothing is drawn
  pc().FillRect(&brush, 0, 0, 100, 100);
  ExpectColour(50, 50, 255, 255, 255);
  EXPECT_EQ(cairo_status(pc().context), CAIRO_STATUS_SUCCESS);
}

TEST_F(PaintScene, CheckerboardPhase) {
  Start(64, 32);
  LGuiColor background = Rgb(255, 255, 255), squares = Rgb(0, 0, 0);
  // Phase -5 becomes 27: the first column is 16 - 11 = 5 wide, and square parity starts odd.
  pc().FillCheckerboard(0, 0, 64, 32, 16, &background, &squares, -5, 0);
  struct Probe {
    int x, y;
    bool square;
  } probes[] = {{0, 0, false},  {4, 15, false}, {5, 0, true},  {20, 15, true},
                {21, 0, false}, {37, 0, true},  {2, 16, true}, {6, 16, false}};
  for (const Probe& p : probes) {
    EXPECT_EQ(At(p.x, p.y).red, p.square ? 0 : 255) << p.x << "," << p.y;
  }
  Start(40, 40);
  pc().FillCheckerboard(0, 0, 40, 40, 0, &background, &squares, 0, 0);  // cell 0 means 16
  EXPECT_EQ(At(15, 15).red, 0);
  EXPECT_EQ(At(16, 15).red, 255);
  // A huge area of one-pixel cells paints only what the surface shows, and at once.
  pc().FillCheckerboard(-1000000000, -1000000000, 2000000000, 2000000000, 1, &background, &squares,
                        0, 0);
  EXPECT_EQ(At(10, 10).red, 0);
  EXPECT_EQ(At(11, 10).red, 255);
}

TEST_F(PaintScene, ImagesWithOpacityAndScaling) {
  Start(40, 40);
  LImageBuffer red = MakeImage(10, 10, 0xFFFF0000);
  pc().DrawImageBuffer(&red, 5, 5, 10, 10, 0.5f);
  ExpectColour(8, 8, 255, 128, 128, 1);
  ExpectColour(4, 4, 255, 255, 255);
  EXPECT_EQ(pc().opacity, 1.0f);

  LImageBuffer two = MakeImage(2, 1, 0xFF0000FF);
  reinterpret_cast<uint32_t*>(two.GetWritablePixels())[1] = 0xFF00FF00;
  pc().DrawImageBuffer(&two, 20, 20, 20, 10, 1.0f);  // each pixel becomes 10 x 10
  ExpectColour(22, 25, 0, 0, 255, 2);
  ExpectColour(37, 25, 0, 255, 0, 2);

  // Nothing to draw: opacity and transformation are as before.
  pc().Translate(3, 4);
  LAffineTransform before = pc().GetCurrentTransform();
  LImageBuffer empty;
  pc().DrawImageBuffer(&empty, 0, 0, 10, 10, 0.25f);
  EXPECT_EQ(pc().opacity, 1.0f);
  EXPECT_TRUE(pc().GetCurrentTransform() == before);

  // Rectangles that cannot hold the image draw nothing and leave the context usable.
  pc().ResetTransform();
  LGuiCocoaImage cocoa;
  ASSERT_TRUE(cocoa.SetFromImageBuffer(&red, false));
  pc().DrawImageStretched(&cocoa, 0, 0, 0.5f, 10, 1);  // 0 wide once truncated
  cocoa.DrawStretched(pc().context, 0, 0, 10, 0);
  pc().DrawImageBuffer(&red, 0, 0, std::nanf(""), 10, 1);
  pc().DrawImageBuffer(&red, INFINITY, 0, 10, 10, 1);
  pc().DrawImageBuffer(&red, 0, 0, 1e-30f, 1e-30f, 1);
  EXPECT_EQ(cairo_status(pc().context), CAIRO_STATUS_SUCCESS);
  FillAll(Rgb(0, 0, 0));
  ExpectColour(1, 1, 0, 0, 0);
}

TEST_F(PaintScene, TransformStackRestoresExactly) {
  Start();
  const float rotate[16] = {0.8660254f, 0.5f, 0, 0, -0.5f, 0.8660254f, 0, 0,
                            0,          0,    1, 0, 0.1f,  0.2f,       0, 1};
  pc().SetTransform(rotate);
  LAffineTransform outer = pc().GetCurrentTransform();
  pc().PushTransform();
  pc().Translate(7.3f, 1.1f);
  LAffineTransform middle = pc().GetCurrentTransform();
  pc().PushTransform();
  const float skew[16] = {1.5f, 0.3f, 0, 0, 0.7f, 2.5f, 0, 0, 0, 0, 1, 0, -3.3f, 9.9f, 0, 1};
  pc().Concat(skew);
  pc().PopTransform();
  EXPECT_TRUE(pc().GetCurrentTransform() == middle);
  pc().PopTransform();
  EXPECT_TRUE(pc().GetCurrentTransform() == outer);
  pc().PopTransform();  // empty stack: nothing changes
  EXPECT_TRUE(pc().GetCurrentTransform() == outer);

  float m[16];
  for (float& v : m) v = -7;
  pc().GetTransform(m);
  EXPECT_FLOAT_EQ(m[0], 0.8660254f);
  EXPECT_FLOAT_EQ(m[13], 0.2f);
  EXPECT_EQ(m[2], -7);  // elements that are not part of the transformation stay

  // A scale of 0 is not saved, and drawing under it does nothing without spoiling the context.
  pc().ResetTransform();
  const float flat[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  pc().Concat(flat);
  pc().PushTransform();
  pc().ResetTransform();
  pc().PopTransform();
  EXPECT_TRUE(pc().GetCurrentTransform() == pc().baseTransform);
  pc().Concat(flat);
  FillAll(Rgb(0, 0, 0));
  ExpectColour(50, 50, 255, 255, 255);
  pc().ResetTransform();
  FillAll(Rgb(0, 0, 0));
  ExpectColour(50, 50, 0, 0, 0);

  // Scales whose determinant is too small for the back end are not drawn under either.
  const float tiny[16] = {1e-30f, 0, 0, 0, 0, 1e-30f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 6; ++i) pc().Concat(tiny);
  FillAll(Rgb(255, 0, 0));
  pc().ResetTransform();
  FillAll(Rgb(0, 255, 0));
  ExpectColour(50, 50, 0, 255, 0);
}

TEST_F(PaintScene, BrushKindsOnShapes) {
  Start();
  LGuiLinearGradientBrush gradient = Horizontal({Rgb(255, 0, 0), Rgb(0, 0, 255)}, {0, 1});
  gradient.color = WithAlpha(Rgb(0, 255, 0), 255);
  pc().FillTriangle(&gradient, 10, 10, 90, 10, 10, 90);  // triangles paint the base colour
  ExpectColour(20, 20, 0, 255, 0);
  ExpectColour(95, 20, 255, 255, 255);

  LGuiColor grey = Rgb(100, 100, 100);
  pc().FillRoundRect(&grey, true, false, false, false, 55, 55, 40, 40, 20);
  ExpectColour(56, 56, 255, 255, 255);  // rounded corner
  ExpectColour(94, 56, 100, 100, 100);  // square corner
  ExpectColour(75, 75, 100, 100, 100);

  LGuiImagePatternBrush tiles;
  LImageBuffer tile = MakeImage(2, 1, 0xFFFF0000);
  reinterpret_cast<uint32_t*>(tile.GetWritablePixels())[1] = 0xFF0000FF;
  ASSERT_TRUE(tiles.tile.SetFromImageBuffer(&tile, false));
  tiles.patternMatrix = LAffineTransform::Translation(1, 0);
  pc().Translate(10, 0);  // the pattern stays put in the base space
  pc().FillRect(&tiles, -10, 0, 10, 4);
  ExpectColour(0, 0, 0, 0, 255);
  ExpectColour(1, 0, 255, 0, 0);
  ExpectColour(2, 0, 0, 0, 255);

  // A pattern matrix the back end cannot take (from a file, say) paints nothing, and later
  // drawing still works.
  for (double scale : {1e160, 1e-160, 1e300}) {
    tiles.patternMatrix = LAffineTransform::Scaling(scale, scale);
    pc().FillRect(&tiles, -10, 10, 20, 10);
    EXPECT_EQ(cairo_status(pc().context), CAIRO_STATUS_SUCCESS) << scale;
  }
  ExpectColour(1, 12, 255, 255, 255);
  LGuiSolidBrush black(Rgb(0, 0, 0));
  pc().FillRect(&black, -10, 10, 20, 10);
  ExpectColour(1, 12, 0, 0, 0);
}

// A path of one text segment in DejaVu Sans anchored at (5, 5).
LGuiPath TextPath(const char* text, float size) {
  LGuiPath path;
  LFontDescription font;
  font.SetFaceName("DejaVu Sans");
  font.size = size;
  const float at[2] = {5, 5};
  path.AddText(text, font, 0, at);
  return path;
}

TEST_F(PaintScene, PathTextSegmentsAndBadCoordinates) {
  ASSERT_TRUE(painttest::kFontsPinned);
  Start(120, 60);
  LGuiPath path = TextPath("Hi", 30);
  path.Translate(50, 0);  // through the path's matrix
  LGuiSolidBrush black(Rgb(0, 0, 0));
  pc().FillPath(&black, path);
  int box[4];
  ASSERT_TRUE(painttest::InkBox((surface->Flush(), image), kWhite, box));
  EXPECT_GE(box[0], 55);
  EXPECT_GE(box[1], 5);
  EXPECT_TRUE(pc().GetCurrentTransform() == pc().baseTransform);

  LGuiPath bad;
  bad.MoveTo(10, 10);
  bad.LineTo(std::nanf(""), 20);
  bad.LineTo(1e30f, 1e30f);
  bad.AddArcSegments(0, 0, 0, 0, 0, 90, 0);  // no zero-radius guard: points are not numbers
  pc().FillPath(&black, bad);
  pc().StrokePath(&black, bad, nullptr, 2);
  EXPECT_EQ(cairo_status(pc().context), CAIRO_STATUS_SUCCESS);
  FillAll(Rgb(0, 0, 255));
  ExpectColour(1, 1, 0, 0, 255);
}

TEST_F(PaintScene, GlyphsKeepOverlappingContoursWhateverThePathsRule) {
  ASSERT_TRUE(painttest::kFontsPinned);
  // The horn of this letter overlaps its bowl in the font's outlines.
  const char* overlapping = "\xC6\xA0";
  auto render = [&](bool winding) {
    Start(80, 80);
    LGuiPath path = TextPath(overlapping, 60);
    path.winding = winding;
    LGuiSolidBrush black(Rgb(0, 0, 0));
    pc().FillPath(&black, path);
    surface->Flush();
    return std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + image.GetStride() * 80);
  };
  std::vector<uint8_t> evenOdd = render(false);
  EXPECT_TRUE(evenOdd == render(true));
  EXPECT_FALSE(evenOdd == std::vector<uint8_t>(evenOdd.size(), 255));
}

TEST_F(PaintScene, StrokeColourStaysForLaterLines) {
  Start(30, 30);
  LGuiColor green = Rgb(0, 200, 0);
  pc().StrokeRectWithColor(&green, 2, 2, 10, 10, 1);
  pc().DrawLine(0, 20, 29, 20);  // takes the colour and width the last stroke left
  ExpectColour(15, 20, 0, 200, 0);
}

TEST(ImageBufferPaintContext, StraightAlphaSurvivesWithoutDrift) {
  std::mt19937 random(7);
  LImageBuffer image;
  ASSERT_TRUE(image.Create(16, 16, PixelFormatBGRA32));
  uint8_t* p = image.GetWritablePixels();
  std::vector<uint8_t> original;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t v = uint8_t(random());
      if (x % 4 == 3) v = uint8_t(1 + v % 254);  // every pixel partly transparent
      p[y * image.GetStride() + x] = v;
    }
    original.insert(original.end(), p + y * image.GetStride(), p + y * image.GetStride() + 64);
  }
  auto bytes = [&]() {
    std::vector<uint8_t> out;
    for (int y = 0; y < 16; ++y) {
      const uint8_t* row = image.GetPixels() + y * image.GetStride();
      out.insert(out.end(), row, row + 64);
    }
    return out;
  };
  {
    LImageBufferPaintContext surface(&image);
    ASSERT_TRUE(surface.IsReady());
  }
  EXPECT_EQ(bytes(), original);
  {
    LImageBufferPaintContext surface(&image);
    LGuiSolidBrush red(Rgb(255, 0, 0));
    surface->FillRect(&red, 0, 0, 8, 16);  // the left half only
    EXPECT_TRUE(surface.Flush());
    surface->FillRect(&red, 0, 0, 8, 16);  // drawing goes on after a flush
  }
  std::vector<uint8_t> after = bytes();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t* got = &after[y * 64 + x * 4];
      const uint8_t* was = &original[y * 64 + x * 4];
      if (x < 8) {
        EXPECT_EQ(got[0], 0);
        EXPECT_EQ(got[2], 255);
        EXPECT_EQ(got[3], 255);
      } else {
        EXPECT_TRUE(std::equal(got, got + 4, was)) << x << "," << y;
      }
    }
  }
}

TEST(ImageBufferPaintContext, TranslucentDrawingKeepsStraightColours) {
  LImageBuffer image = MakeImage(4, 4, 0x00000000);  // transparent
  {
    LImageBufferPaintContext surface(&image);
    LGuiSolidBrush brush(MakeGuiColorAlpha(200, 100, 50, 128));
    surface->FillRect(&brush, 0, 0, 4, 4);
  }
  LPixelColour c = Pixel(image, 1, 1);
  EXPECT_EQ(c.alpha, 128);
  EXPECT_NEAR(c.red, 200, 1);  // not darkened by the premultiplied form
  EXPECT_NEAR(c.green, 100, 1);
  EXPECT_NEAR(c.blue, 50, 1);
}

TEST(ImageBufferPaintContext, OtherFormatsChangeOnlyWhenFlushed) {
  LImageBuffer image = MakeImage(6, 6, 0xFFFFFFFF, PixelFormatBGR24);
  ASSERT_EQ(image.GetPixelFormat(), PixelFormatBGR24);
  {
    LImageBufferPaintContext surface(&image);
    LGuiSolidBrush red(Rgb(255, 0, 0));
    surface->FillRect(&red, 0, 0, 3, 6);
    EXPECT_EQ(image.GetPixels()[2], 255);
    EXPECT_EQ(image.GetPixels()[0], 255);  // untouched before the flush
    EXPECT_TRUE(surface.Flush());
    EXPECT_EQ(image.GetPixels()[0], 0);
  }
  EXPECT_EQ(image.GetPixelFormat(), PixelFormatBGR24);
  const uint8_t* right = image.GetPixels() + 4 * 3;
  EXPECT_EQ(right[0], 255);
  EXPECT_EQ(right[1], 255);

  // A format-0 target that changes its format while drawing goes on keeps the new format.
  LImageBuffer changing = MakeImage(6, 6, 0xFFFFFFFF);
  {
    LImageBufferPaintContext surface(&changing);
    LImageBuffer grey = MakeImage(6, 6, 0xFF808080, PixelFormatBGR24);
    changing.MoveFrom(grey);
    LGuiSolidBrush red(Rgb(255, 0, 0));
    surface->FillRect(&red, 0, 0, 3, 6);
  }
  ASSERT_EQ(changing.GetPixelFormat(), PixelFormatBGR24);
  EXPECT_EQ(changing.GetPixels()[2], 255);
  EXPECT_EQ(changing.GetPixels()[0], 0);

  LImageBuffer empty;
  LImageBufferPaintContext none(&empty);
  EXPECT_FALSE(none.IsReady());
  LGuiSolidBrush red(Rgb(255, 0, 0));
  none->FillRect(&red, 0, 0, 3, 3);  // no surface: nothing happens
  EXPECT_FALSE(none.Flush());
}

TEST(ImageBufferPaintContext, DirectContextDrawsOnlyIntoFormatZero) {
  LImageBuffer image = MakeImage(6, 6, 0x80FFFFFF);
  {
    LImageBufferDirectPaintContext surface(&image);
    ASSERT_TRUE(surface.IsReady());
    EXPECT_EQ(cairo_get_line_cap(surface->context), CAIRO_LINE_CAP_SQUARE);
    LGuiSolidBrush red(Rgb(255, 0, 0));
    surface->FillRect(&red, 0, 0, 3, 6);
  }
  EXPECT_EQ(Pixel(image, 1, 1).ToWord(), 0xFFFF0000u);
  EXPECT_EQ(Pixel(image, 4, 1).ToWord(), 0x80FFFFFFu);  // untouched, exactly

  LImageBuffer other = MakeImage(6, 6, 0xFFFFFFFF, PixelFormatBGR24);
  {
    LImageBufferDirectPaintContext surface(&other);
    EXPECT_FALSE(surface.IsReady());
    LGuiSolidBrush red(Rgb(255, 0, 0));
    surface->FillRect(&red, 0, 0, 3, 6);
  }
  EXPECT_EQ(other.GetPixels()[0], 255);
}

}  // namespace
