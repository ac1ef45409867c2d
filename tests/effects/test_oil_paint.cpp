// Oil paint against a from-scratch window histogram on every working format, the mode's tie and
// truncation rules, alpha, progress cadence, refusals and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/EffectDispatchers.h"
#include "effects/OilPaint.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/KernelPixelsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace {

using effectstest::Narrowed;
using effectstest::RawChannels;
using effectstest::RecordingHandler;
using effecttest::WordAt;

// Pixel (x, y) of the result, built from the clipped window of the pixel alone.
uint32_t ExpectedPixel(const LImageBuffer& source, int x, int y, int radius) {
  int count[256] = {}, red[256] = {}, green[256] = {}, blue[256] = {};
  const int w = source.GetWidth(), h = source.GetHeight();
  for (int v = std::max(0, y - radius); v <= std::min(h - 1, y + radius); ++v) {
    for (int u = std::max(0, x - radius); u <= std::min(w - 1, x + radius); ++u) {
      int c[3];
      RawChannels(source, u, v, c);
      const int r = c[0], g = c[1], b = c[2];
      const int level = (76 * r + 155 * g + 25 * b) >> 8;
      ++count[level];
      red[level] += r;
      green[level] += g;
      blue[level] += b;
    }
  }
  int best = 0;
  for (int level = 0; level < 256; ++level) {
    if (count[level] > count[best]) best = level;
  }
  const int n = count[best];
  return (WordAt(source, x, y) & 0xFF000000) | uint32_t(red[best] / n) << 16 |
         uint32_t(green[best] / n) << 8 | uint32_t(blue[best] / n);
}

int Paint(const LImageBuffer& source, LImageBuffer& out, int radius,
          LProgressHandler* handler = nullptr) {
  RecordingHandler own;
  QVOilPaintSettings settings;
  settings.brushRadius = radius;
  return ApplyOilPaintEffect(handler ? *handler : own, source, out, settings);
}

TEST(OilPaint, MatchesFromScratchWindowsOnEveryFormat) {
  struct Case {
    int width, height, radius;
  };
  // Tiny images, images narrower or shorter than the window, and odd and even row counts.
  const Case cases[] = {{1, 1, 3}, {2, 2, 3}, {13, 7, 3}, {40, 25, 4}, {9, 31, 21}, {33, 12, 5}};
  for (int format = 0; format < kEffectFormatCount; ++format) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "format " << format << " " << c.width << "x" << c.height << " r" << c.radius);
      // Few distinct values, so that windows hold real modes and ties.
      LImageBuffer source = effecttest::RandomImage(c.width, c.height, format, 7 + format);
      uint8_t* p = source.GetWritablePixels();
      for (int y = 0; y < c.height; ++y) {
        uint8_t* row = p + y * source.GetStride();
        for (uint64_t i = 0; i < source.GetMinimumRowBytes(); ++i) row[i] &= 0xE3;
      }
      LImageBuffer out;
      ASSERT_EQ(0, Paint(source, out, c.radius));
      ASSERT_EQ(format, out.GetPixelFormat());
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          ASSERT_EQ(Narrowed(format, ExpectedPixel(source, x, y, c.radius)), WordAt(out, x, y))
              << x << "," << y;
        }
      }
    }
  }
}

TEST(OilPaint, TiesGoToTheDarkerLevelAndAveragesTruncate) {
  // 2 x 2 inside a radius-3 window: every pixel sees the whole image. Two pixels of level 10
  // against two of level 200: the level-10 colours win, averaged with truncation.
  LImageBuffer source = effecttest::Filled(2, 2, 0xFF000000);
  const uint32_t colours[4] = {0x800B0A0A, 0x10C8C8C8, 0x400A0B0A, 0xFFC8C8C8};
  for (int i = 0; i < 4; ++i) {
    std::copy_n(reinterpret_cast<const uint8_t*>(&colours[i]), 4,
                source.GetWritablePixels() + (i / 2) * source.GetStride() + (i % 2) * 4);
  }
  ASSERT_EQ(10, OilPaintIntensity(0x0B, 0x0A, 0x0A));
  ASSERT_EQ(10, OilPaintIntensity(0x0A, 0x0B, 0x0A));
  LImageBuffer out;
  ASSERT_EQ(0, Paint(source, out, 3));
  // (11 + 10) / 2 = 10 in red and green, blue 10; each pixel keeps its own alpha.
  EXPECT_EQ(0x800A0A0Au, WordAt(out, 0, 0));
  EXPECT_EQ(0x100A0A0Au, WordAt(out, 1, 0));
  EXPECT_EQ(0x400A0A0Au, WordAt(out, 0, 1));
  EXPECT_EQ(0xFF0A0A0Au, WordAt(out, 1, 1));

  // (1, 0, 0) and black share level 0: red (1 + 0) / 2 = 0.
  LImageBuffer pair = effecttest::Filled(2, 1, 0xFF000000);
  pair.GetWritablePixels()[2] = 1;
  ASSERT_EQ(0, Paint(pair, out, 3));
  EXPECT_EQ(0xFF000000u, WordAt(out, 0, 0));
  EXPECT_EQ(0xFF000000u, WordAt(out, 1, 0));

  // One colour stays as it is; so does a single pixel.
  LImageBuffer flat = effecttest::Filled(17, 11, 0x7F3366CC);
  ASSERT_EQ(0, Paint(flat, out, 3));
  EXPECT_EQ(0, memcmp(flat.GetPixels(), out.GetPixels(), flat.GetDataSize()));
}

TEST(OilPaint, RadiusIsKeptWithinItsRange) {
  const LImageBuffer source = effecttest::RandomImage(50, 50, PixelFormatBGRA32, 3);
  LImageBuffer low, three, high, twentyOne;
  ASSERT_EQ(0, Paint(source, low, 1));
  ASSERT_EQ(0, Paint(source, three, 3));
  ASSERT_EQ(0, Paint(source, high, 99));
  ASSERT_EQ(0, Paint(source, twentyOne, 21));
  EXPECT_EQ(0, memcmp(low.GetPixels(), three.GetPixels(), low.GetDataSize()));
  EXPECT_EQ(0, memcmp(high.GetPixels(), twentyOne.GetPixels(), high.GetDataSize()));
}

TEST(OilPaint, ReportsProgressAtTenthsOfTheHeight) {
  const struct {
    int height;
    std::vector<int> rows;
  } cases[] = {{25, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}},
               {100, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
               {10, {}}};
  for (const auto& c : cases) {
    const LImageBuffer source = effecttest::RandomImage(6, c.height, PixelFormatRGB24, 5);
    LImageBuffer out;
    RecordingHandler progress;
    ASSERT_EQ(0, Paint(source, out, 3, &progress));
    std::vector<double> expected;
    for (int row : c.rows) expected.push_back(double(row) / c.height);
    EXPECT_EQ(expected, progress.progress) << c.height;
  }
}

TEST(OilPaint, RefusalsAndCancellation) {
  const LImageBuffer source = effecttest::RandomImage(8, 8, PixelFormatBGRA32, 9);
  QVOilPaintSettings settings;
  RecordingHandler progress;
  LImageBuffer small = effecttest::Filled(4, 8, 0);
  EXPECT_EQ(2, OilPaintKernel(settings, progress, small, source));

  // Cancelled before the pass: nothing written, and the dispatcher says so.
  RecordingHandler cancelled;
  cancelled.cancelled = true;
  LImageBuffer out;
  EXPECT_EQ(1, Paint(source, out, 3, &cancelled));
  LImageBuffer same = effecttest::Filled(8, 8, 0x12345678);
  EXPECT_EQ(1, OilPaintKernel(settings, cancelled, same, source));
  EXPECT_EQ(0x12345678u, WordAt(same, 3, 3));

  // A source with no pixel store gives a failure, not a crash.
  LImageBuffer empty;
  empty.AttachStore(LImageFormat(PixelFormatBGRA32, 4, 4), nullptr);
  LImageBuffer dest = effecttest::Filled(4, 4, 0);
  EXPECT_EQ(2, OilPaintKernel(settings, progress, dest, empty));
}

}  // namespace
