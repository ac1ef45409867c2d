// The focus-blur weight masks at the pixels the masks' description names: inside the sharp
// region, on the ramp, at the edge of the box and outside it.
#include <gtest/gtest.h>

#include <vector>

#include "image/filters/MaskedBlur.h"

namespace {

MaskedBlurParams Record(double innerX = 0, double outerX = 0) {
  MaskedBlurParams p;
  p.centreX = 50;
  p.centreY = 50;
  p.radiusA = 10;
  p.radiusB = 30;
  p.radiusC = innerX;
  p.radiusD = outerX;
  p.blurScale = 4;
  return p;
}

TEST(FocusBlurMasks, WeightsOfTheThreeShapes) {
  constexpr int W = 100, H = 100;
  std::vector<float> circle(W * H), square(W * H), ellipse(W * H);
  ASSERT_TRUE(FillMaskRadial(Record(), nullptr, circle.data(), W, H));
  ASSERT_TRUE(FillMaskSquare(Record(), nullptr, square.data(), W, H));
  ASSERT_TRUE(FillMaskElliptic(Record(), nullptr, ellipse.data(), W, H));
  const auto at = [&](const std::vector<float>& m, int x, int y) { return m[y * W + x]; };
  EXPECT_FLOAT_EQ(0, at(circle, 50, 50));
  EXPECT_NEAR(0.4753, at(circle, 69, 50), 1e-4);
  EXPECT_FLOAT_EQ(1, at(circle, 81, 50));
  EXPECT_FLOAT_EQ(1, at(circle, 19, 50));
  EXPECT_NEAR(0.275625, at(square, 55, 70), 1e-6);
  EXPECT_NEAR(1.050625, at(square, 80, 50), 1e-6);  // the box's edge belongs to it
  EXPECT_FLOAT_EQ(0, at(ellipse, 69, 50));
  EXPECT_NEAR(0.225955, at(ellipse, 55, 70), 1e-5);
  EXPECT_NEAR(0.076122, at(ellipse, 81, 50), 1e-5);
}

}  // namespace
