// Auto Levels: the one-percent cut-offs per channel, the stretch map, the 16-bit field
// write-back, small images, cancellation between the stages and the progress steps.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/AutoLevels.h"
#include "effects/EffectDispatchers.h"
#include "tests/effects/ChannelProbe.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace {

using channelprobe::PixelAt;
using channelprobe::Read;
using channelprobe::Solid;
using effectstest::RecordingHandler;

// Goes through the dispatcher, so the tests also see its extra cancellation poll and its error
// message.
int Stretch(LImageBuffer& image, LProgressHandler& progress, double strength = 100) {
  QVEffectsAutoLevelsProperties settings;
  settings.enabled = true;
  settings.strength = strength;
  return ApplyAutoLevelsEffect(progress, image, settings);
}

// Compares the pixel bytes of each row and leaves out the padding up to the stride, which carries
// no picture. The size comes from the first image, so both must have the same size and format.
bool SameBytes(const LImageBuffer& a, const LImageBuffer& b) {
  for (int y = 0; y < a.GetHeight(); ++y) {
    if (memcmp(PixelAt(a, 0, y), PixelAt(b, 0, y), a.GetMinimumRowBytes()) != 0) return false;
  }
  return true;
}

TEST(AutoLevels, Map) {
  struct Case {
    int value, low, high, out;
  };
  // Inside the range the result is (value - low) x 256 / (high - low + 1), rounded down: 125 gives
  // 75 x 256 / 151 = 127. The upper end is a case of its own, since the quotient for 200 would be
  // 254 and not 255. When value, low and high coincide the result is 128, not 0.
  const Case cases[] = {{50, 50, 200, 0},     {200, 50, 200, 255}, {125, 50, 200, 127},
                        {10, 50, 200, 0},     {250, 50, 200, 255}, {100, 100, 100, 128},
                        {101, 100, 100, 255}, {99, 100, 100, 0},   {5, 0, 255, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(AutoLevelsMap(c.value, c.low, c.high), c.out) << c.value << " " << c.low;
  }
}

TEST(AutoLevels, FewerThan99PixelsStayUnchanged) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    // 1 and 90 pixels, both under the limit. Too small a picture still counts as done, not as a
    // failure.
    for (int w : {1, 9}) {
      LImageBuffer image = effecttest::RandomImage(w, w == 1 ? 1 : 10, format, 3 + format);
      LImageBuffer before;
      ASSERT_TRUE(before.CopyFrom(image));
      RecordingHandler progress;
      ASSERT_EQ(Stretch(image, progress), EffectDone);
      EXPECT_TRUE(SameBytes(image, before));
    }
  }
}

// With one colour both cut-offs fall on the same value in each channel, so the map gives 128
// whatever the colour was, even for white.
TEST(AutoLevels, OneColourAndWhiteBecomeMidGreyInEveryFormat) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    for (LEffectChannels colour :
         {LEffectChannels{100, 150, 200}, LEffectChannels{255, 255, 255}}) {
      SCOPED_TRACE(::testing::Message() << format << " " << colour);
      LImageBuffer image = Solid(100, 100, format, colour);
      RecordingHandler progress;
      ASSERT_EQ(Stretch(image, progress), EffectDone);
      // The last pixel is read, so a loop that stops a row or column early is noticed.
      const uint8_t* p = PixelAt(image, 99, 99);
      if (format == PixelFormatRGB565) {
        // Fields hold the mapped 128 shifted: 5-bit 16, 6-bit 32.
        EXPECT_EQ(channelprobe::Word(p), uint16_t(16 << 11 | 32 << 5 | 16));
      } else if (channelprobe::IsWord(format)) {
        // 128 >> 3 = 16 in the three fields, with bit 15 still set.
        EXPECT_EQ(channelprobe::Word(p), uint16_t(0x8000 | 16 << 10 | 16 << 5 | 16));
      } else {
        EXPECT_EQ(Read(image, 99, 99), (LEffectChannels{128, 128, 128}));
        if (format == PixelFormatBGRA32 || format == PixelFormatRGBA32) {
          EXPECT_EQ(p[3], 255);
        }
      }
      // The start and four quarters, matching the four stages: the histogram, then red, green and
      // blue.
      EXPECT_EQ(progress.DistinctProgress(), (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0}));
    }
  }
}

TEST(AutoLevels, ClipsAboutOnePercentPerChannel) {
  // Red: 5000 x 50, one 125, 4999 x 200; green and blue vary on their own.
  for (int format : {PixelFormatBGRA32, PixelFormatRGB24, PixelFormatRGBA32}) {
    SCOPED_TRACE(format);
    LImageBuffer image;
    image.Create(100, 100, format);
    for (int i = 0; i < 10000; ++i) {
      // One percent of 10000 pixels is 100, far fewer than the 5000 at 50 or the 4999 at 200, so
      // the red cut-offs are 50 and 200. The single 125, at column 0 of row 50, probes the middle
      // of the stretch.
      const int red = i < 5000 ? 50 : i == 5000 ? 125 : 200;
      channelprobe::Write(image, i % 100, i / 100, {red, 30 + i % 100, 0});
    }
    RecordingHandler progress;
    ASSERT_EQ(Stretch(image, progress), EffectDone);
    EXPECT_EQ(Read(image, 0, 0).red, 0);
    EXPECT_EQ(Read(image, 0, 50).red, 127);
    EXPECT_EQ(Read(image, 99, 99).red, 255);
    // Green 30..129, 100 pixels each: the cut-offs fall on 31 and 128.
    EXPECT_EQ(Read(image, 0, 0).green, 0);
    // Column 1 holds 31, the low cut-off itself, and goes to 0 like the clipped 30 beside it.
    // Column 2 is the first to rise, to 256 / 98 = 2.
    EXPECT_EQ(Read(image, 1, 0).green, 0);
    EXPECT_EQ(Read(image, 2, 0).green, (32 - 31) * 256 / 98);
    EXPECT_EQ(Read(image, 98, 0).green, 255);
    // Blue is 0 throughout, so its cut-offs coincide and it turns mid-grey.
    EXPECT_EQ(Read(image, 0, 0).blue, 128);
  }
}

TEST(AutoLevels, SixteenBitFieldsAndBit15) {
  // Half the pixels dark, half bright: every channel ends at 0 or 255.
  for (int format : {PixelFormatRGB565, PixelFormatARGB1555, PixelFormatXRGB1555}) {
    SCOPED_TRACE(format);
    LImageBuffer image = Solid(100, 100, format, {40, 40, 40});
    for (int y = 50; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) channelprobe::Write(image, x, y, {200, 200, 200});
    }
    uint8_t* clear = PixelAt(image, 0, 0);
    // Bit 15 is the top bit of the second byte. In 5-6-5 this changes nothing, because red 40 is
    // stored as 5 and its top bit is already clear.
    clear[1] &= 0x7F;
    RecordingHandler progress;
    ASSERT_EQ(Stretch(image, progress), EffectDone);
    const uint16_t dark = channelprobe::Word(PixelAt(image, 0, 0));
    const uint16_t bright = channelprobe::Word(PixelAt(image, 5, 99));
    if (format == PixelFormatRGB565) {
      EXPECT_EQ(dark, 0);
      EXPECT_EQ(bright, 0xFFFF);  // green field 63 from 255 >> 2
    } else {
      EXPECT_EQ(dark, 0);  // bit 15 stayed clear
      EXPECT_EQ(bright, 0xFFFF);
    }
  }
}

TEST(AutoLevels, StrengthIsIgnored) {
  // 600 pixels, enough to get past the small-picture limit; below it the three results would match
  // without proving anything.
  LImageBuffer a = effecttest::RandomImage(30, 20, PixelFormatBGRA32, 5);
  LImageBuffer b, c;
  ASSERT_TRUE(b.CopyFrom(a));
  ASSERT_TRUE(c.CopyFrom(a));
  RecordingHandler progress;
  Stretch(a, progress, 100);
  Stretch(b, progress, 0);
  Stretch(c, progress, 50);
  EXPECT_TRUE(SameBytes(a, b));
  EXPECT_TRUE(SameBytes(a, c));
}

TEST(AutoLevels, CancellationBetweenStages) {
  const LEffectChannels colour{100, 150, 200};
  // Polls: the entry's, after the histogram, after red, after green, the dispatcher's.
  {
    LImageBuffer image = Solid(100, 100, PixelFormatRGB24, colour);
    // Poll 1 follows the histogram, which only reads, so the picture is still whole.
    RecordingHandler progress(1);
    EXPECT_EQ(Stretch(image, progress), EffectCancelled);
    EXPECT_EQ(Read(image, 50, 50), colour);
  }
  {
    LImageBuffer image = Solid(100, 100, PixelFormatRGB24, colour);
    // One poll later red is already written. A cancel does not undo finished channels, so the
    // caller is left with a partly stretched picture.
    RecordingHandler progress(2);
    EXPECT_EQ(Stretch(image, progress), EffectCancelled);
    EXPECT_EQ(Read(image, 50, 50), (LEffectChannels{128, 150, 200}));
  }
  {
    LImageBuffer image = Solid(10, 10, PixelFormatRGB24, colour);
    RecordingHandler progress(0);
    EXPECT_EQ(Stretch(image, progress), EffectCancelled);
    EXPECT_TRUE(progress.progress.empty());
  }
}

TEST(AutoLevels, InvalidBuffer) {
  LImageBuffer empty;
  // The buffer has a size and a format but no pixel memory, so a check of the dimensions alone
  // would let it through.
  empty.AttachStore(LImageFormat(PixelFormatBGRA32, 200, 200), nullptr);
  RecordingHandler progress;
  EXPECT_EQ(Stretch(empty, progress), EffectFailed);
  EXPECT_EQ(progress.messages, std::vector<std::string>{"Out of memory"});
  RecordingHandler direct;
  // The direct call fails without a message, so the text above comes from the dispatcher.
  EXPECT_EQ(ApplyAutoLevelsToImage(direct, empty), EffectFailed);
  EXPECT_TRUE(direct.messages.empty());
}

}  // namespace
