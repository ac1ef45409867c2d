// Shared drawing operations and the rendering of drawing pages: SVG arcs from endpoints to
// centres, path items as paths, the image size rules, backgrounds and what empty paints draw.
#include <gtest/gtest.h>

#include <cmath>

#include "SvgTestUtil.h"
#include "vector/LDrawingItems.h"
#include "vector/render/LDrawingOps.h"

namespace {

TEST(DrawingOpsArcs, EndpointsToCentres) {
  const float start[2] = {0, 0}, end[2] = {10, 0};
  float rx = 5, ry = 5, centre[2], startAngle, sweepAngle;
  ArcEndpointToCenter(start, end, true, true, &rx, &ry, 0, centre, &startAngle, &sweepAngle);
  EXPECT_NEAR(centre[0], 5, 1e-4);
  EXPECT_NEAR(centre[1], 0, 1e-4);
  EXPECT_NEAR(std::fabs(sweepAngle), 180, 1e-3);
  // Radii too small to reach are scaled up until the centre lies midway.
  rx = ry = 1;
  ArcEndpointToCenter(start, end, false, true, &rx, &ry, 0, centre, &startAngle, &sweepAngle);
  EXPECT_NEAR(rx, 5, 1e-4);
  EXPECT_NEAR(centre[0], 5, 1e-4);
  // An elliptical, rotated arc ends exactly at its end point.
  LGuiPath path;
  const float s[2] = {250, 200}, e[2] = {330, 240};
  path.MoveTo(s);
  AddSvgArcToPath(&path, s, 40, 20, 30, true, true, e);
  const LGuiPathSegment& last = path.GetSegment(path.GetSegmentCount() - 1);
  const float* p = last.GetPoints() + 2 * (last.GetPointCount() - 1);
  EXPECT_NEAR(p[0], 330, 1e-2);
  EXPECT_NEAR(p[1], 240, 1e-2);
}

TEST(DrawingRenderPaths, CommandsBecomeFigures) {
  LDrawingPath item;
  const float a[2] = {10, 10}, b[2] = {20, 20}, c[2] = {50, 50};
  const float arc[7] = {10, 10, 0, 0, 1, 70, 50};
  item.AppendCommand(LDrawingPathCommand::kMoveTo, a, 2);
  item.AppendCommand(LDrawingPathCommand::kLineTo, b, 2);
  item.AppendCommand(LDrawingPathCommand::kMoveTo, c, 2);
  item.AppendCommand(LDrawingPathCommand::kArcTo, arc, 7);
  LGuiPath path;
  BuildPathFromCommands(&item, &path);
  // The arc is a figure of its own, starting at (50, 50).
  int starts = 0;
  for (size_t i = 0; i < path.GetSegmentCount(); ++i) {
    const LGuiPathSegment& segment = path.GetSegment(i);
    if (segment.type != LGuiPathSegment::kStart) continue;
    ++starts;
    if (starts == 2) {
      EXPECT_FLOAT_EQ(segment.GetPoints()[0], 50);
      EXPECT_FLOAT_EQ(segment.GetPoints()[1], 50);
    }
  }
  EXPECT_EQ(starts, 2);
}

TEST(DrawingRenderPages, SizesBackgroundsAndBounds) {
  LDrawingPage page;
  page.width = 595;
  page.height = 842;
  page.mmPerUnitX = page.mmPerUnitY = 25.4f / 72;
  LDrawingRenderOptions box;
  box.width = box.height = 1000;
  int w, h;
  double sx, sy;
  ASSERT_TRUE(ComputeDrawingRenderSize(page, box, &w, &h, &sx, &sy));
  EXPECT_EQ(w, 706);
  EXPECT_NEAR(h, 1000, 1);
  page.width = page.height = 20000 * 72 / 96.0f;
  ASSERT_TRUE(ComputeDrawingRenderSize(page, LDrawingRenderOptions(), &w, &h, &sx, &sy));
  EXPECT_NEAR(w, 12247, 1);
  EXPECT_EQ(w, h);
  page.viewBoxWidth = -1;
  LImageBuffer image;
  EXPECT_EQ(RenderDrawingPage(nullptr, &image, &page, nullptr), 2);

  LDrawingPage small;
  small.width = small.height = 4;
  small.mmPerUnitX = small.mmPerUnitY = 25.4f / 96;
  ASSERT_EQ(RenderDrawingPage(nullptr, &image, &small, nullptr), 0);
  EXPECT_EQ(image.GetPixelFormat(), PixelFormatBGR24);
  EXPECT_EQ(image.GetPixels()[0], 0xFF);
  small.bitDepth = 32;
  ASSERT_EQ(RenderDrawingPage(nullptr, &image, &small, nullptr), 0);
  EXPECT_EQ(painttest::Pixel(image, 1, 1).ToWord(), 0x00FFFFFFu);
}

TEST(DrawingRenderPages, CornersAndPaintsAsTheModelSaysThem) {
  LDrawingPage page;
  ASSERT_EQ(
      svgtest::ReadSvg(
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"40\">"
          "<rect x=\"0\" y=\"0\" width=\"40\" height=\"40\" rx=\"5\" ry=\"20\" fill=\"black\"/>"
          "<text x=\"50\" y=\"30\" font-size=\"30\" fill=\"none\">W</text></svg>",
          &page),
      0);
  LImageBuffer image;
  ASSERT_EQ(RenderDrawingPage(nullptr, &image, &page, nullptr), 0);
  // Elliptical corners, narrow across and tall down the side (a circle of radius 20 would leave
  // (8, 1) empty).
  EXPECT_LT(painttest::Pixel(image, 1, 2).alpha, 64);
  EXPECT_EQ(painttest::Pixel(image, 8, 1).alpha, 255);
  EXPECT_EQ(painttest::Pixel(image, 1, 25).alpha, 255);
  // Text with neither fill nor stroke draws nothing.
  for (int y = 0; y < 40; ++y)
    for (int x = 45; x < 100; ++x)
      ASSERT_EQ(painttest::Pixel(image, x, y).alpha, 0) << x << "," << y;
}

}  // namespace
