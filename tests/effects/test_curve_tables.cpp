// Colour-curve tables drawn from their control points: the spline's samples, the merge of a
// segment's first sample with what the table holds, and the fills beyond the end points.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "image/filters/CurveApply.h"

namespace {

LCurveSettings Curve(const std::vector<std::pair<int, int>>& points) {
  LCurveSettings curve;  // starts with the identity table
  curve.points.RemoveAll();
  for (const auto& [x, y] : points) curve.InsertPoint(x, y);
  curve.ComputeTable();
  return curve;
}

void ExpectTable(const LCurveSettings& curve, const std::vector<std::pair<int, int>>& values) {
  for (const auto& [v, expected] : values) EXPECT_EQ(expected, curve.table[v]) << "at " << v;
}

TEST(CurveTables, ValuesOfTheSpline) {
  ExpectTable(Curve({{0, 0}, {255, 255}}), {{0, 0}, {1, 1}, {100, 100}, {254, 254}, {255, 255}});
  ExpectTable(Curve({{0, 0}, {128, 160}, {255, 255}}),
              {{32, 41}, {64, 85}, {96, 125}, {128, 160}, {160, 188}, {192, 211}, {224, 233},
               {255, 255}});
  ExpectTable(Curve({{0, 0}, {64, 32}, {192, 224}, {255, 255}}),
              {{32, 13}, {64, 32}, {96, 74}, {128, 128}, {160, 183}, {192, 224}, {224, 243}});
}

TEST(CurveTables, EndFillsAndTheFirstSampleMerging) {
  // The curve passes through its first point: it does not average it with the 30 that the
  // identity table held there.
  ExpectTable(Curve({{30, 20}, {220, 240}}),
              {{0, 20}, {29, 20}, {30, 20}, {31, 21}, {219, 239}, {220, 240}, {255, 240}});
  // Repeated points (an absent stored curve reads as two points (0, 0)) stay inside the table.
  const LCurveSettings zeros = Curve({{0, 0}, {0, 0}});
  for (int v = 0; v < 256; ++v) ASSERT_EQ(0, zeros.table[v]);
  // Equal x inside the curve and points outside 0..255 touch no entry outside the table.
  const LCurveSettings odd = Curve({{-40, -10}, {100, 90}, {100, 120}, {300, 400}});
  EXPECT_EQ(120, odd.table[100]);
  EXPECT_EQ(255, odd.table[255]);
  for (int v = 1; v < 100; ++v) ASSERT_GE(odd.table[v], odd.table[v - 1]) << v;
}

}  // namespace
