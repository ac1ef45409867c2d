// The pastel pre-pass: hand-computed greys and primaries, every format against the overlay of
// the complemented, field-quantised luma, progress, and cancellation inside the luma step.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/EffectDispatchers.h"
#include "effects/OilPaintPastel.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/KernelPixelsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace {

using effectstest::Narrowed;
using effectstest::RawChannels;
using effectstest::RecordingHandler;
using effecttest::WordAt;

// Overlay of s on b, with a shift by 7 for the division. The halves meet without a jump: 127 under
// 128 gives 127, 128 under 127 gives 255 - (127 * 128 >> 7) = 128. A b of 0 or 255 comes back
// unchanged for every s.
int OverlayChannel(int b, int s) {
  return b < 128 ? (b * s) >> 7 : 255 - (((255 - b) * (255 - s)) >> 7);
}

// Grey 64 has s = 255 - 64 = 191 and becomes 64 * 191 >> 7 = 95 (0x5F); grey 192 has s = 63 and
// becomes 255 - (63 * 192 >> 7) = 161 (0xA1). The differing alphas must pass through.
TEST(OilPaintPastel, GreysMoveTowardTheMiddleExtremesStay) {
  const struct {
    uint32_t in, out;
  } cases[] = {
      {0x80000000, 0x80000000}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x40FF0000, 0x40FF0000},
      {0xFF0000FF, 0xFF0000FF}, {0x11404040, 0x115F5F5F}, {0xFF7F7F7F, 0xFF7F7F7F},
      {0xFF808080, 0xFF808080}, {0x00C0C0C0, 0x00A1A1A1},
  };
  for (const auto& c : cases) {
    LImageBuffer image = effecttest::Filled(3, 2, c.in);
    RecordingHandler progress;
    ASSERT_EQ(0, ApplyOilPaintPastelEffect(progress, image));
    EXPECT_EQ(c.out, WordAt(image, 2, 1)) << std::hex << c.in;
  }
  // White loses one step in the luma. The table cannot show it, because a channel of 255 stays 255
  // under any s.
  EXPECT_EQ(254, PastelLuma(255, 255, 255));
}

TEST(OilPaintPastel, EveryFormatOverlaysTheComplementedQuantisedLuma) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    for (const int size : {1, 23}) {
      LImageBuffer image = effecttest::RandomImage(size, size + 2, format, 30 + format);
      LImageBuffer before;
      ASSERT_TRUE(before.CopyFrom(image));
      RecordingHandler progress;
      ASSERT_EQ(0, ApplyOilPaintPastelEffect(progress, image));
      for (int y = 0; y < size + 2; ++y) {
        for (int x = 0; x < size; ++x) {
          // The luma from the kernels' widening, quantised to the format's fields by the grey
          // pixel, complemented and overlaid through the cursors.
          const uint32_t c = WordAt(before, x, y);
          int raw[3];
          RawChannels(before, x, y, raw);
          const uint32_t luma = uint32_t(PastelLuma(raw[0], raw[1], raw[2]));
          // The multiplication copies the luma into all three colours (95 becomes 0x5F5F5F).
          // Narrowing may then make them differ, as green has more bits in 5-6-5, so s is worked
          // out per channel below.
          const uint32_t grey = Narrowed(format, 0xFF000000 | luma * 0x010101u);
          uint32_t expected = c & 0xFF000000;
          for (int shift = 0; shift < 24; shift += 8) {
            const int s = 255 - int(grey >> shift & 0xFF);
            expected |= uint32_t(OverlayChannel(int(c >> shift & 0xFF), s)) << shift;
          }
          ASSERT_EQ(Narrowed(format, expected), WordAt(image, x, y)) << x << "," << y;
        }
      }
    }
  }
}

TEST(OilPaintPastel, ProgressAndCancellationInsideTheLumaStep) {
  const LImageBuffer source = effecttest::RandomImage(5, 4, PixelFormatBGR24, 2);
  LImageBuffer image;
  ASSERT_TRUE(image.CopyFrom(source));
  RecordingHandler progress;
  ASSERT_EQ(0, ApplyOilPaintPastelEffect(progress, image));
  EXPECT_EQ((std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}), progress.progress);

  // Poll 0 comes before the luma step, polls 1 and 2 after its first two rows.
  ASSERT_TRUE(image.CopyFrom(source));
  RecordingHandler cancelling(2);
  EXPECT_EQ(1, ApplyOilPaintPastelEffect(cancelling, image));
  // A cancel during the luma step must leave every byte as it was, so that step may not write to
  // the picture.
  EXPECT_EQ(0, memcmp(source.GetPixels(), image.GetPixels(), source.GetDataSize()));
  EXPECT_EQ((std::vector<double>{0.0, 0.25}), cancelling.progress);

  // Here the handler is cancelled from the start and the kernel is called directly, without the
  // dispatcher.
  QVOilPaintSettings none;
  RecordingHandler cancelled;
  cancelled.cancelled = true;
  EXPECT_EQ(1, OilPaintPastelKernel(none, cancelled, image));
  EXPECT_EQ(0, memcmp(source.GetPixels(), image.GetPixels(), source.GetDataSize()));

  LImageBuffer planar;
  ASSERT_TRUE(planar.Create(4, 4, PixelFormatYUV420Video));
  // A planar layout is refused with 2, distinct from the 1 of a cancel.
  EXPECT_EQ(2, OilPaintPastelKernel(none, progress, planar));
}

}  // namespace
