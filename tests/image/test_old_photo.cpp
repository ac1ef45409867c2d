// The old-photo finishing passes on small images probed where the arithmetic is known: the
// contrast curve's points, the exposure table on RGBA images, the vignette's radii and the
// masked blur against a direct computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/colour/LExposureCurve.h"
#include "image/filters/MaskedBlur.h"
#include "image/filters/OldPhoto.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using effecttest::Filled;
using effecttest::RandomImage;
using effecttest::WordAt;
using imagetest::CancellingHandler;
using imagetest::PixelAt;
using imagetest::RowBytes;

// Probes the old-photo passes at pixels whose results can be worked out by hand: a contrast curve,
// an exposure table, a vignette and a masked blur. The passes change the image they are given and
// return 0 when done, 1 when cancelled or 2 when refused; apart from the vignette they take a
// progress handler that can stop them. The recording handler shows whether a pass put up a
// message, and DirectMaskedBlur rebuilds the blur from plain window sums for comparison.
class MessageCounter : public LDefaultProgressHandler {
 public:
  void ShowMessage(const char* text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

TEST(ContrastCurve, ControlPointsMapAndAlphaStays) {
  // A positive strength spreads the two points, 78 to 50 and 178 to 206; a negative one draws them
  // together, 58 to 70 and 198 to 186. Strength 0 is the identity.
  const struct {
    double strength;
    uint8_t in[2], out[2];
  } cases[] = {
      {double(0.9f), {78, 178}, {50, 206}},
      {double(-0.37f), {58, 198}, {70, 186}},
      {0.0, {64, 192}, {64, 192}},
  };
  for (const auto& c : cases) {
    for (int format : {PixelFormatBGRA32, PixelFormatRGBA32, PixelFormatRGB24}) {
      SCOPED_TRACE(std::to_string(c.strength) + " format " + std::to_string(format));
      // Red, green and blue of 0 + first point, alpha 0 (fully transparent).
      const uint32_t colour = uint32_t(c.in[0]) << 16 | uint32_t(c.in[1]) << 8;
      LImageBuffer image = Filled(3, 2, colour, format);
      MessageCounter handler;
      ASSERT_EQ(ApplyContrastCurve(c.strength, &handler, image), 0);
      // A format without alpha reads back as opaque, so the expected alpha depends on the format.
      // Blue is 0 and stays 0.
      const uint32_t want = (PixelFormatHasAlpha(format) ? 0 : 0xFF000000) |
                            uint32_t(c.out[0]) << 16 | uint32_t(c.out[1]) << 8;
      EXPECT_EQ(WordAt(image, 2, 1), want);
      EXPECT_TRUE(handler.messages.empty());
    }
  }
}

TEST(ContrastCurve, CancelledOrUnhandledLeavesTheImage) {
  LImageBuffer image = RandomImage(16, 8, PixelFormatBGRA32, 1);
  const std::vector<uint8_t> before = RowBytes(image);
  // Stopping at the first poll or at the second must leave the image as it was, so neither may
  // find it half changed.
  for (int from : {0, 1}) {
    CancellingHandler cancel(from);
    EXPECT_EQ(ApplyContrastCurve(0.9, &cancel, image), 1);
    EXPECT_EQ(RowBytes(image), before);
  }
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Create(4, 4, PixelFormatYUV420Video));
  EXPECT_EQ(ApplyContrastCurve(0.9, nullptr, yuv), 2);
  LImageBuffer empty;
  MessageCounter handler;
  EXPECT_EQ(ApplyContrastCurve(0.9, &handler, empty), 2);
  // An image that was never created is refused with 2 and exactly one message.
  EXPECT_EQ(handler.messages, std::vector<std::string>{"Out of memory"});
}

TEST(ExposureCurveOnCopy, RgbaRowsRunThroughTheTableAlphaStays) {
  LExposureCurve curve;
  curve.Compute(0.5754399299621582);
  // 256 x (1 - 0.5^0.57544) + 0.5 truncated.
  EXPECT_EQ(curve.table[128], 84);
  for (int format = PixelFormatBGRA32; format <= PixelFormatRGB24; ++format) {
    SCOPED_TRACE(format);
    LImageBuffer image = Filled(5, 3, 0x00804020, format);
    ASSERT_EQ(ApplyExposureCurveOnCopy(curve, nullptr, image), 0);
    const uint32_t got = WordAt(image, 4, 2);
    if (format == PixelFormatBGRA32 || format == PixelFormatRGBA32) {
      EXPECT_EQ(got, uint32_t(curve.table[0x80]) << 16 | uint32_t(curve.table[0x40]) << 8 |
                         curve.table[0x20]);
    }
    const int tolerance = format >= PixelFormatRGB565 && format <= PixelFormatXRGB1555 ? 8 : 0;
    EXPECT_NEAR(int(got >> 16 & 0xFF), curve.table[0x80], tolerance);
  }
  LExposureCurve identity;
  identity.Compute(1.0);
  LImageBuffer image = RandomImage(7, 3, PixelFormatRGBA32, 2);
  const std::vector<uint8_t> before = RowBytes(image);
  ASSERT_EQ(ApplyExposureCurveOnCopy(identity, nullptr, image), 0);
  EXPECT_EQ(RowBytes(image), before);
}

TEST(ExposureCurveOnCopy, CancellationKeepsTheImageAndRgbaRowsStopAfterTheFirst) {
  LExposureCurve zero;  // every level to 0
  LImageBuffer image = Filled(4, 600, 0xFFFFFFFF, PixelFormatRGBA32);
  CancellingHandler cancel;
  EXPECT_EQ(ApplyExposureCurveOnCopy(zero, &cancel, image), 1);
  EXPECT_EQ(WordAt(image, 0, 0), 0xFFFFFFFFu);

  CancellingHandler rows;
  // This call works in place: it stops after row 0, which is already black with its alpha kept,
  // while row 1 is still white. A caller that needs all or nothing has to go through
  // ApplyExposureCurveOnCopy.
  EXPECT_EQ(ApplyCurveToRows(zero, image, &rows), 1);
  EXPECT_EQ(WordAt(image, 3, 0), 0xFF000000u);
  EXPECT_EQ(WordAt(image, 0, 1), 0xFFFFFFFFu);
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Create(4, 4, PixelFormatYUV420Video));
  EXPECT_EQ(ApplyExposureCurveOnCopy(zero, nullptr, yuv), 2);
}

VignetteParams OldPhotoVignette() {
  VignetteParams v;
  v.innerShrink = double(0.14f);
  v.strength = 1.0;
  return v;
}

// The expected weights fit squared distances from the centre: w = 255 x (d x d - 35 x 35) / (80 x
// 80 - 35 x 35), cut to a whole number. The corner has d x d = 5000, so 255 x 3775 / 5175 = 186;
// just past the inner radius d = 36 gives 255 x 71 / 5175 = 3. Blending 200 towards black with 186
// leaves 200 x 69 / 255 = 54, which is 0x36.
TEST(Vignette, RadiiAndBlendsAtProbes) {
  const VignetteParams black = OldPhotoVignette();
  VignetteParams red = black;
  // The vignette's colour levels are 16 bits wide and this one acts as 255 on a pixel: the
  // corner's red becomes 54 + 186 = 240, 0xF0.
  red.colour.red = 0xFF00;
  VignetteParams inverted = black;
  inverted.innerShrink = -0.5;  // inner radius beyond the outer: the middle takes the colour
  const struct {
    const VignetteParams* params;
    int w, h;
    uint32_t fill;
    int x, y;
    uint32_t want;
  } cases[] = {
      // H = 100: ri = 35, ro = 80.
      {&black, 100, 100, 0xFFC8C8C8, 85, 50, 0xFFC8C8C8},
      {&black, 100, 100, 0xFFC8C8C8, 50, 50, 0xFFC8C8C8},
      {&black, 100, 100, 0xFFC8C8C8, 86, 50, 0xFFC5C5C5},  // w = 3
      {&black, 100, 100, 0xFFC8C8C8, 0, 0, 0xFF363636},    // w = 186
      {&black, 100, 100, 0x00C8C8C8, 0, 0, 0xBA363636},    // transparent becomes opaque in part
      {&red, 100, 100, 0xFFC8C8C8, 0, 0, 0xFFF03636},
      // Twice as wide: horizontal distances are halved, w = 62.
      {&black, 200, 100, 0xFFC8C8C8, 0, 50, 0xFF979797},
      {&inverted, 10, 10, 0xFFC8C8C8, 5, 5, 0xFF000000},
      // One row: every dx is 0, and 0 / 0 keeps the pixel.
      {&red, 9, 1, 0x80102030, 0, 0, 0x80102030},
      {&red, 9, 1, 0x80102030, 8, 0, 0x80102030},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.x) +
                 "," + std::to_string(c.y));
    LImageBuffer image = Filled(c.w, c.h, c.fill);
    // Alpha is blended too, towards opaque: a clear corner ends at 186, 0xBA. In the double-width
    // image the left edge counts as 100 / 2 = 50 from the centre, so w = 255 x 1275 / 5175 = 62.
    ASSERT_EQ(ApplyVignette(*c.params, image), 0);
    EXPECT_EQ(WordAt(image, c.x, c.y), c.want);
  }
}

TEST(Vignette, EveryKernelFormatAgreesWithFormatZero) {
  LImageBuffer reference = Filled(40, 30, 0xFFFFFFFF);
  ASSERT_EQ(ApplyVignette(OldPhotoVignette(), reference), 0);
  for (int format = PixelFormatBGR24; format <= PixelFormatRGB24; ++format) {
    SCOPED_TRACE(format);
    LImageBuffer image = Filled(40, 30, 0xFFFFFFFF, format);
    ASSERT_EQ(ApplyVignette(OldPhotoVignette(), image), 0);
    const int tolerance = format >= PixelFormatRGB565 && format <= PixelFormatXRGB1555 ? 9 : 0;
    for (int y = 0; y < 30; y += 7) {
      for (int x = 0; x < 40; x += 3) {
        // On white with a black vignette the blue level is 255 - w, so one channel is enough to
        // compare the weights.
        EXPECT_NEAR(WordAt(image, x, y) & 0xFF, WordAt(reference, x, y) & 0xFF, tolerance);
      }
    }
  }
  LImageBuffer empty;
  EXPECT_EQ(ApplyVignette(OldPhotoVignette(), empty), 2);
}

// The masked blur the slow way: mask from FillMaskRadial, then three rounds of a row blur and a
// column blur, every window summed pixel by pixel.
std::vector<uint32_t> DirectMaskedBlur(const LImageBuffer& image, const MaskedBlurParams& p) {
  const int w = image.GetWidth(), h = image.GetHeight();
  std::vector<float> mask(w * h);
  FillMaskRadial(p, nullptr, mask.data(), w, h);
  std::vector<uint32_t> pixels(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixels[y * w + x] = WordAt(image, x, y);
  }
  auto pass = [&](bool rows) {
    std::vector<uint32_t> out(pixels.size());
    const int length = rows ? w : h, count = rows ? h : w;
    for (int line = 0; line < count; ++line) {
      // Turns a step along the current line into a pixel index, so one body serves rows and
      // columns: with w = 13, step 5 of row 2 and step 2 of column 5 are both 31.
      auto at = [&](int i) { return rows ? line * w + i : i * w + line; };
      for (int i = 0; i < length; ++i) {
        const double weight = p.blurScale * mask[at(i)];
        const int r = int(weight);
        // A weight of 1.5 gives r = 1 and f = 0.5, halfway between the 3-pixel and the 5-pixel
        // mean. Only the target pixel's own weight counts, not those of its neighbours.
        const double f = weight - r;
        uint32_t word = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          auto mean = [&](int radius) {
            int64_t sum = 0;
            for (int k = i - radius; k <= i + radius; ++k) {
              sum += pixels[at(std::clamp(k, 0, length - 1))] >> shift & 0xFF;
            }
            return sum / (2 * radius + 1);
          };
          const int64_t a = mean(r), b = mean(r + 1);
          word |= uint32_t(int64_t(a + (b - a) * f)) << shift;
        }
        out[at(i)] = word;
      }
    }
    // The results replace the input only after the whole pass; written earlier, they would feed
    // into the windows of later pixels.
    pixels = out;
  };
  // The order of row and column passes matters, because every pass cuts its means to whole
  // numbers.
  for (int round = 0; round < 3; ++round) {
    pass(true);
    pass(false);
  }
  return pixels;
}

TEST(MaskedBlur, RadialMaskMatchesADirectComputation) {
  LImageBuffer image = RandomImage(13, 9, PixelFormatBGRA32, 4);
  // The mode is left at its default, which has to be the radial mask for the comparison to hold.
  MaskedBlurParams p;
  p.centreX = 6, p.centreY = 4, p.radiusA = 1, p.radiusB = 5, p.blurScale = 3;
  const std::vector<uint32_t> want = DirectMaskedBlur(image, p);
  ASSERT_EQ(ApplyMaskedBlur(p, nullptr, image), 0);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 13; ++x) ASSERT_EQ(WordAt(image, x, y), want[y * 13 + x]) << x << "," << y;
  }
}

TEST(MaskedBlur, ZeroMaskCopiesAndFlatImagesStayFlatInEveryFormat) {
  for (int format = PixelFormatBGRA32; format <= PixelFormatRGB24; ++format) {
    SCOPED_TRACE(format);
    MaskedBlurParams sharp;
    // The whole 17 x 11 image lies within 1000 of the centre, so each weight is 0 and blurScale 12
    // has nothing to scale.
    sharp.centreX = 8, sharp.centreY = 5, sharp.radiusA = sharp.radiusB = 1000;
    sharp.blurScale = 12;
    LImageBuffer image = RandomImage(17, 11, format, 6);
    const std::vector<uint8_t> before = RowBytes(image);
    ASSERT_EQ(ApplyMaskedBlur(sharp, nullptr, image), 0);
    EXPECT_EQ(RowBytes(image), before);

    for (int mode : {MaskedBlurRadial, MaskedBlurSquare, MaskedBlurElliptic, MaskedBlurUniform}) {
      MaskedBlurParams blur;
      blur.centreX = 3, blur.centreY = 3, blur.radiusA = 1, blur.radiusB = 4;
      blur.blurScale = 12, blur.mode = mode;
      LImageBuffer flat = Filled(17, 11, 0xFF3070B0, format);
      const std::vector<uint8_t> flatBytes = RowBytes(flat);
      ASSERT_EQ(ApplyMaskedBlur(blur, nullptr, flat), 0);
      // A mean of equal values is that value, so any change would come from rounding, packing or
      // the handling of the edges.
      EXPECT_EQ(RowBytes(flat), flatBytes) << "mode " << mode;
    }
  }
}

TEST(MaskedBlur, ModesDispatchAndFailuresAreReported) {
  LImageBuffer image = RandomImage(12, 10, PixelFormatBGR24, 8), direct;
  ASSERT_TRUE(direct.CopyFrom(image));
  MaskedBlurParams spin;
  spin.centreX = 6, spin.centreY = 5, spin.radiusA = 0, spin.radiusB = 6, spin.blurScale = 3;
  spin.mode = MaskedBlurSpin;
  ASSERT_EQ(ApplyMaskedBlur(spin, nullptr, image), 0);
  ASSERT_EQ(RadialMaskedBlur(spin, nullptr, direct), 0);
  // ApplyMaskedBlur hands the spin mode to RadialMaskedBlur, so both routes must give the same
  // bytes.
  EXPECT_EQ(RowBytes(image), RowBytes(direct));

  // Mode 5 blurs everywhere: a single bright pixel spreads to its neighbours.
  LImageBuffer dot = Filled(9, 9, 0xFF000000);
  PixelAt(dot, 4, 4)[0] = 255;
  MaskedBlurParams uniform;
  uniform.mode = MaskedBlurUniform;
  uniform.blurScale = 1;
  ASSERT_EQ(ApplyMaskedBlur(uniform, nullptr, dot), 0);
  EXPECT_LT(PixelAt(dot, 4, 4)[0], 255);

  MaskedBlurParams radial = spin;
  radial.mode = MaskedBlurRadial;
  for (int from : {0, 1, 3}) {
    CancellingHandler cancel(from);
    // Whether the first, second or fourth poll cancels, the call returns 1; the pixels are not
    // compared here.
    EXPECT_EQ(ApplyMaskedBlur(radial, &cancel, image), 1) << from;
  }
  LImageBuffer yuv, empty;
  ASSERT_TRUE(yuv.Create(4, 4, PixelFormatYUV420Full));
  EXPECT_EQ(ApplyMaskedBlur(radial, nullptr, yuv), 2);
  EXPECT_EQ(ApplyMaskedBlur(radial, nullptr, empty), 2);
}

}  // namespace
