// Color Boost: the overlay and linear-light result on a flat image worked by hand, the neutral
// settings, the per-format luma and inversion steps, progress, cancellation and refusals.
#include <gtest/gtest.h>

#include "effects/ColorBoostEffect.h"
#include "effects/EffectDispatchers.h"
#include "effects/LevelsTables.h"
#include "tests/effects/ColourFilterTestUtil.h"

namespace {

using colourfiltertest::Rgb;
using effectstest::RecordingHandler;

QVEffectsColorBoostProperties Boost(double strength, double brightness = 0.5) {
  return colourfiltertest::Tone<QVEffectsColorBoostProperties>(strength, brightness);
}

uint32_t BoostFlat(const QVEffectsColorBoostProperties& settings, uint32_t colour, int w = 50,
                   int h = 50) {
  return colourfiltertest::RunOnColour(&ColorBoostKernel, settings, colour, w, h, w / 2, h / 2);
}

TEST(ColorBoost, FlatImageByHand) {
  // (200, 100, 50): luma 117, mask 138; overlay gives (205, 107, 53); linear light then
  // (min(255, 200 + 410 - 256), max(0, 100 + 214 - 255), max(0, 50 + 106 - 255)).
  EXPECT_EQ(BoostFlat(Boost(1.0), Rgb(200, 100, 50, 90)), Rgb(255, 59, 0, 90));
  // Neutral brightness and no strength: unchanged, even narrower than the blur window.
  EXPECT_EQ(BoostFlat(Boost(0.0), Rgb(200, 100, 50, 90)), Rgb(200, 100, 50, 90));
  EXPECT_EQ(BoostFlat(Boost(0.0), Rgb(200, 100, 50), 3, 1), Rgb(200, 100, 50));
  EXPECT_EQ(BoostFlat(Boost(-1.0), Rgb(1, 2, 3), 1, 1), Rgb(1, 2, 3));
  // Strength 0 with a brightness: only the tone table acts.
  uint8_t tone[256];
  ComputeBrightnessToneTable(1.0, tone);
  EXPECT_EQ(BoostFlat(Boost(0.0, 1.0), Rgb(64, 128, 192)), Rgb(tone[64], tone[128], tone[192]));
  // Strength above 1 and NaN are kept in range.
  EXPECT_EQ(BoostFlat(Boost(5.0), Rgb(200, 100, 50)), Rgb(255, 59, 0));
  EXPECT_EQ(BoostFlat(Boost(std::nan("")), Rgb(200, 100, 50)), Rgb(200, 100, 50));
}

TEST(ColorBoost, EveryFormatRunsAndKeepsAlpha) {
  for (int format = 0; format < 7; ++format) {
    SCOPED_TRACE(format);
    LImageBuffer image = effecttest::RandomImage(45, 30, format, 5 + format);
    LImageBuffer before;
    ASSERT_TRUE(before.CopyFrom(image));
    RecordingHandler progress;
    ASSERT_EQ(ApplyColorBoostEffect(progress, image, Boost(0.7, 0.6)), 0);
    bool changed = false;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 45; ++x) {
        const uint32_t a = effecttest::WordAt(before, x, y), b = effecttest::WordAt(image, x, y);
        changed |= (a & 0xFFFFFF) != (b & 0xFFFFFF);
        ASSERT_EQ(a >> 24, b >> 24);
      }
    }
    EXPECT_TRUE(changed);
    // Luma rows first, 1.0 after the inversion, then the six blur passes.
    const std::vector<double> seen = progress.DistinctProgress();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
  }
}

TEST(ColorBoost, LumaAndInversionPerFormat) {
  struct Case {
    int format;
    uint32_t in;
    uint32_t grey;      // after the luma step, as a colour word
    uint32_t inverted;  // after the inversion of the input
  };
  const uint32_t c = Rgb(200, 100, 50, 77);
  const Case cases[] = {
      {0, c, Rgb(117, 117, 117, 77), Rgb(55, 155, 205, 77)},
      {5, c, Rgb(117, 117, 117, 77), Rgb(55, 155, 205, 77)},
      {1, c, Rgb(117, 117, 117), Rgb(55, 155, 205)},
      {6, c, Rgb(117, 117, 117), Rgb(55, 155, 205)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.format);
    LImageBuffer image = effecttest::Filled(3, 2, k.in, k.format);
    RecordingHandler progress;
    ASSERT_EQ(DesaturateToLuma(image, progress), 0);
    EXPECT_EQ(effecttest::WordAt(image, 2, 1), k.grey);
    EXPECT_EQ(progress.DistinctProgress(), (std::vector<double>{0.0, 0.5, 1.0}));
    LImageBuffer other = effecttest::Filled(3, 2, k.in, k.format);
    ASSERT_EQ(InvertColorChannels(other), 0);
    EXPECT_EQ(effecttest::WordAt(other, 0, 0), k.inverted);
  }
  // 16-bit words: the whole 5-6-5 word flips; 1-5-5-5 keeps bit 15.
  for (int format : {2, 3, 4}) {
    SCOPED_TRACE(format);
    LImageBuffer image;
    ASSERT_TRUE(image.Create(1, 1, format));
    auto* word = reinterpret_cast<uint16_t*>(image.GetWritablePixels());
    *word = 0x8421;
    ASSERT_EQ(InvertColorChannels(image), 0);
    EXPECT_EQ(*word, format == 2 ? 0x7BDE : 0xFBDE);
    *word = 0xFFFF;
    RecordingHandler progress;
    ASSERT_EQ(DesaturateToLuma(image, progress), 0);
    EXPECT_EQ(*word, 0xFFFF);  // white stays white, bit 15 included
    *word = format == 2 ? uint16_t(31 << 11) : uint16_t(0x8000 | 31 << 10);  // pure red
    ASSERT_EQ(DesaturateToLuma(image, progress), 0);
    const int grey = int(255 * 0.2126);  // 54, stored as 54 >> 3 in every field
    const uint16_t expected =
        format == 2 ? uint16_t((grey & 0xF8) << 8 | (grey & 0xFC) << 3 | grey >> 3)
                    : uint16_t(0x8000 | (grey & 0xF8) << 7 | (grey & 0xF8) << 2 | grey >> 3);
    EXPECT_EQ(*word, expected);
  }
  LImageBuffer empty;
  RecordingHandler progress;
  EXPECT_EQ(DesaturateToLuma(empty, progress), 2);
  EXPECT_EQ(InvertColorChannels(empty), 2);
}

TEST(ColorBoost, CancellationAndRefusal) {
  const uint32_t colour = Rgb(200, 100, 50);
  // Cancelled at once: nothing changes.
  LImageBuffer image = effecttest::Filled(20, 20, colour);
  RecordingHandler now(0);
  EXPECT_EQ(ColorBoostKernel(Boost(1.0, 0.8), now, image), 1);
  EXPECT_EQ(effecttest::WordAt(image, 3, 3), colour);
  // Cancelled in the luma step: the tone table stays applied, the blend never runs.
  uint8_t tone[256];
  ComputeBrightnessToneTable(0.8, tone);
  RecordingHandler later(3);
  EXPECT_EQ(ColorBoostKernel(Boost(1.0, 0.8), later, image), 1);
  EXPECT_EQ(effecttest::WordAt(image, 3, 3), Rgb(tone[200], tone[100], tone[50]));
  LImageBuffer empty;
  RecordingHandler quiet;
  EXPECT_EQ(ApplyColorBoostEffect(quiet, empty, Boost(1.0)), 2);
  EXPECT_EQ(ColorBoostKernel(Boost(1.0), quiet, empty), 2);
}

}  // namespace
