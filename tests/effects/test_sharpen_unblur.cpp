// Sharpen (simple and advanced), Noise Reduction and Unblur: unchanged images where nothing may
// change, the noise damping, cancellation, the deblur route without its network component, the
// sharpness measure and the slider's amounts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/threads/LParallelBands.h"
#include "codecs/LComponentStore.h"
#include "effects/DeblurRun.h"
#include "effects/EffectDispatchers.h"
#include "effects/SharpenUnblurNoiseReduction.h"
#include "image/geometry/CopyImageRect.h"
#include "nn/NetworkModels.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/NeuralQuality.h"
#include "tests/image/EffectTestUtil.h"

// The file's names stand apart from those of the files compiled with it.
namespace sharpen_unblur_test {

namespace {

using effectstest::RecordingHandler;
using effectstest::SamePixels;

LImageBuffer Copy(const LImageBuffer& image) {
  LImageBuffer copy;
  copy.CopyFrom(image);
  return copy;
}

// Grey stripes 8 pixels wide, a pattern any sharpen changes.
LImageBuffer Stripes(int w, int h, int format) {
  LImageBuffer image = effecttest::Filled(w, h, 0xFF505050, format);
  LImageBuffer light = effecttest::Filled(4, 1, 0xFFB0B0B0, format);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; x += 16) CopyImageRect(light, image, x, y, 0, 0, 4, 1);
  }
  return image;
}

QVSharpenSettings Simple(int amount) {
  QVSharpenSettings s;
  s.simple = true;
  s.simpleAmount = amount;
  return s;
}
QVSharpenSettings Advanced(double amount, double radius, int noise) {
  QVSharpenSettings s;
  s.simple = false;
  s.advancedAmount = amount;
  s.advancedRadius = radius;
  s.noiseSuppress = noise;
  return s;
}

TEST(Sharpen, NoiseSuppression) {
  EXPECT_DOUBLE_EQ(SuppressSharpenNoise(2, 5), 16.0 / 125.0);
  EXPECT_DOUBLE_EQ(SuppressSharpenNoise(-2, 5), -16.0 / 125.0);
  EXPECT_DOUBLE_EQ(SuppressSharpenNoise(7, 5), 7);
  EXPECT_DOUBLE_EQ(SuppressSharpenNoise(-0.5, 0), -0.5);
}

TEST(Sharpen, UnchangedWhereNothingMayChange) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    // Amount 0 plans no boxes: the copy comes back unchanged.
    const LImageBuffer random = effecttest::RandomImage(90, 50, format, 4);
    LImageBuffer image = Copy(random);
    RecordingHandler progress;
    EXPECT_EQ(ApplySharpen(Simple(0), progress, image), EffectDone);
    EXPECT_TRUE(SamePixels(image, random));
    EXPECT_EQ(progress.DistinctProgress(), (std::vector<double>{0.1, 0.6, 0.8}));
    // A flat image has no luminance change to add, and the filter keeps it flat.
    const LImageBuffer flat = effecttest::Filled(64, 48, 0xFF3C78B4, format);
    for (const QVSharpenSettings& s : {Advanced(2.0, 9.0, 5), Simple(100)}) {
      image.CopyFrom(flat);
      EXPECT_EQ(ApplySharpen(s, progress, image), EffectDone);
      EXPECT_TRUE(SamePixels(image, flat));
    }
    // 1 x 1 in both modes.
    LImageBuffer pixel = effecttest::Filled(1, 1, 0xFF102030, format);
    const LImageBuffer one = Copy(pixel);
    EXPECT_EQ(ApplySharpen(Advanced(1, 5, 5), progress, pixel), EffectDone);
    EXPECT_TRUE(SamePixels(pixel, one));
  }
}

TEST(Sharpen, BothModesRaiseContrastAcrossStripes) {
  for (int format : {0, 2, 6}) {
    SCOPED_TRACE(format);
    const LImageBuffer stripes = Stripes(160, 80, format);
    for (const QVSharpenSettings& s : {Simple(100), Advanced(1.0, 3.0, 5)}) {
      LImageBuffer image = Copy(stripes);
      RecordingHandler progress;
      ASSERT_EQ(ApplySharpen(s, progress, image), EffectDone);
      // Dark next to light gets darker, light next to dark lighter.
      EXPECT_LT(effecttest::WordAt(image, 4, 40) & 0xFF, 0x50u);
      EXPECT_GT(effecttest::WordAt(image, 3, 40) & 0xFF, 0xB0u);
      EXPECT_EQ(effecttest::WordAt(image, 3, 40) >> 24, 0xFFu);
    }
  }
}

TEST(Sharpen, CancellationAndFailures) {
  const LImageBuffer stripes = Stripes(100, 70, 0);
  for (const QVSharpenSettings& s : {Simple(100), Advanced(1.0, 3.0, 5)}) {
    for (int poll : {0, 1, 2}) {  // before the filter, at its rows 0 and 64
      LImageBuffer image = Copy(stripes);
      RecordingHandler progress(poll);
      EXPECT_EQ(ApplySharpen(s, progress, image), EffectCancelled);
      EXPECT_TRUE(SamePixels(image, stripes));
    }
  }
  LImageBuffer none;
  RecordingHandler progress;
  EXPECT_EQ(ApplySharpen(Simple(50), progress, none), EffectFailed);
  EXPECT_TRUE(progress.messages.empty());
}

TEST(NoiseReduction, SmallImagesStayAndNoiseIsSmoothed) {
  QVEffectsNoiseReductionProperties settings;
  settings.enabled = true;
  const LImageBuffer small = effecttest::RandomImage(11, 20, 0, 6);
  LImageBuffer image = Copy(small);
  RecordingHandler progress;
  EXPECT_EQ(ApplyNoiseReduction(settings, progress, image), EffectDone);
  EXPECT_TRUE(SamePixels(image, small));

  settings.noiseStrength = 20.0f;
  settings.smoothing = 1.0f;
  const LImageBuffer noisy = effecttest::RandomImage(40, 30, 1, 6);
  image.CopyFrom(noisy);
  EXPECT_EQ(ApplyNoiseReductionEffect(progress, image, settings), EffectDone);
  EXPECT_FALSE(SamePixels(image, noisy));

  image.CopyFrom(noisy);
  RecordingHandler cancelled(0);
  EXPECT_EQ(ApplyNoiseReduction(settings, cancelled, image), EffectCancelled);
  EXPECT_TRUE(SamePixels(image, noisy));
}

TEST(DeblurRun, SharpnessMeasureAndAmounts) {
  EXPECT_DOUBLE_EQ(MeasureSharpness(effecttest::Filled(127, 500, 0xFF808080)), 201.0);
  EXPECT_DOUBLE_EQ(MeasureSharpness(effecttest::Filled(200, 160, 0xFF808080, 5)), 0.0);
  // Black and white columns one pixel wide.
  LImageBuffer lines = effecttest::Filled(128, 128, 0xFF000000, 1);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; x += 2)
      memset(lines.GetWritablePixels() + y * lines.GetStride() + 3 * x, 255, 3);
  }
  // The Laplacian of R + G + B is -2 x 765 on white columns and +2 x 765 on black ones.
  EXPECT_DOUBLE_EQ(MeasureSharpness(lines), 1530.0 * 1530.0 / 9.0);
  const struct {
    double sharpness;
    int amount;
  } cases[] = {{201, 20}, {200, 40}, {150.5, 40}, {150, 60}, {100, 80}, {50, 99}, {-1, 99}};
  for (const auto& c : cases) EXPECT_EQ(AutomaticSharpenAmount(c.sharpness), c.amount);
}

// How much of the network's change is kept follows the blur, not what the picture shows.
TEST(DeblurRun, BlendFollowsTheBlur) {
  const LImageBuffer sharp = neuralquality::GeneratedPicture(160, 160, 3);
  double last = -1;
  for (const double sigma : {0.3, 1.0, 1.5, 2.0, 3.0}) {
    const double kept = MeasureDetailKeptByBlur(neuralquality::GaussianBlurred(sharp, sigma));
    EXPECT_GT(kept, last) << sigma;
    last = kept;
  }
  EXPECT_EQ(0.0, EstimateDeblurBlend(sharp));
  EXPECT_EQ(0.0, EstimateDeblurBlend(neuralquality::GaussianBlurred(sharp, 0.5)));
  EXPECT_EQ(1.0, EstimateDeblurBlend(neuralquality::GaussianBlurred(sharp, 2.5)));
  // Flat, tiny or lineless pictures have no blur to measure: nothing of the network is kept.
  EXPECT_EQ(0.0, EstimateDeblurBlend(effecttest::Filled(200, 160, 0xFF808080, 5)));
  EXPECT_EQ(0.0, EstimateDeblurBlend(effecttest::Filled(8, 8, 0xFF808080)));
  // The measure runs on all cores and gives the same figure on one: a tall picture, so that
  // rows and columns split into several bands.
  const LImageBuffer tall =
      neuralquality::GaussianBlurred(neuralquality::GeneratedPicture(90, 700, 5), 1.2);
  LParallelBands::SetThreadLimit(1);
  const double one = MeasureDetailKeptByBlur(tall);
  LParallelBands::SetThreadLimit(0);
  EXPECT_EQ(one, MeasureDetailKeptByBlur(tall));
}

TEST(DeblurRun, SliderSetsTheSharpenAmount) {
  const LImageBuffer stripes = Stripes(120, 60, 0);
  QVUnblurFilter filter;
  filter.autoSharpenAmount = 80;
  const struct { int slider, amount; } cases[] = {{100, 100}, {75, 50}, {25, 40}, {0, 0}, {50, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slider);
    LImageBuffer adjusted = Copy(stripes), expected = Copy(stripes);
    RecordingHandler progress;
    EXPECT_EQ(AdjustDeblurSharpness(filter, progress, adjusted, c.slider), EffectDone);
    EXPECT_EQ(ApplySharpen(Simple(c.amount), progress, expected), EffectDone);
    EXPECT_TRUE(SamePixels(adjusted, expected));
  }
}

class UnblurTest : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    // These tests bring their own networks, or none.
    SetShippedResourcesFolder(dir.file("nothing-shipped").c_str());
  }
  void TearDown() override {
    SetShippedResourcesFolder(nullptr);
    unsetenv("XDG_CACHE_HOME");
    SettingsTest::TearDown();
  }
};

TEST_F(UnblurTest, WithoutDeblurItSharpensWithItsOwnSettings) {
  QVUnblurFilter filter;
  filter.properties.enabled = true;
  filter.properties.deblurEnabled = false;
  filter.properties.sharpenSimpleEnabled = false;
  filter.properties.sharpenAmount = 1.5;
  filter.properties.sharpenRadius = 4.0;
  filter.properties.sharpenNoiseSuppress = 3;
  const QVSharpenSettings s = UnblurSharpenSettings(filter.properties);
  EXPECT_FALSE(s.simple);
  EXPECT_EQ(s.advancedAmount, 1.5);
  EXPECT_EQ(s.advancedRadius, 4.0);
  EXPECT_EQ(s.noiseSuppress, 3);

  const LImageBuffer stripes = Stripes(96, 64, 6);
  LImageBuffer image = Copy(stripes), expected = Copy(stripes);
  RecordingHandler progress;
  EXPECT_EQ(ApplyUnblurEffect(progress, image, filter), EffectDone);
  ASSERT_EQ(ApplySharpen(s, progress, expected), EffectDone);
  EXPECT_TRUE(SamePixels(image, expected));
  EXPECT_EQ(filter.network, nullptr);
}

TEST_F(UnblurTest, DeblurWithoutItsNetworkFails) {
  QVUnblurFilter filter;
  filter.properties.enabled = true;
  filter.properties.deblurEnabled = true;
  filter.properties.deblurAmount = 80;
  // Large enough to skip the first sharpen: the picture stays as it was.
  const LImageBuffer stripes = Stripes(160, 130, 0);
  LImageBuffer image = Copy(stripes);
  RecordingHandler progress;
  EXPECT_EQ(ApplyUnblur(filter, progress, image), EffectFailed);
  EXPECT_TRUE(SamePixels(image, stripes));
  EXPECT_TRUE(progress.messages.empty());
  EXPECT_EQ(filter.network, nullptr);

  // A small image has had its sharpen by the measure (amount 20) before the network was missed.
  const LImageBuffer small = Stripes(100, 60, 0);
  LImageBuffer expected = Copy(small);
  image.CopyFrom(small);
  EXPECT_EQ(ApplyUnblur(filter, progress, image), EffectFailed);
  EXPECT_EQ(filter.autoSharpenAmount, 20);
  ASSERT_EQ(ApplySharpen(Simple(20), progress, expected), EffectDone);
  EXPECT_TRUE(SamePixels(image, expected));
}

TEST_F(UnblurTest, DamagedNetworkFileFails) {
  std::string folder;
  ASSERT_TRUE(GetSharedComponentsFolder(folder));
  const std::string component = folder + "/unblur_float";
  ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
  FILE* file = fopen((component + "/unblur_float.nn").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fputs("not a network", file);
  fclose(file);

  QVUnblurFilter filter;
  filter.properties.deblurEnabled = true;
  const LImageBuffer stripes = Stripes(160, 130, 0);
  LImageBuffer image = Copy(stripes);
  RecordingHandler progress;
  EXPECT_EQ(ApplyUnblur(filter, progress, image), EffectFailed);
  EXPECT_TRUE(SamePixels(image, stripes));
  // The network stays in the record until the pipeline releases it.
  EXPECT_NE(filter.network, nullptr);
  ReleaseDeblurNetwork(filter);
  EXPECT_EQ(filter.network, nullptr);
}

}  // namespace

namespace {

TEST_F(UnblurTest, DeblurRunsTheNetworkOverTilesAndKeepsAlpha) {
  // Random weights stand in for the trained ones: only the route is checked here.
  std::string folder;
  ASSERT_TRUE(GetSharedComponentsFolder(folder));
  const std::string component = folder + "/unblur_float";
  ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
  {
    LUnblurNetwork network(288, 64);
    network.InitWeights();
    RecordingHandler progress;
    ASSERT_EQ(network.Save(progress, (component + "/unblur_float.nn").c_str()), 0);
  }
  QVUnblurFilter filter;
  filter.properties.deblurEnabled = true;
  filter.properties.deblurAmount = 50;  // the network only
  // A soft gradient looks as blurred as a picture can: all of the network's change is kept.
  LImageBuffer image = effecttest::Filled(140, 130, 0xFF000000, 0);
  for (int y = 0; y < 130; ++y) {
    for (int x = 0; x < 140; ++x) {
      uint8_t* p = image.GetWritablePixels() + y * image.GetStride() + 4 * x;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t((x + y) / 2);
    }
  }
  ASSERT_EQ(EstimateDeblurBlend(image), 1.0);
  image.GetWritablePixels()[3] = 0;  // pixel (0, 0) transparent
  const LImageBuffer before = Copy(image);
  RecordingHandler progress;
  EXPECT_EQ(ApplyUnblur(filter, progress, image), EffectDone);
  EXPECT_NE(filter.network, nullptr);
  EXPECT_EQ(filter.tileSize, 256u);
  EXPECT_FALSE(SamePixels(image, before));
  EXPECT_EQ(effecttest::WordAt(image, 0, 0) >> 24, 0u);
  EXPECT_EQ(effecttest::WordAt(image, 139, 129) >> 24, 0xFFu);
  // One tile: 0.1, then 0.9 after it, then 1.0.
  const std::vector<double> reports = progress.DistinctProgress();
  ASSERT_GE(reports.size(), 3u);
  EXPECT_DOUBLE_EQ(reports[0], 0.1);
  EXPECT_DOUBLE_EQ(reports.back(), 1.0);
  ReleaseDeblurNetwork(filter);
}

}  // namespace

}  // namespace sharpen_unblur_test
