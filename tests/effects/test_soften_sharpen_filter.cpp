// The soften/sharpen row filter: hand-worked lines, flat areas kept exactly in every format,
// the mix weights, the 16-bit alpha and spare bits, cancellation and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/EffectKernelFrame.h"
#include "effects/SoftenSharpenFilter.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace {

using effectstest::RecordingHandler;

GaussianBoxStack Plan(double sigma) {
  GaussianBoxStack plan;
  EXPECT_TRUE(PlanGaussianBoxStack(plan, true, sigma));
  return plan;
}

uint16_t Word16(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = image.GetPixels() + y * image.GetStride() + 2 * x;
  return uint16_t(p[0] | p[1] << 8);
}

TEST(SoftenSharpenFilter, MixWeights) {
  const struct {
    double sigma;
    int weight;
  } cases[] = {{1, 43}, {-1, 43}, {3, 128}, {5.99, 256}, {6, 257}, {0, 0}, {40, 257}};
  for (const auto& c : cases) EXPECT_EQ(SoftenSharpenMixWeight(c.sigma), c.weight) << c.sigma;
}

TEST(SoftenSharpenFilter, HandWorkedLine) {
  // One box of radius 1 (weight 21845). The ends average two samples, the middle three; the
  // soft values 45 and 30 are mixed in with weight 43: 0 + (45 x 43 >> 8) = 7 and
  // 90 + (-60 x 43 >> 8) = 79. A single-pixel column leaves every pixel as it is.
  LImageBuffer image = effecttest::Filled(3, 1, 0xFF000000, 6);
  image.GetWritablePixels()[3] = 90;
  LImageBuffer out;
  RecordingHandler progress;
  ASSERT_EQ(ApplySoftenSharpenFilter(progress, image, out, Plan(-1)), EffectDone);
  EXPECT_EQ(effecttest::WordAt(out, 0, 0), 0xFF070000u);
  EXPECT_EQ(effecttest::WordAt(out, 1, 0), 0xFF4F0000u);
  EXPECT_EQ(effecttest::WordAt(out, 2, 0), 0xFF070000u);

  // Sharpening an edge pushes both sides apart and stays within 0..255.
  LImageBuffer edge = effecttest::Filled(40, 4, 0xFF404040, 1);
  for (int y = 0; y < 4; ++y)
    memset(edge.GetWritablePixels() + y * edge.GetStride() + 60, 0xF0, 60);
  ASSERT_EQ(ApplySoftenSharpenFilter(progress, edge, out, Plan(8)), EffectDone);
  EXPECT_LT(effecttest::WordAt(out, 19, 2) & 0xFF, 0x40u);
  EXPECT_EQ(effecttest::WordAt(out, 20, 2) & 0xFF, 0xFFu);
  EXPECT_EQ(effecttest::WordAt(out, 0, 2), 0xFF404040u);
  EXPECT_EQ(effecttest::WordAt(out, 39, 2), 0xFFF0F0F0u);
}

TEST(SoftenSharpenFilter, FlatImagesStayExactInEveryFormat) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    for (double sigma : {-20.0, -2.0, 0.0, 1.0, 7.5, 60.0}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " sigma " << sigma);
      const LImageBuffer image = effecttest::Filled(37, 23, 0xFFC86432, format);
      LImageBuffer out;
      RecordingHandler progress;
      ASSERT_EQ(ApplySoftenSharpenFilter(progress, image, out, Plan(sigma)), EffectDone);
      ASSERT_EQ(out.GetPixelFormat(), format);
      for (int y = 0; y < 23; y += 11) {
        for (int x = 0; x < 37; x += 9) {
          ASSERT_EQ(effecttest::WordAt(out, x, y), effecttest::WordAt(image, x, y));
        }
      }
    }
  }
}

TEST(SoftenSharpenFilter, SixteenBitAlphaAndSpareBits) {
  // Format 3: soften a column of alpha bits; a lone clear bit among set ones is set again.
  LImageBuffer image;
  image.Create(1, 9, 3);
  for (int y = 0; y < 9; ++y) {
    uint8_t* p = image.GetWritablePixels() + y * image.GetStride();
    const uint16_t v = uint16_t((y == 4 ? 0 : 0x8000) | 0x4210);
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
  }
  LImageBuffer out;
  RecordingHandler progress;
  ASSERT_EQ(ApplySoftenSharpenFilter(progress, image, out, Plan(-10)), EffectDone);
  EXPECT_EQ(Word16(out, 0, 4) & 0x8000, 0x8000);
  // Format 4: the spare bit of each source pixel comes through whatever the filter does.
  LImageBuffer spare = effecttest::RandomImage(20, 6, 4, 11);
  ASSERT_EQ(ApplySoftenSharpenFilter(progress, spare, out, Plan(9)), EffectDone);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(Word16(out, x, y) & 0x8000, Word16(spare, x, y) & 0x8000);
  }
}

TEST(SoftenSharpenFilter, CancellationAndRefusals) {
  const LImageBuffer image = effecttest::RandomImage(130, 70, 0, 2);
  LImageBuffer out;
  for (int poll : {0, 1, 2, 3}) {  // before rows 0 and 64, before columns 0 and 64
    RecordingHandler progress(poll);
    EXPECT_EQ(ApplySoftenSharpenFilter(progress, image, out, Plan(3)), EffectCancelled) << poll;
  }
  RecordingHandler progress;
  const LImageBuffer none;
  EXPECT_EQ(ApplySoftenSharpenFilter(progress, none, out, Plan(3)), EffectFailed);
  LImageBuffer planar;
  planar.Create(8, 8, 8);
  EXPECT_EQ(ApplySoftenSharpenFilter(progress, planar, out, Plan(3)), EffectFailed);
}

}  // namespace
