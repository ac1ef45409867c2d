// Path building, arcs, transformations, bounds, platform paths, stroke outlines (checked
// against cairo's own stroker) and text outlines.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/LGuiLineStyle.h"
#include "graphics/desktop/LGuiFont.h"
#include "graphics/desktop/LGuiPath.h"
#include "tests/gui/PaintTestUtil.h"

namespace {

std::vector<int> Types(const LGuiPath& path) {
  std::vector<int> types;
  for (size_t i = 0; i < path.GetSegmentCount(); ++i) types.push_back(path.GetSegment(i).type);
  return types;
}

int CurveCount(const LPlatformPath& p) {
  int n = 0;
  for (uint8_t v : p.Verbs()) n += v == LPlatformPath::kCurveTo;
  return n;
}

TEST(GuiPathSegment, SetPointsKeepsWhatTheTypeHolds) {
  const float pts[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  struct Case {
    int type;
    uint64_t count;
    uint64_t stored;
    bool fits;
  } cases[] = {
      {0, 1, 1, true},  {0, 3, 1, false},   {1, 1, 1, true},   {20, 2, 1, false},
      {3, 3, 3, true},  {3, 7, 6, false},   {19, 6, 6, true},  {19, 2, 0, false},
      {17, 5, 5, true}, {128, 1, 0, false}, {21, 3, 0, false}, {17, 0, 0, false},
  };
  for (const Case& c : cases) {
    LGuiPathSegment segment(c.type);
    segment.SetPoints(pts, 3);  // earlier points are always replaced
    EXPECT_EQ(segment.SetPoints(pts, c.count), c.fits) << c.type << "/" << c.count;
    EXPECT_EQ(segment.GetPointCount(), c.stored) << c.type << "/" << c.count;
    if (c.stored) {
      EXPECT_EQ(segment.GetPoints()[2 * c.stored - 1], pts[2 * c.stored - 1]);
    }
  }
  LGuiPathSegment none(17);
  EXPECT_FALSE(none.SetPoints(nullptr, 4));
}

TEST(GuiPath, FiguresOpenAndCloseAsTheOperationsSay) {
  LGuiPath path;
  path.LineTo(1, 1);  // no figure: starts one
  path.LineTo(2, 2);
  path.AddLine(3, 3, 4, 4);  // open figure: a two-point polyline
  path.CloseFigure();
  path.AddLine(5, 5, 6, 6);  // closed: start + line
  path.EndFigure(false);
  path.EndFigure(true);  // nothing open any more
  const float one[2] = {9, 9};
  path.AddLines(one, 1);  // one point adds nothing
  const float three[6] = {0, 0, 1, 0, 1, 1};
  path.AddLines(three, 3);
  EXPECT_TRUE(path.figureOpen);
  EXPECT_EQ(Types(path), (std::vector<int>{0, 1, 17, 128, 0, 1, 0, 17}));
  EXPECT_EQ(path.GetSegment(7).GetPointCount(), 2u);

  path.CloseFigure();
  const float c[2] = {5, 5}, e[2] = {6, 0};
  size_t before = path.GetSegmentCount();
  path.AddQuadratic(c, e);  // the last segment is a close: nothing to start from
  EXPECT_EQ(path.GetSegmentCount(), before);
  path.AddLines(one, 1);
  path.AddLines(three, 2);
  path.AddQuadratic(c, e);  // from (1, 0): controls at (1 + 10) / 3 and (10 + 6) / 3
  const LGuiPathSegment& q = path.GetSegment(path.GetSegmentCount() - 1);
  ASSERT_EQ(q.type, LGuiPathSegment::kBezier);
  EXPECT_FLOAT_EQ(q.GetPoints()[0], 11.0f / 3);
  EXPECT_FLOAT_EQ(q.GetPoints()[2], 16.0f / 3);
}

TEST(GuiPath, ArcPiecesAndGeometry) {
  struct Case {
    float sweep;
    int pieces;
  } cases[] = {{90, 2}, {100, 3}, {-30, 1}, {720, 8}, {0, 0}, {45, 1}};
  for (const Case& c : cases) {
    LGuiPath path;
    path.AddArc(0, 0, 200, 100, 0, c.sweep);
    EXPECT_EQ(CurveCount(*path.GetCGPath()), c.pieces) << c.sweep;
  }
  // Every piece ends on the ellipse at the geometric angle asked for, also past 180 degrees,
  // where the parametric angle wraps.
  for (float start : {0.0f, 100.0f, 170.0f, 300.0f, -60.0f}) {
    for (float sweep : {360.0f, 135.0f, -200.0f}) {
      LGuiPath path;
      double swept = path.AddArc(10, 20, 200, 100, start, sweep);
      EXPECT_DOUBLE_EQ(swept, std::clamp(sweep, -360.0f, 360.0f));
      std::unique_ptr<LPlatformPath> platform = path.GetCGPath();
      const std::vector<double>& p = platform->Points();
      double cx = 110, cy = 70;
      for (size_t i = 0; i + 1 < p.size(); i += 2) {
        double u = (p[i] - cx) / 100, v = (p[i + 1] - cy) / 50;
        if (i % 6 == 0) {  // the move and the end of every curve
          EXPECT_NEAR(u * u + v * v, 1.0, 1e-4) << start << "/" << sweep;
        }
      }
      // Midpoint of each cubic lies on the ellipse too (no piece goes the long way round).
      for (size_t i = 2; i + 5 < p.size(); i += 6) {
        double mx = (p[i - 2] + 3 * p[i] + 3 * p[i + 2] + p[i + 4]) / 8;
        double my = (p[i - 1] + 3 * p[i + 1] + 3 * p[i + 3] + p[i + 5]) / 8;
        double u = (mx - cx) / 100, v = (my - cy) / 50;
        EXPECT_NEAR(u * u + v * v, 1.0, 2e-3) << start << "/" << sweep;
      }
      double a = (start < 0 ? start + 360 : start) + std::clamp(sweep, -360.0f, 360.0f);
      double t = std::atan2(std::sin(a * M_PI / 180) / 50, std::cos(a * M_PI / 180) / 100);
      EXPECT_NEAR(p[p.size() - 2], cx + 100 * std::cos(t), 1e-3);
      EXPECT_NEAR(p[p.size() - 1], cy + 50 * std::sin(t), 1e-3);
    }
  }
  LGuiPath flat;
  flat.AddArc(5, 5, 0, 40, 0, 90);  // zero width: coincident points, no division by zero
  std::unique_ptr<LPlatformPath> platform = flat.GetCGPath();
  const std::vector<double>& p = platform->Points();
  ASSERT_EQ(p.size(), 14u);
  for (size_t i = 0; i + 1 < p.size(); i += 2) {
    EXPECT_EQ(p[i], 5);
    EXPECT_EQ(p[i + 1], 25);
  }
}

TEST(GuiPath, EllipseStartsAtTheTopAndRunsClockwise) {
  LGuiPath path;
  path.MoveTo(0, 0);
  path.AddEllipse(50, 50, 20, 10);
  EXPECT_FALSE(path.figureOpen);
  EXPECT_EQ(Types(path), (std::vector<int>{0, 0, 3, 3, 3, 3, 128}));
  const float* start = path.GetSegment(1).GetPoints();
  EXPECT_EQ(start[0], 50);
  EXPECT_EQ(start[1], 40);
  const float* first = path.GetSegment(2).GetPoints();
  EXPECT_EQ(first[4], 70);  // the first quarter ends at the right: clockwise with y down
  EXPECT_EQ(first[5], 50);
}

TEST(GuiPath, AppendConnectsOnlyOntoExistingSegments) {
  LGuiPath source;
  source.MoveTo(10, 10);
  source.LineTo(20, 10);
  const float pts[6] = {1, 1, 2, 2, 3, 3};
  source.AddBezier(pts, pts + 2, pts + 4);
  source.CloseFigure();

  LGuiPath empty;
  empty.Append(source, true);
  EXPECT_EQ(Types(empty), (std::vector<int>{0, 1, 3, 128}));

  LGuiPath open;
  open.MoveTo(0, 0);
  open.AppendPath(source, 1);
  EXPECT_EQ(Types(open), (std::vector<int>{0, 1, 3, 128}));
  EXPECT_EQ(open.GetSegment(1).GetPoints()[0], 20);  // the skipped start adds nothing

  LGuiPath separate;
  separate.MoveTo(0, 0);
  separate.Append(source, false);
  EXPECT_EQ(Types(separate), (std::vector<int>{0, 0, 1, 3, 128}));
}

TEST(GuiPath, CopyKeepsTextRuleAndMatrix) {
  LGuiPath path;
  path.winding = true;
  path.MoveTo(1, 2);
  LFontDescription font;
  font.SetFaceName("DejaVu Sans");
  font.size = 20;
  const float at[2] = {3, 4};
  path.AddText("Hi", font, 1, at);
  path.Translate(5, 6);
  LGuiPath copy(path);
  ASSERT_EQ(copy.GetSegmentCount(), 2u);
  EXPECT_TRUE(copy.winding);
  EXPECT_EQ(copy.GetSegment(1).text, "Hi");
  EXPECT_EQ(copy.GetSegment(1).alignment, 1);
  EXPECT_STREQ(copy.GetSegment(1).font.faceName, "DejaVu Sans");
  EXPECT_EQ(copy.matrix[12], 5);
  EXPECT_EQ(copy.GetSegment(0).GetPoints()[0], 6);
}

TEST(GuiPath, TranslateAndScaleMoveTextThroughTheMatrixOnce) {
  LGuiPath path;
  path.MoveTo(1, 1);
  LFontDescription font;
  font.size = 12;
  const float a[2] = {0, 0}, b[2] = {0, 30};
  path.AddText("one", font, 0, a);
  path.AddText("two", font, 0, b);
  path.Translate(10, 20);
  EXPECT_EQ(path.matrix[12], 10);  // not 20: one matrix places both texts
  EXPECT_EQ(path.matrix[13], 20);
  EXPECT_EQ(path.GetSegment(2).GetPoints()[1], 30);  // text anchors stay
  path.Scale(2, 3);
  EXPECT_EQ(path.matrix[0], 2);
  EXPECT_EQ(path.matrix[5], 3);
  EXPECT_EQ(path.matrix[12], 20);
  EXPECT_EQ(path.GetSegment(0).GetPoints()[0], 22);

  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};  // quarter turn
  path.Transform(m);
  EXPECT_EQ(path.GetSegment(0).GetPoints()[0], 100 - 63);
  EXPECT_EQ(path.GetSegment(0).GetPoints()[1], 22);
}

TEST(GuiPath, BoundsWithAndWithoutControlPoints) {
  LGuiPath path;
  const float s[2] = {0, 0}, c1[2] = {0, 100}, c2[2] = {100, 100}, e[2] = {100, 0};
  path.StartAndBezierTo(s, c1, c2, e);
  LBoundingBox2T<float> loose = path.GetBounds();
  EXPECT_EQ(loose.bottom, 100);
  LBoundingBox2T<float> tight = path.GetBoundsWithText();
  EXPECT_NEAR(tight.bottom, 75, 1e-4);  // the curve's extreme, not its controls
  EXPECT_NEAR(tight.right, 100, 1e-4);
  LBoundingBox2T<float> none = LGuiPath().GetBounds();
  EXPECT_EQ(none.right, 0);

  // A curve right after a close starts where the figure started, as cairo also takes it.
  LGuiPath afterClose;
  const float square[6] = {0, 0, 10, 0, 10, 10};
  afterClose.AddLines(square, 3);
  afterClose.CloseFigure();
  afterClose.AddBezier(c1, c1, s);
  LBoundingBox2T<double> box;
  ASSERT_TRUE(afterClose.GetCGPath()->GetTightBoundingBox(&box));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  afterClose.GetCGPath()->AppendTo(cr);
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_NEAR(box.bottom, y2, 1e-3);
  EXPECT_NEAR(box.bottom, 75, 1e-3);
  EXPECT_NEAR(box.right, x2, 1e-3);
}

TEST(GuiPath, PlatformPathDropsCurvesWithoutStartAndIsCached) {
  LGuiPath path;
  const float c[2] = {1, 1};
  path.AddBezier(c, c, c);  // no current point yet
  path.MoveTo(0, 0);
  path.LineTo(5, 0);
  path.CloseFigure();
  std::unique_ptr<LPlatformPath> p = path.GetCGPath();
  EXPECT_EQ(p->Verbs(), (std::vector<uint8_t>{LPlatformPath::kMoveTo, LPlatformPath::kLineTo,
                                              LPlatformPath::kClose}));
  p->LineTo(9, 9);  // a copy: the cache is not touched
  EXPECT_EQ(path.GetCGPath()->Verbs().size(), 3u);
  path.LineTo(7, 7);                                // no figure open: a move
  EXPECT_EQ(path.GetCGPath()->Verbs().size(), 4u);  // changes drop the cache
}

// Renders a fill of the outline and cairo's own stroke of the same path and counts pixels that
// differ by more than antialiasing at the edge can explain.
int StrokeMismatch(const LGuiPath& path, const LGuiLineStyle* style, float width,
                   cairo_line_cap_t cap, cairo_line_join_t join, double miter) {
  const int size = 120;
  auto render = [&](bool outline) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
    cairo_t* cr = cairo_create(s);
    if (outline) {
      path.CreateStrokedOutline(style, width)->AppendTo(cr);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr);
    } else {
      path.GetCGPath()->AppendTo(cr);
      cairo_set_line_width(cr, width);
      cairo_set_line_cap(cr, cap);
      cairo_set_line_join(cr, join);
      cairo_set_miter_limit(cr, miter);
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
  };
  cairo_surface_t* a = render(true);
  cairo_surface_t* b = render(false);
  int bad = 0, stride = cairo_image_surface_get_stride(a);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int da = cairo_image_surface_get_data(a)[y * stride + x];
      int db = cairo_image_surface_get_data(b)[y * stride + x];
      bad += std::abs(da - db) > 100;
    }
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  return bad;
}

TEST(GuiPath, StrokedOutlineCoversWhatAStrokeCovers) {
  LGuiPath zigzag;
  const float pts[] = {10, 100, 40, 20, 60, 90, 110, 30};
  zigzag.AddLines(pts, 4);
  LGuiPath curve;
  curve.AddArc(20, 20, 80, 60, 30, 250);
  LGuiPath closed;
  closed.AddLines(pts, 4);
  closed.CloseFigure();
  struct Case {
    const LGuiPath* path;
    int cap, join;
    float miter;
    cairo_line_cap_t cairoCap;
    cairo_line_join_t cairoJoin;
  } cases[] = {
      {&zigzag, 0, 0, 10, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
      {&zigzag, 1, 1, 10, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_BEVEL},
      {&zigzag, 2, 2, 10, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND},
      {&zigzag, 0, 0, 1.5f, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
      {&curve, 2, 0, 10, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER},
      {&closed, 0, 0, 4, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
  };
  for (const Case& c : cases) {
    LGuiLineStyle style;
    style.lineCap = c.cap;
    style.lineJoin = c.join;
    style.miterLimit = c.miter;
    EXPECT_LE(StrokeMismatch(*c.path, &style, 9, c.cairoCap, c.cairoJoin, c.miter), 6)
        << c.cap << "/" << c.join << "/" << c.miter;
  }
  // Without a style every corner is bevelled (miter limit 0).
  EXPECT_LE(StrokeMismatch(zigzag, nullptr, 9, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_BEVEL, 10), 6);
  // Round dash caps win over the style's own cap while dashed.
  LGuiLineStyle dashed;
  dashed.dashStyle = LGuiLineStyle::kDash;
  dashed.dashCap = 1;
  EXPECT_LE(StrokeMismatch(zigzag, &dashed, 9, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER, 10), 6);
}

class GuiPathText : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(painttest::kFontsPinned); }

  static LGuiPath TextPath(const char* text, int alignment, uint32_t flags = 0) {
    LGuiPath path;
    LFontDescription font;
    font.SetFaceName("DejaVu Sans");
    font.size = 30;
    font.styleFlags = flags;
    const float at[2] = {10, 20};
    path.AddText(text, font, alignment, at);
    return path;
  }
};

TEST_F(GuiPathText, OutlinesStartBelowTheAnchorAndAlignLines) {
  std::unique_ptr<LPlatformPath> glyphs, bars;
  LGuiPath path = TextPath("WWWW\nii", 0);
  path.GetSegment(0).GetTextOutlines(&glyphs, &bars);
  ASSERT_TRUE(glyphs && bars);
  LBoundingBox2T<double> box;
  ASSERT_TRUE(glyphs->GetBoundingBox(&box));
  EXPECT_GE(box.top, 20);
  EXPECT_GE(box.left, 10);
  EXPECT_TRUE(bars->IsEmpty());  // no underline or strike-out asked for

  // Lines after the first move right by half (centre) or all (right) of the width they lack.
  auto secondLineLeft = [](const LGuiPath& p, double split) {
    std::unique_ptr<LPlatformPath> g;
    p.GetSegment(0).GetTextOutlines(&g, nullptr);
    double left = 1e9, firstLeft = 1e9;
    const std::vector<double>& pts = g->Points();
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      (pts[i + 1] > split ? left : firstLeft) =
          std::min(pts[i + 1] > split ? left : firstLeft, pts[i]);
    }
    return std::make_pair(firstLeft, left);
  };
  double split = 20 + 30 / FontHeightPerPoint() * 1.1;  // below the first line's glyphs
  auto left = secondLineLeft(TextPath("WWWW\nii", 0), split);
  auto centre = secondLineLeft(TextPath("WWWW\nii", 1), split);
  auto right = secondLineLeft(TextPath("WWWW\nii", 2), split);
  EXPECT_NEAR(centre.first, left.first, 1e-6);
  double shift = centre.second - left.second;
  EXPECT_GT(shift, 10);
  EXPECT_NEAR(right.second - left.second, 2 * shift, 0.01);

  std::unique_ptr<LPlatformPath> none;
  TextPath("", 0).GetSegment(0).GetTextOutlines(&none, nullptr);
  EXPECT_FALSE(none);
}

TEST_F(GuiPathText, DecorationsAndBoundsFollowTheText) {
  LGuiPath plain = TextPath("Text", 0);
  LGuiPath underlined =
      TextPath("Text", 0, LFontDescription::kUnderline | LFontDescription::kStrikeOut);
  std::unique_ptr<LPlatformPath> glyphs, bars;
  underlined.GetSegment(0).GetTextOutlines(&glyphs, &bars);
  LBoundingBox2T<double> g, b;
  ASSERT_TRUE(glyphs->GetBoundingBox(&g));
  ASSERT_TRUE(bars->GetBoundingBox(&b));
  EXPECT_EQ(std::count(bars->Verbs().begin(), bars->Verbs().end(), LPlatformPath::kMoveTo), 2);
  EXPECT_GT(b.bottom, g.bottom - 1);  // the underline lies at or below the baseline
  EXPECT_LT(b.top, g.bottom);         // the strike-out bar crosses the glyphs

  LBoundingBox2T<float> bounds = plain.GetBounds();  // text makes GetBounds use the outlines
  EXPECT_GT(bounds.right - bounds.left, 30);
  EXPECT_GE(bounds.top, 20);
  plain.Translate(100, 0);
  EXPECT_NEAR(plain.GetBounds().left, bounds.left + 100, 1e-3);
  // Moving the anchor drops the cached outlines, so they follow it.
  const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 50, 0, 1};
  LGuiPath moved = TextPath("Text", 0);
  LBoundingBox2T<float> before = moved.GetBounds();
  moved.Transform(shift);
  EXPECT_NEAR(moved.GetBounds().top, before.top + 50, 1e-3);
}

}  // namespace
