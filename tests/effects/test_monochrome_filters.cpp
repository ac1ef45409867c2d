// Black and White, Sepia and Negative: the documented probes, every working format against the
// formulas on widened channels, alpha handling, strength limits, cancellation, and Negative
// against ImageMagick's -negate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "effects/EffectDispatchers.h"
#include "effects/MonochromeFilters.h"
#include "tests/effects/ChannelProbe.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/support/TestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace monochrome_filters_test {

namespace {

using channelprobe::Read;
using channelprobe::Solid;
using channelprobe::Stored;
using effectstest::RecordingHandler;

// Checks three in-place colour filters by running them on small images and comparing each pixel
// with a prediction. Every filter is reached through one switch that fills in its settings struct,
// so a test can loop over the enum and vary only strength, format or progress handler. Predictions
// come either from literal probe values or from a second copy of the formulas, narrowed to what
// the pixel format can hold. Because the filters overwrite their input, tests that need the
// original pixels copy or export them first.
enum Filter { kBlackAndWhite, kSepia, kNegative };

int Apply(Filter filter, LImageBuffer& image, double strength, LProgressHandler& progress) {
  switch (filter) {
    case kBlackAndWhite: {
      QVEffectsBlackAndWhiteProperties s;
      s.strength = strength;
      return ApplyBlackAndWhiteEffect(progress, image, s);
    }
    case kSepia: {
      QVEffectsSepiaProperties s;
      s.strength = strength;
      return ApplySepiaEffect(progress, image, s);
    }
    case kNegative: {
      QVEffectsNegativeProperties s;
      s.strength = strength;
      return ApplyNegativeEffect(progress, image, s);
    }
  }
  // Reached only for a value outside the enumerators, since each case returns.
  return -1;
}

// Uses EXPECT rather than ASSERT because GoogleTest's fatal assertions need a function returning
// void; after a failure the pixel is still read and returned.
LEffectChannels ApplyOne(Filter filter, LEffectChannels c, double strength,
                         int format = PixelFormatBGRA32) {
  LImageBuffer image = Solid(1, 1, format, c);
  RecordingHandler progress;
  EXPECT_EQ(Apply(filter, image, strength, progress), EffectDone);
  return Read(image, 0, 0);
}

// The formulas, written out independently of the kernels.
LEffectChannels Expected(Filter filter, LEffectChannels c, double s) {
  const int in[3] = {c.red, c.green, c.blue};
  int out[3];
  if (filter == kBlackAndWhite) {
    // The weights add up to 256, so the shift keeps white at 255. Pure red gives 76 * 255 = 19380,
    // and 19380 >> 8 = 75.
    const int y = (76 * c.red + 155 * c.green + 25 * c.blue) >> 8;
    // The blended sum is truncated, not rounded. For (200, 100, 50) y is 124, and at strength 0.5
    // red becomes 200 - 38 = 162.
    for (int i = 0; i < 3; ++i) out[i] = int((y - in[i]) * s + in[i]);
  } else if (filter == kSepia) {
    const double r = c.red, g = c.green, b = c.blue;
    // Clipping comes before the blend, so partial strength moves towards 255 and not beyond it.
    // White reaches 277.95 in red and is clipped, while green 244.8 and blue 181.05 truncate to
    // 244 and 181.
    const double t[3] = {std::min(0.311 * r + 0.623 * g + 0.156 * b, 255.0),
                         std::min(0.24 * r + 0.56 * g + 0.16 * b, 255.0),
                         std::min(0.237 * r + 0.394 * g + 0.079 * b, 255.0)};
    for (int i = 0; i < 3; ++i) out[i] = int((t[i] - in[i]) * s + in[i]);
  } else {
    // Here the offset is rounded, halves away from zero, before it is added. At 0.5 an input of
    // 127 gets 0.5, rounded to 1, giving 128, and 128 gets -0.5, rounded to -1, giving 127.
    // Rounding the sum instead would change the second result.
    for (int i = 0; i < 3; ++i) out[i] = in[i] + int(std::round((255 - 2 * in[i]) * s));
  }
  return {out[0], out[1], out[2]};
}

// The results are literals and do not pass through Expected, so a mistake shared by the kernels
// and that helper would still show here.
TEST(MonochromeFilters, DocumentedProbes) {
  struct Probe {
    Filter filter;
    double strength;
    LEffectChannels in, out;
  };
  const Probe probes[] = {
      {kBlackAndWhite, 1, {255, 0, 0}, {75, 75, 75}},
      {kBlackAndWhite, 1, {0, 255, 0}, {154, 154, 154}},
      {kBlackAndWhite, 1, {0, 0, 255}, {24, 24, 24}},
      {kBlackAndWhite, 1, {255, 255, 255}, {255, 255, 255}},
      {kBlackAndWhite, 0.5, {200, 100, 50}, {162, 112, 87}},
      {kSepia, 1, {255, 255, 255}, {255, 244, 181}},
      {kSepia, 1, {128, 128, 128}, {139, 122, 90}},
      {kSepia, 1, {0, 0, 0}, {0, 0, 0}},
      {kNegative, 1, {10, 200, 255}, {245, 55, 0}},
      {kNegative, 0.25, {0, 255, 100}, {64, 191, 114}},
      {kNegative, 0.5, {0, 127, 128}, {128, 128, 127}},
      {kNegative, 0.5, {255, 64, 200}, {127, 128, 127}},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message()
                 << "filter " << p.filter << " strength " << p.strength << " in " << p.in);
    // Results are compared without Stored, so only formats that keep all eight bits of a channel
    // belong in this list.
    for (int format : {0, 1, 5, 6}) {
      SCOPED_TRACE(format);
      EXPECT_EQ(ApplyOne(p.filter, p.in, p.strength, format), p.out);
    }
  }
}

TEST(MonochromeFilters, EveryFormatFollowsTheFormulas) {
  for (Filter filter : {kBlackAndWhite, kSepia, kNegative}) {
    // The fractional strength exercises truncation and rounding, which full strength mostly hides.
    for (double strength : {1.0, 0.37}) {
      for (int format = 0; format < kEffectFormatCount; ++format) {
        SCOPED_TRACE(::testing::Message()
                     << "filter " << filter << " strength " << strength << " format " << format);
        LImageBuffer image = effecttest::RandomImage(9, 5, format, 7 + format);
        LImageBuffer before;
        ASSERT_TRUE(before.CopyFrom(image));
        RecordingHandler progress;
        ASSERT_EQ(Apply(filter, image, strength, progress), EffectDone);
        for (int y = 0; y < 5; ++y) {
          for (int x = 0; x < 9; ++x) {
            // The prediction starts from the channels as read back from the stored pixel, then
            // narrows the result again, so low bits a format cannot hold do not count as
            // differences.
            const LEffectChannels want =
                Stored(format, Expected(filter, Read(before, x, y), strength));
            ASSERT_EQ(Read(image, x, y), want) << "at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(MonochromeFilters, AlphaPerFilterAndFormat) {
  // Format 5 and 3 pixels with alpha / bit 15 clear, format 0 and 4 too.
  for (Filter filter : {kBlackAndWhite, kSepia, kNegative}) {
    for (int format : {0, 3, 4, 5}) {
      SCOPED_TRACE(::testing::Message() << "filter " << filter << " format " << format);
      LImageBuffer image;
      image.Create(3, 2, format);
      image.ZeroPixels();
      RecordingHandler progress;
      ASSERT_EQ(Apply(filter, image, 0.5, progress), EffectDone);
      const uint8_t* p = channelprobe::PixelAt(image, 2, 1);
      // Sepia makes formats 3 and 5 fully opaque even at half strength; alpha is set, not blended.
      // The other combinations keep the zero they started with.
      const bool opaque = filter == kSepia && (format == 5 || format == 3);
      if (format == 3 || format == 4) {
        // The second byte is the high one of a little-endian 16-bit pixel, so its top bit is bit
        // 15.
        EXPECT_EQ((p[1] & 0x80) != 0, opaque);
      } else {
        EXPECT_EQ(p[3], opaque ? 255 : 0);
      }
    }
  }
}

TEST(MonochromeFilters, StrengthZeroAndOutOfRange) {
  const LEffectChannels c{200, 100, 50};
  for (Filter filter : {kBlackAndWhite, kSepia, kNegative}) {
    SCOPED_TRACE(filter);
    EXPECT_EQ(ApplyOne(filter, c, 0, PixelFormatRGB24), c);
    // Edited settings beyond the slider act as its ends rather than wrapping the bytes.
    EXPECT_EQ(ApplyOne(filter, c, 3.5, PixelFormatRGB24), Expected(filter, c, 1));
    EXPECT_EQ(ApplyOne(filter, c, -2, PixelFormatRGB24), c);
    // NaN compares false with everything, so an ordinary range check can let it through; it has to
    // act as strength 0.
    EXPECT_EQ(ApplyOne(filter, c, std::nan(""), PixelFormatRGB24), c);
  }
}

TEST(MonochromeFilters, InvalidImageAndCancellation) {
  for (Filter filter : {kBlackAndWhite, kSepia, kNegative}) {
    SCOPED_TRACE(filter);
    LImageBuffer empty;
    // The format describes 4 x 4 pixels but no memory backs them, which the filters must report as
    // a failure.
    empty.AttachStore(LImageFormat(PixelFormatRGB24, 4, 4), nullptr);
    RecordingHandler progress;
    EXPECT_EQ(Apply(filter, empty, 1, progress), EffectFailed);
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Out of memory"});

    LImageBuffer image = effecttest::Filled(4, 4, 0xFF336699);
    // The argument is how many polls pass before the handler reports cancellation, so 0 cancels at
    // the first one and the pixels stay untouched.
    RecordingHandler cancelled(0);
    EXPECT_EQ(Apply(filter, image, 1, cancelled), EffectCancelled);
    EXPECT_EQ(effecttest::WordAt(image, 3, 3), 0xFF336699u);
  }
  // The cores on a buffer without pixels change nothing and say so.
  LImageBuffer empty;
  RecordingHandler progress;
  // These calls bypass the settings structs, and the black and white core takes its arguments in a
  // different order.
  EXPECT_EQ(ApplySepiaToImage(progress, empty, 1), EffectFailed);
  EXPECT_EQ(ApplyNegativeToImage(progress, empty, 1), EffectFailed);
  EXPECT_EQ(ApplyBlackAndWhiteToImage(empty, 1, progress), EffectFailed);
}

TEST(MonochromeFilters, SepiaFinishesItsPassWhenCancelledDuringIt) {
  LImageBuffer image = channelprobe::Solid(50, 40, PixelFormatRGB24, {128, 128, 128});
  // Polls: the entry's, the core's before the pass, then after it.
  RecordingHandler progress(2);
  // A cancelled result does not mean an unchanged image here: the first and last pixels both hold
  // the finished sepia colour.
  EXPECT_EQ(Apply(kSepia, image, 1, progress), EffectCancelled);
  EXPECT_EQ(Read(image, 0, 0), (LEffectChannels{139, 122, 90}));
  EXPECT_EQ(Read(image, 49, 39), (LEffectChannels{139, 122, 90}));
  EXPECT_EQ(progress.DistinctProgress(), std::vector<double>{1.0});
}

TEST(MonochromeFilters, NegativeMatchesImageMagickNegate) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const int w = 37, h = 23;
  LImageBuffer image = effecttest::RandomImage(w, h, PixelFormatRGB24, 99);
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y) {
    // Rows are copied one at a time because 37 * 3 = 111 bytes need not equal the buffer's stride,
    // while PPM rows have no padding.
    ppm.append(reinterpret_cast<const char*>(channelprobe::PixelAt(image, 0, y)), w * 3);
  }
  const std::string in = dir.file("in.ppm"), out = dir.file("out.ppm");
  ASSERT_TRUE(qvtest::WriteFile(in, ppm));
  ASSERT_EQ(qvtest::RunTool({convert, in, "-negate", out}).exitCode, 0);
  const std::string negated = qvtest::ReadFile(out);
  // Guards the pointer arithmetic below, which counts back from the end of the file so that the
  // header's length does not matter.
  ASSERT_GE(negated.size(), size_t(w * h * 3));
  const uint8_t* theirs =
      reinterpret_cast<const uint8_t*>(negated.data()) + negated.size() - w * h * 3;

  RecordingHandler progress;
  // At full strength the formula reduces to 255 - v in whole numbers, so exact equality can be
  // demanded.
  ASSERT_EQ(Apply(kNegative, image, 1, progress), EffectDone);
  for (int y = 0; y < h; ++y) {
    const uint8_t* ours = channelprobe::PixelAt(image, 0, y);
    for (int i = 0; i < w * 3; ++i) ASSERT_EQ(ours[i], theirs[y * w * 3 + i]) << y << "," << i;
  }
}

}  // namespace

}  // namespace monochrome_filters_test
