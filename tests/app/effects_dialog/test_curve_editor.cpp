// The curve editor on its own (255 x 255 pixels without a window, so pixels are levels): a click
// away from the points inserts one in x order and drags it, drags stop one level short of the
// neighbours, deleting is refused at two points, ties pick the earlier point, and the histograms
// count what the picture holds.
#include <gtest/gtest.h>

#include <vector>

#include "app/effects_dialog/QVEffectsColorCurvesPanel.h"
#include "tests/app/effects_dialog/EffectsDialogTestSupport.h"

namespace {

struct Owner : QVCurveEditControl::Owner {
  void OnCurveChanged() override { ++changes; }
  int changes = 0;
};

std::vector<int> Xs(const QVCurveEditControl& e) {
  std::vector<int> xs;
  for (const LCurvePoint* p = e.curve.points.First(); p; p = p->next) xs.push_back(p->x);
  return xs;
}

TEST(CurveEditor, ClickInsertsInOrderAndDragStaysBetweenNeighbours) {
  QVCurveEditControl e;
  Owner owner;
  e.owner = &owner;
  // (128, 200) in levels: far from both end points.
  e.OnLButtonDown(128, 255 - 200);
  EXPECT_EQ(Xs(e), (std::vector<int>{0, 128, 255}));
  ASSERT_NE(e.selected, nullptr);
  EXPECT_TRUE(e.dragging);
  EXPECT_EQ(e.dragMinX, 1);
  EXPECT_EQ(e.dragMaxX, 254);
  EXPECT_EQ(e.curve.table[128], 200);
  e.OnMouseMove(400, -80);  // beyond the right end and above the top
  EXPECT_EQ(e.selected->x, 254);
  EXPECT_EQ(e.selected->y, 255);
  EXPECT_EQ(owner.changes, 0) << "nothing is reported during a drag";
  e.OnLButtonUp(0, 0);
  EXPECT_EQ(owner.changes, 1);
  // A second point left of it stops one level short of it when dragged right.
  e.OnLButtonDown(60, 255 - 60);
  EXPECT_EQ(Xs(e), (std::vector<int>{0, 60, 254, 255}));
  e.OnMouseMove(300, 100);
  EXPECT_EQ(e.selected->x, 253);
  e.OnLButtonUp(0, 0);
  // A click near a point (within 10 pixels) picks it instead of inserting.
  e.OnLButtonDown(5, 255 - 4);
  EXPECT_EQ(e.curve.points.Count(), 4u);
  EXPECT_EQ(e.selected, e.curve.points.First());
  e.OnLButtonUp(0, 0);
}

TEST(CurveEditor, DeletingIsRefusedAtTwoPointsAndTheEndsMayGo) {
  QVCurveEditControl e;
  Owner owner;
  e.owner = &owner;
  EXPECT_FALSE(e.DeletePoint(e.curve.points.First()));
  e.OnRButtonUp(0, 255);
  EXPECT_EQ(e.curve.points.Count(), 2u);
  e.selected = e.curve.points.First();
  LKey del;
  del.code = LKeyVirtual(0x75);
  EXPECT_TRUE(e.OnKeyDown(del));
  EXPECT_EQ(e.curve.points.Count(), 2u);
  EXPECT_EQ(owner.changes, 0);
  // With three points the point (0, 0) itself can go; below its x the first level holds.
  e.OnLButtonDown(100, 255 - 150);
  e.OnLButtonUp(0, 0);
  owner.changes = 0;
  e.OnRButtonUp(0, 255);
  EXPECT_EQ(Xs(e), (std::vector<int>{100, 255}));
  EXPECT_EQ(owner.changes, 1);
  EXPECT_EQ(e.curve.table[0], 150);
  EXPECT_EQ(e.curve.table[50], 150);
  LKey other;
  other.code = 'A';
  EXPECT_FALSE(e.OnKeyDown(other));
}

TEST(CurveEditor, TiesPickTheEarlierPoint) {
  QVCurveEditControl e;
  e.curve.points.RemoveAll();
  e.curve.InsertPoint(100, 100);
  e.curve.InsertPoint(110, 100);
  e.curve.ComputeTable();
  EXPECT_EQ(e.HitTest(105, 155), 0);
  EXPECT_EQ(e.HitTest(109, 155), 1);
  EXPECT_EQ(e.HitTest(150, 155), -1);
}

TEST(CurveEditor, HistogramsCountEveryPixel) {
  LImageBuffer black;
  ASSERT_TRUE(black.Create(7, 5, 0));
  const uint32_t opaque = 0xFF000000u;
  black.Fill(&opaque);
  std::vector<int> a, r, g, b;
  ASSERT_TRUE(CountHistograms(black, a, r, g, b));
  EXPECT_EQ(a[0], 35);
  EXPECT_EQ(r[0], 35);
  LImageBuffer picture;
  efxtest::MakePicture(picture, 256, 3);
  ASSERT_TRUE(CountHistograms(picture, a, r, g, b));
  EXPECT_EQ(b[255], 3);  // the last column is full blue
  long total = 0;
  for (int v : a) total += v;
  EXPECT_EQ(total, 256 * 3);
  QVCurveEditControl e;
  e.SetHistograms(a, r, g, std::vector<int>(10));
  EXPECT_FALSE(e.histogramChanged) << "arrays of another length are ignored";
  e.SetHistograms(a, r, g, b);
  EXPECT_TRUE(e.histogramChanged);
}

}  // namespace
