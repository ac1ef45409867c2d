// Brightness, Contrast and Color Curves through the curve worker pool: the curves their values
// give, per-channel order, every working format, alpha kept, and the image left as it was on
// cancellation or failure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effects/BrightnessContrastCurves.h"
#include "effects/EffectDispatchers.h"
#include "image/filters/ColourWordRows.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using effectstest::RecordingHandler;
using effecttest::WordAt;

// Follows the linked list from First(), so the pairs keep the order the curve stores them in.
// Comparing them with a literal list therefore checks the number and order of the points as well
// as their values.
std::vector<std::pair<int, int>> Points(const LCurveSettings& curve) {
  std::vector<std::pair<int, int>> out;
  for (const LCurvePoint* p = curve.points.First(); p; p = p->next) out.push_back({p->x, p->y});
  return out;
}

// One grey level per column (0..255) in format 0, with alpha varying by row.
LImageBuffer Ramp(int format = PixelFormatBGRA32) {
  // Columns double as input levels: the pixel at x holds level x, so reading column x after a run
  // gives the curve's output for x.
  LImageBuffer image;
  image.Create(256, 2, format);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 256; ++x) {
      // Multiplying by 0x010101 copies the level into all three colour bytes, so x = 128 gives
      // 0x808080. Row 0 is opaque; row 1 has alpha 0x40, so a run that forces alpha to 0xFF shows
      // up.
      const uint32_t word = uint32_t(y ? 0x40 : 0xFF) << 24 | uint32_t(x) * 0x010101u;
      GetColourWordPack(format)(
          image.GetWritablePixels() + y * image.GetStride() + x * GetPixelFormatStep(format), word);
    }
  }
  return image;
}

TEST(BrightnessCurve, PointsForValues) {
  // The middle point lies 126 x |value| from 128, on the y axis for positive values and on the x
  // axis for negative ones: 0.5 gives 128 + 63 = 191, so (128, 191), and -0.5 gives (191, 128). At
  // 0 there is no middle point.
  const struct {
    double value;
    std::vector<std::pair<int, int>> points;
  } cases[] = {
      {0, {{0, 0}, {255, 255}}},
      {-1, {{0, 0}, {254, 128}, {255, 255}}},
      {1, {{0, 0}, {128, 254}, {255, 255}}},
      {-0.5, {{0, 0}, {191, 128}, {255, 255}}},
      {0.5, {{0, 0}, {128, 191}, {255, 255}}},
      // Outside -1..1 the ends hold; no number is no change.
      {-1e30, {{0, 0}, {254, 128}, {255, 255}}},
      {7, {{0, 0}, {128, 254}, {255, 255}}},
      {std::numeric_limits<double>::quiet_NaN(), {{0, 0}, {255, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const LCurveSettings curve = MakeBrightnessCurve(c.value);
    EXPECT_EQ(c.points, Points(curve));
    // The table must already be filled when the curve is returned, and must pass exactly through
    // each control point.
    for (const auto& [x, y] : c.points) EXPECT_EQ(y, curve.table[x]);
  }
}

// Contrast moves two points by 16 x value around 64 and 192. At 1, 64 + 16 = 80 goes to 64 - 16 =
// 48 and 176 goes to 208; at -1 the two sides swap, so 48 goes to 80.
TEST(ToneCurveKernels, BrightnessAndContrastProbesOnEveryByteFormat) {
  // Level in -> level out, read off the ramp.
  const struct {
    bool contrast;
    double value;
    std::vector<std::pair<int, int>> probes;
  } cases[] = {
      {false, -1, {{254, 128}, {0, 0}, {255, 255}}},
      {false, 1, {{128, 254}, {0, 0}}},
      {true, 1, {{80, 48}, {176, 208}, {0, 0}, {255, 255}}},
      {true, -1, {{48, 80}, {208, 176}}},
  };
  // These formats keep eight bits per colour channel, so the probes can ask for exact values.
  for (int format : {PixelFormatBGRA32, PixelFormatBGR24, PixelFormatRGBA32, PixelFormatRGB24}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << format << (c.contrast ? " contrast " : " brightness ") << c.value);
      LImageBuffer image = Ramp(format);
      // The untouched ramp in the same format is the reference. Alpha is compared with what this
      // format reads back, not with 0x40, because the 24-bit formats store no alpha.
      const LImageBuffer before = Ramp(format);
      RecordingHandler progress;
      int result;
      if (c.contrast) {
        QVEffectsContrastProperties settings;
        settings.enabled = true, settings.value = c.value;
        result = ApplyContrastEffect(progress, image, settings);
      } else {
        QVEffectsBrightnessProperties settings;
        settings.enabled = true, settings.value = c.value;
        result = ApplyBrightnessEffect(progress, image, settings);
      }
      ASSERT_EQ(0, result);
      EXPECT_TRUE(progress.messages.empty());
      // Row 0 was written opaque, so each expected word carries alpha 0xFF beside the grey level.
      for (const auto& [in, out] : c.probes) {
        EXPECT_EQ(uint32_t(out) * 0x010101u | 0xFF000000u, WordAt(image, in, 0)) << in;
      }
      for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(WordAt(before, x, 1) >> 24, WordAt(image, x, 1) >> 24);
        // Darker for brightness below 0, brighter above.
        if (!c.contrast) {
          // The pixels are grey and one curve serves all channels, so the lowest byte stands for
          // the level. Equality is allowed because the curve's ends stay fixed at 0 and 255.
          const int b = WordAt(before, x, 0) & 0xFF, a = WordAt(image, x, 0) & 0xFF;
          ASSERT_TRUE(c.value < 0 ? a <= b : a >= b) << x;
        }
      }
    }
  }
}

TEST(ToneCurveKernels, ZeroValuesChangeNothingInAnyFormat) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    LImageBuffer image = effecttest::RandomImage(9, 5, format, 7 + format);
    // Comparing the stored bytes, not words read back, also catches changes that conversion to a
    // 32-bit word would hide.
    const std::vector<uint8_t> before = imagetest::RowBytes(image);
    RecordingHandler progress;
    // Brightness keeps its constructed value, so this part also depends on that default being a
    // value that changes nothing.
    QVEffectsBrightnessProperties brightness;
    QVEffectsContrastProperties contrast;
    contrast.value = 0.03;  // 0.48 rounds to 0
    EXPECT_EQ(0, ApplyBrightness(brightness, progress, image));
    EXPECT_EQ(0, ApplyContrast(contrast, progress, image));
    EXPECT_EQ(before, imagetest::RowBytes(image));
  }
}

TEST(ToneCurveKernels, ColorCurvesRedOnlyThenMasterInEveryFormat) {
  QVEffectsColorCurvesProperties settings;
  settings.enabled = true;
  // Red lowered to half, then the master inverts.
  settings.red.points.RemoveAll();
  // The old points are removed first so that these two alone define the line, and the table is
  // computed once both are in place.
  settings.red.InsertPoint(0, 0);
  settings.red.InsertPoint(255, 127);
  settings.red.ComputeTable();
  settings.rgb.points.RemoveAll();
  settings.rgb.InsertPoint(0, 255);
  settings.rgb.InsertPoint(255, 0);
  settings.rgb.ComputeTable();
  ASSERT_EQ(127, settings.red.table[255]);
  ASSERT_EQ(0, settings.rgb.table[255]);
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    const uint32_t colour = 0x80FF00FFu;  // red 255, green 0, blue 255
    LImageBuffer image = effecttest::Filled(4, 3, colour, format);
    // Read back from the image, because a format without alpha does not keep the 0x80 of the
    // colour.
    const uint32_t before = WordAt(image, 3, 2);
    RecordingHandler progress;
    ASSERT_EQ(0, ApplyColorCurvesEffect(progress, image, settings));
    EXPECT_TRUE(progress.messages.empty());
    const uint32_t after = WordAt(image, 3, 2);
    EXPECT_EQ(before >> 24, after >> 24);
    // 16-bit fields keep only their top bits.
    const int tolerance = format >= PixelFormatRGB565 && format <= PixelFormatXRGB1555 ? 8 : 0;
    // Red goes 255 to 127 by its own curve, then to 255 - 127 = 128 by the master. In the other
    // order the master would give 0 and red would stay 0, so this value proves the order. Green
    // and blue meet only the master's inversion.
    EXPECT_NEAR(255 - 127, int(after >> 16 & 0xFF), tolerance);
    EXPECT_NEAR(255, int(after >> 8 & 0xFF), tolerance);
    EXPECT_NEAR(0, int(after & 0xFF), tolerance);
  }
}

TEST(ToneCurveKernels, CancelledOrFailedRunsLeaveTheImage) {
  const std::string failed = "Failed to process the image for color curves effects.";
  QVEffectsColorCurvesProperties curves;
  // The settings of all three effects must really change pixels, otherwise an image written by
  // mistake would still match.
  curves.rgb.InsertPoint(128, 200);
  curves.rgb.ComputeTable();
  QVEffectsBrightnessProperties brightness;
  brightness.value = 0.7;
  QVEffectsContrastProperties contrast;
  contrast.value = -0.5;
  // Poll 0 is the kernel's own check for Brightness and Contrast, the pool's for Color Curves;
  // poll 1 the pool's for Brightness and Contrast, the kernel's own after the pool for Color
  // Curves.
  for (int cancelFrom : {0, 1}) {
    SCOPED_TRACE(cancelFrom);
    // One image serves all three runs: none may write to it, so a single comparison at the end
    // covers them all.
    LImageBuffer image = effecttest::RandomImage(64, 300, PixelFormatBGRA32, 3);
    const std::vector<uint8_t> before = imagetest::RowBytes(image);
    // Each handler counts its own polls from 0 and cancels from poll cancelFrom on, so the kernels
    // cannot share one.
    RecordingHandler a(cancelFrom), b(cancelFrom), c(cancelFrom);
    EXPECT_EQ(1, ApplyBrightness(brightness, a, image));
    EXPECT_EQ(1, ApplyContrast(contrast, b, image));
    EXPECT_EQ(1, ApplyColorCurves(curves, c, image));
    EXPECT_EQ(before, imagetest::RowBytes(image));
    EXPECT_TRUE(a.messages.empty());
    EXPECT_TRUE(b.messages.empty());
    // Noticed by the pool it is a failed run; after it, a plain cancellation.
    EXPECT_EQ(cancelFrom == 0 ? std::vector<std::string>{failed} : std::vector<std::string>{},
              c.messages);
  }
  // An empty image gives 2 in all three, but the message differs: Brightness and Contrast report
  // lack of memory, Color Curves its general failure text.
  LImageBuffer empty;
  RecordingHandler a, b, c;
  EXPECT_EQ(2, ApplyBrightness(brightness, a, empty));
  EXPECT_EQ(2, ApplyContrast(contrast, b, empty));
  EXPECT_EQ(2, ApplyColorCurves(curves, c, empty));
  EXPECT_EQ(std::vector<std::string>{"Out of memory"}, a.messages);
  EXPECT_EQ(std::vector<std::string>{"Out of memory"}, b.messages);
  EXPECT_EQ(std::vector<std::string>{failed}, c.messages);
}

TEST(LRowWorkerPool, FourCurvesAreCopiedAndTinyOrForeignImagesHandled) {
  LCurveSettings master, red, green, blue;
  // Only green is inverted: 0x33 is 51 and becomes 204, or 0xCC. Red 0x22 and blue 0x44 pass
  // through the default curves unchanged, and the 24-bit image reads back with alpha 0xFF.
  for (int i = 0; i < 256; ++i) green.table[i] = uint8_t(255 - i);
  LRowWorkerPool pool(master, red, green, blue);
  green.table[0] = 7;  // the pool holds its own copy
  RecordingHandler progress;
  LImageBuffer one = effecttest::Filled(1, 1, 0x11223344u, PixelFormatRGB24);
  ASSERT_EQ(0, ApplyCurvesInParallel(one, pool, progress));
  EXPECT_EQ(0xFF22CC44u, WordAt(one, 0, 0));
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Create(4, 4, PixelFormatYUV420Full));
  // The pool function reports an unsupported or empty image by its return value alone and leaves
  // any message to its caller.
  EXPECT_EQ(2, ApplyCurvesInParallel(yuv, pool, progress));
  LImageBuffer empty;
  EXPECT_EQ(2, ApplyCurvesInParallel(empty, pool, progress));
  EXPECT_TRUE(progress.messages.empty());
}

}  // namespace
