// Exposure, Saturation and Temperature: hand-computed probes in every working format, the
// temperature matrix at its ends, no-op values, alpha kept, cancellation and unusable images.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effects/EffectDispatchers.h"
#include "effects/ExposureSaturationTemperature.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using effectstest::RecordingHandler;
using effecttest::WordAt;

// Runs the three tone adjustments on flat or random pictures and compares pixels with results
// worked out by hand. The probes cover every working format through the Apply...Effect calls with
// enabled set, while the no-op, cancellation and empty-image tests call ApplyExposure,
// ApplyTemperature and ApplySaturation directly. The RecordingHandler given to a call keeps what
// it reported and can cancel it at a chosen question. A call returns 0 when done, 1 when cancelled
// and 2 when the image can't be used.
bool Is16Bit(int format) { return format >= PixelFormatRGB565 && format <= PixelFormatXRGB1555; }

void ExpectColour(uint32_t expected, uint32_t actual, int format) {
  // A 5-bit channel moves in steps of about 8 levels, so 16-bit formats get that much slack; the
  // others must match exactly. Alpha is outside the three shifts and is left to the callers.
  const int tolerance = Is16Bit(format) ? 8 : 0;
  for (int shift : {16, 8, 0}) {
    EXPECT_NEAR(int(expected >> shift & 0xFF), int(actual >> shift & 0xFF), tolerance)
        << std::hex << expected << " " << actual;
  }
}

// The shift is value x 128, cut toward zero and held to -128..128, so 0.0078 gives 0.998 and then
// 0, the identity. The halves are not mirror images: 155 x 64 / 128 = 77.5 leaves 178 for blue at
// 0.5 but 177 for red at -0.5.
TEST(TemperatureMatrix, CoefficientsAtTheEndsAndBeyond) {
  const struct {
    double value;
    int shift;
    // Weights out of 256, one row per input channel and one column per output channel, both in the
    // order red, green, blue. At value 1 the last row turns blue 255 into 77 x 255 / 256 = 76 in
    // red and green.
    std::vector<int> m;
  } cases[] = {
      {1, 128, {255, 0, 0, 50, 205, 0, 77, 77, 100}},
      {-1, -128, {100, 77, 77, 0, 205, 50, 0, 0, 255}},
      {0.5, 64, {255, 0, 0, 25, 230, 0, 38, 38, 178}},
      // ceil(155 x 64 / 128) = 78 and ceil(50 x 64 / 128) = 25.
      {-0.5, -64, {177, 38, 38, 0, 230, 25, 0, 0, 255}},
      // Beyond the ends the bytes would wrap.
      {40, 128, {255, 0, 0, 50, 205, 0, 77, 77, 100}},
      {-1e300, -128, {100, 77, 77, 0, 205, 50, 0, 0, 255}},
      {std::numeric_limits<double>::quiet_NaN(), 0, {255, 0, 0, 0, 255, 0, 0, 0, 255}},
      {0.0078, 0, {255, 0, 0, 0, 255, 0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const QVTemperatureMatrix matrix = MakeTemperatureMatrix(c.value);
    EXPECT_EQ(c.shift, matrix.shift);
    EXPECT_EQ(c.m, std::vector<int>(matrix.m, matrix.m + 9));
  }
}

TEST(ToneAdjustKernels, TemperatureProbesInEveryFormat) {
  const struct {
    double value;
    uint32_t in, out;
  } cases[] = {
      {1, 0x0000FF, 0x4C4C63},   // pure blue -> (76, 76, 99)
      {-1, 0xFF0000, 0x634C4C},  // pure red -> (99, 76, 76)
      {1, 0xFFFFFF, 0xFFFF63},   // white: red and green clip, blue keeps 100 / 256
  };
  for (int format = 0; format < kEffectFormatCount; ++format) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << format << " " << c.value << " " << std::hex << c.in);
      LImageBuffer image = effecttest::Filled(3, 2, 0x80000000u | c.in, format);
      const uint32_t alpha = WordAt(image, 2, 1) >> 24;
      QVEffectsTemperatureProperties settings;
      settings.enabled = true, settings.value = c.value;
      RecordingHandler progress;
      ASSERT_EQ(0, ApplyTemperatureEffect(progress, image, settings));
      // (2, 1) is the last pixel of the last row, so a loop that stops short in either direction
      // fails here.
      ExpectColour(c.out, WordAt(image, 2, 1), format);
      EXPECT_EQ(alpha, WordAt(image, 2, 1) >> 24);
      EXPECT_EQ(0.0, progress.progress.front());
      EXPECT_EQ(1.0, progress.progress.back());
    }
  }
}

TEST(ToneAdjustKernels, ExposureFollowsThePowerLawInEveryFormat) {
  // k = 10: t[i] = (1 - (1 - i / 256)^10) x 256 + 0.5, truncated.
  const int levels[] = {0, 16, 64, 128, 255};
  for (int format = 0; format < kEffectFormatCount; ++format) {
    for (int level : levels) {
      SCOPED_TRACE(testing::Message() << format << " level " << level);
      LImageBuffer image =
          effecttest::Filled(2, 2, 0x80000000u | uint32_t(level) * 0x010101u, format);
      const uint32_t before = WordAt(image, 1, 1);
      // Starting from the stored level keeps the format's own rounding of the input out of the
      // check; near black the curve is about ten times steeper than the identity and would magnify
      // it beyond the tolerance.
      const int in = before & 0xFF;  // the level as the format holds it
      // Level 16 gives (1 - 0.9375^10) x 256 + 0.5 = 122.2, so 122. Level 128 already gives
      // 256.25, which is why the result is capped at 255 before it is spread over three bytes.
      const int expected = std::min(255, int((1 - std::pow(1 - in / 256.0, 10)) * 256 + 0.5));
      QVEffectsExposureProperties settings;
      settings.enabled = true, settings.value = 1;
      RecordingHandler progress;
      ASSERT_EQ(0, ApplyExposureEffect(progress, image, settings));
      ExpectColour(uint32_t(expected) * 0x010101u, WordAt(image, 1, 1), format);
      EXPECT_EQ(before >> 24, WordAt(image, 1, 1) >> 24);
    }
  }
}

// Value -1 removes all saturation and 1 pushes it to full. Grey has no hue to strengthen, so
// 0x606060 survives value 1 with the prevent flag set; pure red has lightness 127.5, which rounds
// up to 0x80.
TEST(ToneAdjustKernels, SaturationProbesInEveryFormat) {
  const struct {
    double value;
    bool prevent;
    uint32_t in, out;
  } cases[] = {
      {-1, false, 0xC86432, 0x7D7D7D},  // any colour to its lightness: (200 + 50) / 2
      {-1, true, 0xFF0000, 0x808080},   // s = 1 goes grey
      {-1, true, 0x606060, 0x606060},   // grey stays grey
      {1, true, 0x606060, 0x606060},
      {1, false, 0xC86464, 0xFF2D2D},  // l = 150 / 255 at s = 1: 255 and 45
  };
  for (int format = 0; format < kEffectFormatCount; ++format) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << format << " " << c.value << " " << std::hex << c.in);
      LImageBuffer image = effecttest::Filled(3, 3, 0x80000000u | c.in, format);
      const uint32_t alpha = WordAt(image, 0, 2) >> 24;
      QVEffectsSaturationProperties settings;
      settings.enabled = true, settings.value = c.value, settings.preventOversaturation = c.prevent;
      RecordingHandler progress;
      ASSERT_EQ(0, ApplySaturationEffect(progress, image, settings));
      const uint32_t out = WordAt(image, 0, 2);
      ExpectColour(c.out, out, format);
      EXPECT_EQ(alpha, out >> 24);
      EXPECT_TRUE(progress.progress.empty());
    }
  }
}

TEST(ToneAdjustKernels, NoOpValuesLeaveEveryByte) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    LImageBuffer image = effecttest::RandomImage(11, 4, format, 90 + format);
    const std::vector<uint8_t> before = imagetest::RowBytes(image);
    RecordingHandler progress;
    QVEffectsExposureProperties exposure;  // k = 1
    QVEffectsTemperatureProperties temperature;
    // Times 128 this is -0.992, which is cut to shift 0; -1.0 / 128 would already reach -1.
    temperature.value = -1.0 / 129;
    EXPECT_EQ(0, ApplyExposure(exposure, progress, image));
    EXPECT_EQ(0, ApplyTemperature(temperature, progress, image));
    EXPECT_EQ(before, imagetest::RowBytes(image));
    EXPECT_TRUE(progress.messages.empty());
  }
}

TEST(ToneAdjustKernels, CancellationAndUnusableImages) {
  QVEffectsExposureProperties exposure;
  exposure.value = 0.5;
  QVEffectsTemperatureProperties temperature;
  temperature.value = 0.5;
  QVEffectsSaturationProperties saturation;
  saturation.value = -1;
  {
    LImageBuffer image = effecttest::RandomImage(40, 600, PixelFormatBGR24, 5);
    const std::vector<uint8_t> before = imagetest::RowBytes(image);
    // The argument is how many questions the handler lets pass before it cancels: 0 stops the call
    // at the first one.
    RecordingHandler a(0), b(0);
    EXPECT_EQ(1, ApplyExposure(exposure, a, image));
    EXPECT_EQ(1, ApplyTemperature(temperature, b, image));
    EXPECT_EQ(before, imagetest::RowBytes(image));
  }
  {
    // Saturation works in place and asks before each 500,000 pixels: cancelled before it
    // starts, it leaves the picture; cancelled at the second question, the first block is done.
    const LImageBuffer original = effecttest::RandomImage(1000, 1200, PixelFormatBGRA32, 6);
    LImageBuffer image = effecttest::RandomImage(1000, 1200, PixelFormatBGRA32, 6);
    RecordingHandler progress(0);
    EXPECT_EQ(1, ApplySaturation(saturation, progress, image));
    EXPECT_EQ(1, progress.polls);
    EXPECT_EQ(imagetest::RowBytes(original), imagetest::RowBytes(image));
    RecordingHandler later(1);
    EXPECT_EQ(1, ApplySaturation(saturation, later, image));
    // At 1000 pixels a row, a block of 500,000 covers 500 rows: row 0 is in the finished block,
    // row 1199 in the third, which never ran.
    const uint32_t top = WordAt(image, 10, 0), bottom = WordAt(image, 10, 1199);
    EXPECT_TRUE((top >> 16 & 0xFF) == (top & 0xFF));  // grey
    EXPECT_EQ(WordAt(original, 10, 1199), bottom);
  }
  LImageBuffer empty;
  RecordingHandler a, b, c;
  EXPECT_EQ(2, ApplyExposure(exposure, a, empty));
  EXPECT_EQ(2, ApplyTemperature(temperature, b, empty));
  EXPECT_EQ(2, ApplySaturation(saturation, c, empty));
  // Each call has its own handler, so every list must hold exactly one message.
  for (const RecordingHandler* h : {&a, &b, &c}) {
    EXPECT_EQ(std::vector<std::string>{"Out of memory"}, h->messages);
  }
}

}  // namespace
