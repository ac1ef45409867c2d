// The Border effect: canvas size and frame thickness, the inner band, rounded corners over the
// picture, the shadow, every working format, cancellation and refusals; and the geometry.
#include <gtest/gtest.h>

#include <limits>

#include "effects/BorderKernel.h"
#include "effects/BorderOutline.h"
#include "effects/EffectDispatchers.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace {

using effectstest::RecordingHandler;

// Widths are fractions of the picture's size, not pixels. Rounding and shadow keep their defaults,
// and a test that needs them sets them afterwards.
QVBorderSettings Frame(float width, bool inner = false, float innerWidth = 0.04f) {
  QVBorderSettings s;
  s.width = width;
  s.colour = RGBColourFromInt(0x204080);
  s.inner = inner;
  s.innerWidth = innerWidth;
  s.innerColour = RGBColourFromInt(0xE0C0A0);
  return s;
}

// The colour word a colour gets in the format.
uint32_t InFormat(uint32_t colour, int format) {
  // Writing and reading back one pixel applies the same loss as the picture suffers, so 16-bit
  // formats can be compared exactly although they keep fewer bits.
  return effecttest::WordAt(effecttest::Filled(1, 1, colour, format), 0, 0);
}

TEST(BorderGeometry, Rectangles) {
  QVBorderSettings s = Frame(0.05f);
  // 0.05 x 400 = 20 is the thickness on both axes; right is 400 + 3 x 20 and bottom 300 + 3 x 20.
  LBorderRect r = ComputeBorderRect(s, 400, 300);
  EXPECT_FLOAT_EQ(r.left, 20);
  EXPECT_FLOAT_EQ(r.right, 460);
  EXPECT_FLOAT_EQ(r.bottom, 360);
  // The inner width is taken from the argument, 0.02 x 400 = 8. The 0.04 held in the settings
  // would give 16.
  r = ComputeInnerBorderRect(s, 400, 300, 0.02f);
  EXPECT_FLOAT_EQ(r.left, 8);
  EXPECT_FLOAT_EQ(r.top, 8);
  EXPECT_FLOAT_EQ(r.right, 432);
  EXPECT_FLOAT_EQ(r.bottom, 332);
  // Turning the inner band on adds its 8 pixels to the 20, so the same sums run with 28: right is
  // 400 + 84 and bottom 300 + 84.
  s = Frame(0.05f, true, 0.02f);
  r = ComputeBorderRect(s, 400, 300);
  EXPECT_FLOAT_EQ(r.left, 28);
  EXPECT_FLOAT_EQ(r.right, 484);
  EXPECT_FLOAT_EQ(r.bottom, 384);
}

TEST(Border, FramesEveryFormat) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    // 200 x 100 with 0.05: a 10-pixel frame on a 220 x 120 canvas.
    LImageBuffer image = effecttest::Filled(200, 100, 0xFF30D030, format);
    RecordingHandler progress;
    ASSERT_EQ(ApplyBorderEffect(progress, image, Frame(0.05f)), EffectDone);
    ASSERT_EQ(image.GetWidth(), 220);
    ASSERT_EQ(image.GetHeight(), 120);
    ASSERT_EQ(image.GetPixelFormat(), format);
    const uint32_t border = InFormat(0xFF204080, format), picture = InFormat(0xFF30D030, format);
    // These points sit on the seams: column 9 is the last of the left frame and row 110 the first
    // below the picture, which fills columns 10 to 209 and rows 10 to 109.
    for (const auto& p : {std::pair{0, 0}, {9, 60}, {219, 119}, {110, 110}, {210, 5}}) {
      EXPECT_EQ(effecttest::WordAt(image, p.first, p.second), border) << p.first << "," << p.second;
    }
    for (const auto& p : {std::pair{10, 10}, {209, 109}, {110, 60}}) {
      EXPECT_EQ(effecttest::WordAt(image, p.first, p.second), picture)
          << p.first << "," << p.second;
    }
  }
}

TEST(Border, InnerBandSitsInsideTheMainBorder) {
  // 200 x 100 with 0.05 and 0.02: the canvas grows by 2 x 14, the inner colour fills a 4-pixel
  // band inside the 10-pixel main border.
  LImageBuffer image = effecttest::Filled(200, 100, 0xFF30D030);
  RecordingHandler progress;
  ASSERT_EQ(ApplyBorder(Frame(0.05f, true, 0.02f), progress, image), EffectDone);
  ASSERT_EQ(image.GetWidth(), 228);
  ASSERT_EQ(image.GetHeight(), 128);
  // From the left the main border takes columns 0 to 9, the inner band 10 to 13, and the picture
  // starts at 14.
  EXPECT_EQ(effecttest::WordAt(image, 9, 64), 0xFF204080u);
  EXPECT_EQ(effecttest::WordAt(image, 10, 64), 0xFFE0C0A0u);
  EXPECT_EQ(effecttest::WordAt(image, 13, 64), 0xFFE0C0A0u);
  EXPECT_EQ(effecttest::WordAt(image, 14, 64), 0xFF30D030u);
  // At the bottom the order is reversed: the picture ends at row 113, the band takes 114 to 117
  // and the main border 118 to 127.
  EXPECT_EQ(effecttest::WordAt(image, 114, 116), 0xFFE0C0A0u);
  EXPECT_EQ(effecttest::WordAt(image, 114, 118), 0xFF204080u);
}

TEST(Border, RoundedCornersCoverThePictureCorners) {
  QVBorderSettings s = Frame(0.05f);
  // The corner size is set in both rounds, so the first shows that it has no effect while rounding
  // is off.
  s.cornerSize = 25;
  for (bool rounded : {false, true}) {
    s.rounded = rounded;
    LImageBuffer image = effecttest::Filled(200, 100, 0xFF30D030);
    RecordingHandler progress;
    ASSERT_EQ(ApplyBorder(s, progress, image), EffectDone);
    // The picture's own first pixel, just inside the 10-pixel frame, which a rounded corner must
    // paint over.
    const uint32_t corner = effecttest::WordAt(image, 10, 10);
    EXPECT_EQ(corner, rounded ? 0xFF204080u : 0xFF30D030u);
    EXPECT_EQ(effecttest::WordAt(image, 110, 60), 0xFF30D030u);
  }
}

TEST(Border, ShadowDarkensThePictureNearTheFrame) {
  QVBorderSettings s = Frame(0.05f);
  s.shadow = true;
  LImageBuffer image = effecttest::Filled(200, 100, 0xFFF0F0F0);
  RecordingHandler progress;
  ASSERT_EQ(ApplyBorder(s, progress, image), EffectDone);
  // Column 12 lies two pixels inside the picture's left edge and column 110 near its centre, where
  // the shadow must have faded out completely.
  const uint32_t near = effecttest::WordAt(image, 12, 60), far = effecttest::WordAt(image, 110, 60);
  EXPECT_EQ(far, 0xFFF0F0F0u);
  EXPECT_LT(near & 0xFF, 0xF0u);
  EXPECT_EQ(near >> 24, 0xFFu);
  // The shadow falls on the picture alone; the frame keeps its exact colour.
  EXPECT_EQ(effecttest::WordAt(image, 5, 60), 0xFF204080u);
}

TEST(Border, CancellationAndRefusals) {
  // Cancelled, before or while the frame is drawn: the picture stays as it was.
  for (const int poll : {0, 1, 2}) {
    LImageBuffer image = effecttest::Filled(20, 10, 0xFF30D030);
    RecordingHandler cancelled(poll);
    EXPECT_EQ(ApplyBorder(Frame(0.1f), cancelled, image), EffectCancelled);
    // A finished frame would make this 24 wide, so an unchanged 20 shows that the larger canvas
    // does not reach the caller before drawing is complete.
    EXPECT_EQ(image.GetWidth(), 20);
    EXPECT_EQ(effecttest::WordAt(image, 0, 0), 0xFF30D030u);
  }

  LImageBuffer one = effecttest::Filled(1, 1, 0xFF30D030, 2);
  RecordingHandler progress;
  // Half a pixel on either side of a single pixel: 1 + 2 x 0.5 = 2.
  EXPECT_EQ(ApplyBorder(Frame(0.5f), progress, one), EffectDone);
  EXPECT_EQ(one.GetWidth(), 2);

  LImageBuffer none;
  EXPECT_EQ(ApplyBorder(Frame(0.05f), progress, none), EffectFailed);
  // Borders that leave no canvas or no number are refused with the picture kept.
  for (float width : {-1.0f, -0.2f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    // NaN needs its own case because it compares false with everything, so a plain test for a
    // negative or too large width would let it pass.
    LImageBuffer image2 = effecttest::Filled(20, 10, 0xFF30D030);
    EXPECT_EQ(ApplyBorder(Frame(width), progress, image2), EffectFailed) << width;
    EXPECT_EQ(image2.GetWidth(), 20);
  }
  // The refusals above are reported by the return value alone.
  EXPECT_TRUE(progress.messages.empty());
}

}  // namespace
