// Box-stack plans for Gaussians: the boxes and weights the planner's formulas give, the fields it
// keeps, refused sigmas, and a blur with a plan against ImageMagick's Gaussian.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "image/filters/GaussianBoxPlan.h"
#include "image/model/LImageBuffer.h"
#include "tests/image/ImageTestUtil.h"

namespace {

std::vector<int> Radii(const GaussianBoxStack& plan) {
  return std::vector<int>(plan.radius, plan.radius + plan.count);
}
std::vector<int> Weights(const GaussianBoxStack& plan) {
  return std::vector<int>(plan.boxWeight, plan.boxWeight + plan.count);
}

// One line through the stack: each box's window sum, renormalised where the window leaves the
// line, weighted and added in 16.16 fixed point.
void FilterLine(const GaussianBoxStack& plan, const std::vector<int>& in, std::vector<int>& out) {
  const int n = static_cast<int>(in.size());
  // prefix[j] is the sum of the first j samples, so a window sum is one subtraction whatever the
  // radius: for 1, 2, 3 the table is 0, 1, 3, 6, and samples 1 to 2 give 6 - 1 = 5.
  std::vector<int64_t> prefix(n + 1, 0);
  for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + in[i];
  out.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    int64_t total = 0;
    for (int k = 0; k < plan.count; ++k) {
      const int r = plan.radius[k];
      const int from = std::max(0, i - r), to = std::min(n - 1, i + r);
      const int64_t inside = to - from + 1;
      // At i = 0 a box of radius 2 has 3 of its 5 samples on the line, so its weight grows by 5 /
      // 3 and the box keeps its share.
      const int64_t weight = inside == 2 * r + 1
                                 ? plan.boxWeight[k]
                                 : (2 * r + 1) * int64_t{plan.boxWeight[k]} / inside;
      total += weight * (prefix[to + 1] - prefix[from]);
    }
    // The shares add up to at most 65535 and the shift drops the fraction, so a flat line of 240
    // comes out no higher than 239.
    out[i] = static_cast<int>(total >> 16);
  }
}

}  // namespace

TEST(GaussianPlanTest, BoxesAndWeightsFollowThePlanningFormulas) {
  struct Case {
    double sigma;
    bool forceFifty;
    std::vector<int> radii;
    std::vector<int> shares;  // the box's share of 65535 before the division by its width
  };
  // The last radius is |sigma| rounded up, and the sign does not matter to it. For sigma 10 the
  // four shares add up to 65535; forcing spreads the same total over six boxes.
  const Case cases[] = {
      {1, false, {1}, {65535}},
      {1, true, {1}, {65535}},
      {0.5, true, {1}, {65535}},
      {3, true, {2, 3}, {64069, 1466}},
      {10, false, {2, 4, 6, 10}, {24286, 22566, 15043, 3640}},
      {10, true, {2, 3, 4, 5, 7, 10}, {17843, 12887, 11591, 12197, 8792, 2225}},
      {-4, false, {2, 3, 4}, {57282, 7100, 1152}},
      {100, false, {2, 4, 8, 14, 27, 52, 100}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << (c.forceFifty ? " forced" : ""));
    GaussianBoxStack plan;
    EXPECT_TRUE(PlanGaussianBoxStack(plan, c.forceFifty, c.sigma));
    EXPECT_EQ(plan.sigma, c.sigma);
    EXPECT_EQ(Radii(plan), c.radii);
    if (c.shares.empty()) continue;
    std::vector<int> weights;
    for (size_t k = 0; k < c.radii.size(); ++k) {
      // The division drops the remainder: share 24286 over a width of 5 gives weight 4857.
      weights.push_back(c.shares[k] / (2 * c.radii[k] + 1));
    }
    EXPECT_EQ(Weights(plan), weights);
  }
}

TEST(GaussianPlanTest, PlansKeepTheirInvariantsAndUntouchedFields) {
  for (bool forced : {false, true}) {
    for (double sigma = 0.2; sigma < 3000; sigma *= 1.37) {
      SCOPED_TRACE(testing::Message() << "sigma " << sigma << (forced ? " forced" : ""));
      GaussianBoxStack plan;
      // These marks tell two kinds of field apart: the 77s must survive planning, while the
      // channel sums must be set back to zero.
      plan.leftOffset[0] = plan.rightOffset[1] = plan.coverageSum[2] = 77;
      plan.channelSum0[0] = plan.channelSum1[0] = plan.channelSum2[0] = 5;
      ASSERT_TRUE(PlanGaussianBoxStack(plan, forced, -sigma));
      ASSERT_GE(plan.count, 1);
      ASSERT_LE(plan.count, kGaussianBoxStackSize);
      EXPECT_EQ(plan.radius[plan.count - 1], static_cast<int>(std::ceil(sigma)));
      int64_t shares = 0;
      for (int k = 0; k < plan.count; ++k) {
        if (k > 0) {
          EXPECT_LT(plan.radius[k - 1], plan.radius[k]);
        }
        EXPECT_GE(plan.boxWeight[k], 0);
        shares += int64_t{plan.boxWeight[k]} * (2 * plan.radius[k] + 1);
      }
      EXPECT_LE(shares, 65535);
      // Division loses less than one box width per box, and the bound allows two of the widest.
      // For sigma 10 unforced the remainders are 1 + 3 + 2 + 7 = 13, against 2 * 4 * 21 = 168.
      EXPECT_GT(shares, 65535 - 2 * plan.count * (2 * plan.radius[plan.count - 1] + 1));
      EXPECT_EQ(plan.leftOffset[0] + plan.rightOffset[1] + plan.coverageSum[2], 3 * 77);
      EXPECT_EQ(plan.channelSum0[0] + plan.channelSum1[0] + plan.channelSum2[0], 0);
    }
  }
}

TEST(GaussianPlanTest, SigmaZeroAndRefusedSigmasKeepTheBoxes) {
  GaussianBoxStack plan;
  ASSERT_TRUE(PlanGaussianBoxStack(plan, false, 10));
  const std::vector<int> radii = Radii(plan), weights = Weights(plan);
  // Sigma 0 succeeds and still leaves the boxes of sigma 10 in place, so sigma has to be looked at
  // before the boxes are used.
  EXPECT_TRUE(PlanGaussianBoxStack(plan, false, 0));
  EXPECT_EQ(plan.sigma, 0);
  EXPECT_EQ(Radii(plan), radii);
  EXPECT_EQ(Weights(plan), weights);

  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -1e300, 2 * kMaxGaussianBoxSigma}) {
    SCOPED_TRACE(bad);
    // Setting sigma back to 10 makes each pass show that the refusal itself writes the 0.
    plan.sigma = 10;
    EXPECT_FALSE(PlanGaussianBoxStack(plan, true, bad));
    EXPECT_EQ(plan.sigma, 0);  // refused: no filtering
    EXPECT_EQ(Radii(plan), radii);
  }
  // The tiniest sigmas still give one full box.
  EXPECT_TRUE(PlanGaussianBoxStack(plan, true, 1e-300));
  EXPECT_EQ(Radii(plan), std::vector<int>{1});
  // One box of width 3 takes the whole share: 65535 / 3 = 21845.
  EXPECT_EQ(Weights(plan), std::vector<int>{21845});
}

TEST(GaussianPlanTest, BlurWithPlanIsCloseToImageMagickGaussian) {
  QV_REQUIRE_TOOL(convert, "convert");
  const int width = 96, height = 80;
  LImageBuffer image;
  ASSERT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = imagetest::PixelAt(image, x, y);
      const bool box = x > 30 && x < 60 && y > 20 && y < 50;
      p[0] = static_cast<uint8_t>(box ? 240 : x * 2);
      p[1] = static_cast<uint8_t>((x / 8 + y / 8) % 2 ? 200 : 40);
      p[2] = static_cast<uint8_t>(y * 3);
      p[3] = 255;
    }
  }
  int w = 0, h = 0;
  // The plan approximates a Gaussian of standard deviation |sigma| / 3.
  const std::vector<uint8_t> expected = imagetest::RunConvert(
      convert, imagetest::EncodeNetpbm(image, false), {"-gaussian-blur", "0x3"}, &w, &h);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);

  GaussianBoxStack plan;
  // 9 / 3 = 3 is the deviation given to ImageMagick above.
  ASSERT_TRUE(PlanGaussianBoxStack(plan, true, 9));
  std::vector<int> planes[3];  // R, G, B as the PPM holds them
  for (int c = 0; c < 3; ++c) {
    // Memory holds blue first, so 2 - c puts red into planes[0].
    planes[c].resize(width * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        planes[c][y * width + x] = imagetest::PixelAt(image, x, y)[2 - c];
    }
    std::vector<int> line, out;
    // A Gaussian separates into rows and columns, so the column pass runs on the rows' results. A
    // line is copied out first because FilterLine needs neighbours that writing in place would
    // overwrite.
    for (int y = 0; y < height; ++y) {
      line.assign(planes[c].begin() + y * width, planes[c].begin() + (y + 1) * width);
      FilterLine(plan, line, out);
      std::copy(out.begin(), out.end(), planes[c].begin() + y * width);
    }
    for (int x = 0; x < width; ++x) {
      line.clear();
      for (int y = 0; y < height; ++y) line.push_back(planes[c][y * width + x]);
      FilterLine(plan, line, out);
      for (int y = 0; y < height; ++y) planes[c][y * width + x] = out[y];
    }
  }
  // The borders differ by design (renormalised windows against repeated edge pixels).
  double squared = 0;
  int samples = 0;
  // The margin of 10 exceeds the largest radius, 9, so no window of the plan is clipped for the
  // compared pixels.
  for (int y = 10; y < height - 10; ++y) {
    for (int x = 10; x < width - 10; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = planes[c][y * width + x] - expected[(y * width + x) * 3 + c];
        squared += d * d;
        ++samples;
      }
    }
  }
  // The floor avoids a division by zero for identical images. A mean squared error of 26 comes to
  // about 34 dB.
  const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squared / samples, 1e-9));
  // The staircase is coarse (a flat top five samples wide for this sigma): about 34 dB.
  EXPECT_GT(psnr, 32.0);
  RecordProperty("psnr", std::to_string(psnr));
}
