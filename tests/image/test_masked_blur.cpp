// Tone curves from control points, the curve job, the weight masks, the transposing row blur
// against a direct computation, and the radial and spin blurs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "image/filters/CurveApply.h"
#include "image/filters/MaskedBlur.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using effecttest::RandomImage;
using effecttest::WordAt;
using imagetest::CancellingHandler;
using imagetest::PixelAt;

// Checks tone curves, the job that runs them over an image, and the masked blurs from weight masks
// up to finished pixels. ComputeTable turns a curve's sorted points into a 256-entry table, in
// which the job looks up each channel. The mask fills turn centre and radii into one float per
// pixel; the row blur multiplies that by blurScale to get a window radius and writes its result
// transposed, so two passes blur both directions. The filter calls return 0 when done, 1 when
// cancelled and 2 when the input is refused.
TEST(CurveSettings, IdentityAndPointsOnTheDiagonalStayTheIdentity) {
  LCurveSettings curve;
  EXPECT_TRUE(curve.IsIdentity());
  EXPECT_EQ(curve.points.Count(), 2u);
  curve.ComputeTable();
  EXPECT_TRUE(curve.IsIdentity());
  // Unevenly spaced points on the diagonal.
  ASSERT_TRUE(curve.InsertPoint(10, 10));
  ASSERT_TRUE(curve.InsertPoint(200, 200));
  ASSERT_TRUE(curve.InsertPoint(64, 64));
  curve.ComputeTable();
  EXPECT_TRUE(curve.IsIdentity());
}

TEST(CurveSettings, PointsStayInXOrderAndEqualXGoesBehind) {
  LCurveSettings curve;
  curve.InsertPoint(100, 7);
  // x 50 arrives after x 100 and must still be sorted before it, while the second point at x 100
  // must follow the first.
  curve.InsertPoint(50, 1);
  curve.InsertPoint(100, 9);
  std::vector<std::pair<int, int>> got;
  for (const LCurvePoint* p = curve.points.First(); p; p = p->next) got.push_back({p->x, p->y});
  const std::vector<std::pair<int, int>> want = {{0, 0}, {50, 1}, {100, 7}, {100, 9}, {255, 255}};
  EXPECT_EQ(got, want);
}

TEST(CurveSettings, TablePassesThroughItsPointsAndStaysMonotone) {
  const struct {
    std::vector<std::pair<int, int>> points;  // besides (0, 0) and (255, 255)
  } cases[] = {
      {{{78, 50}, {178, 206}}},  // contrast up
      {{{58, 70}, {198, 186}}},  // contrast down
      {{{128, 200}}},            // brighten
      {{{30, 10}, {100, 90}, {101, 92}, {220, 250}}},
  };
  // Each case adds to the two corner points a new curve already holds, so the table must still run
  // from 0 to 255. The points at x 100 and 101 leave a smooth curve no room between them; the
  // monotone check catches any overshoot there.
  for (const auto& c : cases) {
    LCurveSettings curve;
    for (auto [x, y] : c.points) curve.InsertPoint(x, y);
    curve.ComputeTable();
    EXPECT_EQ(curve.table[0], 0);
    EXPECT_EQ(curve.table[255], 255);
    for (auto [x, y] : c.points) EXPECT_EQ(curve.table[x], y) << "at " << x;
    for (int i = 1; i < 256; ++i) ASSERT_GE(curve.table[i], curve.table[i - 1]) << "at " << i;
  }
}

TEST(CurveSettings, EndsHoldOutsideThePointsAndFewerThanTwoPointsChangeNothing) {
  LCurveSettings curve;
  curve.points.RemoveAll();
  curve.InsertPoint(20, 40);
  curve.InsertPoint(220, 180);
  curve.ComputeTable();
  EXPECT_EQ(curve.table[0], 40);
  EXPECT_EQ(curve.table[20], 40);
  EXPECT_EQ(curve.table[220], 180);
  EXPECT_EQ(curve.table[255], 180);
  // The slope is (180 - 40) / (220 - 20) = 0.7, so x 120 gives 40 + 100 x 0.7 = 110.
  EXPECT_EQ(curve.table[120], 110);  // two points: a straight line

  LCurveSettings single;
  single.points.RemoveAll();
  single.InsertPoint(10, 200);
  // One point spans no segment, so the table keeps the identity it was created with rather than
  // becoming a constant 200.
  single.ComputeTable();
  EXPECT_TRUE(single.IsIdentity());
}

TEST(LRowWorkerPool, ChannelCurvesThenMasterAlphaKeptInEveryFormat) {
  LCurveSettings master;
  for (int i = 0; i < 256; ++i) master.table[i] = uint8_t(255 - i);  // invert
  LRowWorkerPool job(master);
  // Halving and inverting do not commute, so red shows the order of the tables: 255 goes to 127 in
  // the red table and then to 128 in the master. Master first would give 0.
  for (int i = 0; i < 256; ++i) job.red.table[i] = uint8_t(i / 2);
  for (int format = PixelFormatBGRA32; format <= PixelFormatRGB24; ++format) {
    SCOPED_TRACE(format);
    LImageBuffer image;
    ASSERT_TRUE(image.Create(5, 3, format));
    const uint32_t colour = 0x40FF0000 | 0x00 << 8 | 0xFF;  // red 255, green 0, blue 255
    ASSERT_EQ(image.Fill(&colour), 0);
    const uint32_t before = WordAt(image, 4, 2);
    ASSERT_EQ(job.Run(image, nullptr), 0);
    const uint32_t after = WordAt(image, 4, 2);
    // Compared with the word read back after the fill, not with 0x40, because a format without
    // alpha cannot store that value.
    EXPECT_EQ(after >> 24, before >> 24);
    const uint32_t red = after >> 16 & 0xFF, green = after >> 8 & 0xFF, blue = after & 0xFF;
    // 16-bit fields keep only their top bits.
    const int tolerance = format >= PixelFormatRGB565 && format <= PixelFormatXRGB1555 ? 8 : 0;
    EXPECT_NEAR(red, 255 - 127, tolerance);
    EXPECT_NEAR(green, 255, tolerance);
    EXPECT_NEAR(blue, 0, tolerance);
  }
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Create(4, 4, PixelFormatYUV420Full));
  EXPECT_EQ(job.Run(yuv, nullptr), 2);
  LImageBuffer image = RandomImage(8, 8, PixelFormatBGRA32, 1);
  const std::vector<uint8_t> before = imagetest::RowBytes(image);
  CancellingHandler cancel;
  EXPECT_EQ(job.Run(image, &cancel), 1);
  EXPECT_EQ(imagetest::RowBytes(image), before);
}

MaskedBlurParams Params(double cx, double cy, double a, double b, double c = 0, double d = 0) {
  MaskedBlurParams p;
  p.centreX = cx, p.centreY = cy;
  p.radiusA = a, p.radiusB = b, p.radiusC = c, p.radiusD = d;
  return p;
}

// Distances here include half a pixel: (14, 10) lies hypot(4.5, 0.5) = 4.53 from (10, 10), and
// with radii 2 and 6 the radial weight is 2.53 / 4 = 0.63. The square mask takes the larger of the
// two axis distances and squares the fraction: (13, 10) gives (3.5 - 2) / 4 = 0.375 and a weight
// of 0.14. The elliptic mask adds the squared axis fractions, measured from the centre, and
// squares the sum.
TEST(WeightMasks, WeightsAtChosenPixels) {
  constexpr int W = 40, H = 24;
  std::vector<float> radial(W * H), square(W * H), elliptic(W * H), wide(W * H);
  // Radii in either order.
  ASSERT_TRUE(FillMaskRadial(Params(10, 10, 6, 2), nullptr, radial.data(), W, H));
  ASSERT_TRUE(FillMaskSquare(Params(10, 10, 2, 6), nullptr, square.data(), W, H));
  ASSERT_TRUE(FillMaskElliptic(Params(20, 10, 2, 4, 6, 12), nullptr, elliptic.data(), W, H));
  ASSERT_TRUE(FillMaskElliptic(Params(20, 10, 2, 4), nullptr, wide.data(), W, H));
  const struct {
    const std::vector<float>* mask;
    int x, y;
    double weight;
  } cases[] = {
      {&radial, 10, 10, 0},
      {&radial, 14, 10, (std::hypot(4.5, 0.5) - 2) / 4},
      {&radial, 17, 10, 1},
      {&radial, 0, 0, 1},
      {&square, 10, 10, 0},
      {&square, 13, 10, (1.5 / 4) * (1.5 / 4)},
      {&square, 15, 15, (3.5 / 4) * (3.5 / 4)},
      {&square, 15, 10, (3.5 / 4) * (3.5 / 4)},
      {&square, 16, 10, (4.5 / 4) * (4.5 / 4)},  // the frame [4, 16] holds its edge
      {&square, 17, 10, 1},
      {&elliptic, 20, 10, 0},
      {&elliptic, 28, 10, std::pow(std::pow(8.5 / 12, 2) + std::pow(0.5 / 4, 2), 2)},
      {&elliptic, 20, 13, std::pow(std::pow(0.5 / 12, 2) + std::pow(3.5 / 4, 2), 2)},
      {&elliptic, 32, 10, 1},
      // Without horizontal radii the ellipses are twice as wide as high.
      {&wide, 23, 10, 0},
      {&wide, 26, 10, std::pow(std::pow(6.5 / 8, 2) + std::pow(0.5 / 4, 2), 2)},
  };
  for (const auto& c : cases) {
    // Square weights may pass 1: (16, 10) is 6.5 away, beyond the radius 6, yet still in the
    // frame, and gets 1.125 squared, about 1.27. Users of the mask cannot take 1 as its upper
    // bound.
    EXPECT_NEAR((*c.mask)[c.y * W + c.x], c.weight, 1e-6) << c.x << "," << c.y;
  }
}

TEST(WeightMasks, EqualRadiiAndCancellation) {
  constexpr int W = 9, H = 9;
  std::vector<float> mask(W * H, -1);
  // With both radii 2 the ramp has no width, and dividing by it would give infinity or no number;
  // the mask must be a hard step instead.
  ASSERT_TRUE(FillMaskSquare(Params(4, 4, 2, 2), nullptr, mask.data(), W, H));
  for (float w : mask) EXPECT_TRUE(w == 0 || w == 1) << w;
  EXPECT_EQ(mask[4 * W + 4], 0);
  EXPECT_EQ(mask[4 * W + 7], 1);
  ASSERT_TRUE(FillMaskRadial(Params(4, 4, 3, 3), nullptr, mask.data(), W, H));
  EXPECT_EQ(mask[4 * W + 4], 0);
  EXPECT_EQ(mask[4 * W + 8], 1);
  CancellingHandler cancel(2);
  EXPECT_FALSE(FillMaskElliptic(Params(4, 4, 1, 2), &cancel, mask.data(), W, H));
  // The handler lets two polls pass and cancels on the third. Exactly three polls show that the
  // fill stops asking at the first refusal.
  EXPECT_EQ(cancel.polls, 3);
}

// The blur of one row written the slow way: every window summed pixel by pixel.
uint32_t DirectBlur(const std::vector<uint32_t>& row, int x, double h) {
  const int n = int(row.size());
  // Samples beyond either end repeat the end pixel, so the divisor stays 2r + 1 everywhere. The
  // division drops the remainder, which the filter has to match exactly.
  auto mean = [&](int r, int shift) {
    int64_t sum = 0;
    for (int k = x - r; k <= x + r; ++k) sum += row[std::clamp(k, 0, n - 1)] >> shift & 0xFF;
    return sum / (2 * r + 1);
  };
  const int r = int(std::floor(h));
  // A fractional radius mixes two window sizes: h = 1.25 takes three quarters of the 3-pixel mean
  // and one quarter of the 5-pixel mean.
  const double f = h - r;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t a = mean(r, shift), b = mean(r + 1, shift);
    // The means are signed because b - a can be negative: a = 100, b = 97 and f = 0.25 give 99.25,
    // cut to 99.
    out |= uint32_t(int64_t(a + (b - a) * f)) << shift;
  }
  return out;
}

TEST(BlurRowsTransposed, MatchesADirectComputationInBothMaskOrders) {
  constexpr int W = 11, H = 4;
  std::mt19937 random(7);
  std::vector<float> mask(W * H);
  for (float& w : mask) w = float(random() % 1000) / 999.0f;
  mask[0] = 0;
  MaskedBlurParams params;
  params.blurScale = 2.5;
  for (int format : {PixelFormatBGRA32, PixelFormatRGB24, PixelFormatRGB565}) {
    SCOPED_TRACE(format);
    LImageBuffer source = RandomImage(W, H, format, 3), rows, back;
    ASSERT_TRUE(rows.Create(H, W, format));
    ASSERT_EQ(BlurRowsTransposed(params, nullptr, source, rows, mask.data(), true), 0);
    for (int y = 0; y < H; ++y) {
      std::vector<uint32_t> row(W);
      for (int x = 0; x < W; ++x) row[x] = WordAt(source, x, y);
      for (int x = 0; x < W; ++x) {
        const uint32_t want = DirectBlur(row, x, params.blurScale * mask[y * W + x]);
        // The destination's own packing of the expected word.
        LImageBuffer one;
        // Packing through the same format loses the same low bits as the filter's output, so the
        // comparison can be exact even for RGB565.
        one.Create(1, 1, format);
        GetPixelPackFunction(format)(one.GetWritablePixels(), want);
        ASSERT_EQ(WordAt(rows, y, x), WordAt(one, 0, 0)) << x << "," << y;
      }
    }
    // The way back reads the mask transposed: each weight stays with its pixel.
    ASSERT_TRUE(back.Create(W, H, format));
    // The input is the output of the first pass, in which each row holds one original column. With
    // the flag false, step y along row x takes its weight from y * W + x.
    ASSERT_EQ(BlurRowsTransposed(params, nullptr, rows, back, mask.data(), false), 0);
    for (int x = 0; x < W; ++x) {
      std::vector<uint32_t> column(H);
      for (int y = 0; y < H; ++y) column[y] = WordAt(rows, y, x);
      for (int y = 0; y < H; ++y) {
        LImageBuffer one;
        one.Create(1, 1, format);
        GetPixelPackFunction(format)(one.GetWritablePixels(),
                                     DirectBlur(column, y, params.blurScale * mask[y * W + x]));
        ASSERT_EQ(WordAt(back, x, y), WordAt(one, 0, 0)) << x << "," << y;
      }
    }
  }
}

TEST(BlurRowsTransposed, ZeroWeightsCopyAndBadInputIsRefused) {
  LImageBuffer source = RandomImage(6, 5, PixelFormatBGRA32, 9), rows, wrong;
  std::vector<float> zeros(30, 0.0f), odd(30, NAN);
  // Converting NaN or infinity to an integer radius is undefined in C++, so the blur has to catch
  // such weights before it picks a window.
  odd[3] = -5;
  odd[4] = INFINITY;
  MaskedBlurParams params;
  params.blurScale = 12;
  ASSERT_TRUE(rows.Create(5, 6, PixelFormatBGRA32));
  ASSERT_EQ(BlurRowsTransposed(params, nullptr, source, rows, zeros.data(), true), 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) ASSERT_EQ(WordAt(rows, y, x), WordAt(source, x, y));
  }
  // No number and negative weights blur nothing; an infinite one takes the row's mean.
  ASSERT_EQ(BlurRowsTransposed(params, nullptr, source, rows, odd.data(), true), 0);
  EXPECT_EQ(WordAt(rows, 0, 0), WordAt(source, 0, 0));
  EXPECT_EQ(WordAt(rows, 0, 3), WordAt(source, 3, 0));

  ASSERT_TRUE(wrong.Create(6, 5, PixelFormatBGRA32));
  EXPECT_EQ(BlurRowsTransposed(params, nullptr, source, wrong, zeros.data(), true), 2);
  EXPECT_EQ(BlurRowsTransposed(params, nullptr, source, rows, nullptr, true), 2);
  CancellingHandler cancel;
  EXPECT_EQ(BlurRowsTransposed(params, &cancel, source, rows, zeros.data(), true), 1);
}

TEST(RadialMaskedBlur, CentreCopiedAndSamplesAlongOrAcrossTheRay) {
  LImageBuffer image = RandomImage(9, 9, PixelFormatBGRA32, 5);
  // Pixel (6, 4) is 2 from the integer centre, where radii 0 and 2 give weight 1; with blurScale 1
  // the window is one step each way, three samples.
  MaskedBlurParams p = Params(4.7, 4.2, 0, 2);  // the integer centre is (4, 4)
  p.blurScale = 1;
  auto mean = [](std::initializer_list<uint32_t> words) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      uint32_t sum = 0;
      for (uint32_t w : words) sum += w >> shift & 0xFF;
      out |= (sum / uint32_t(words.size())) << shift;
    }
    return out;
  };
  const struct {
    int mode;
    // at62 is compared with pixel (6, 4) and at44 with pixel (4, 4).
    uint32_t at62, at44;
  } cases[] = {
      // Zoom: along the ray from the centre, (5, 4) (6, 4) (7, 4).
      {MaskedBlurZoom, mean({WordAt(image, 5, 4), WordAt(image, 6, 4), WordAt(image, 7, 4)}),
       WordAt(image, 4, 4)},
      // Spin: across it, (6, 3) (6, 4) (6, 5).
      {MaskedBlurSpin, mean({WordAt(image, 6, 3), WordAt(image, 6, 4), WordAt(image, 6, 5)}),
       WordAt(image, 4, 4)},
  };
  for (const auto& c : cases) {
    LImageBuffer copy;
    ASSERT_TRUE(copy.CopyFrom(image));
    p.mode = c.mode;
    ASSERT_EQ(RadialMaskedBlur(p, nullptr, copy), 0);
    EXPECT_EQ(WordAt(copy, 6, 4), c.at62) << c.mode;
    EXPECT_EQ(WordAt(copy, 4, 4), c.at44) << c.mode;
    // Within radius A nothing blurs: (4, 5) is 1 away, below A = 2 of the next case.
  }
  LImageBuffer copy;
  ASSERT_TRUE(copy.CopyFrom(image));
  p.radiusA = 2, p.radiusB = 4, p.blurScale = 3;
  ASSERT_EQ(RadialMaskedBlur(p, nullptr, copy), 0);
  EXPECT_EQ(WordAt(copy, 4, 5), WordAt(image, 4, 5));
  EXPECT_EQ(WordAt(copy, 5, 5), WordAt(image, 5, 5));

  const std::vector<uint8_t> before = imagetest::RowBytes(image);
  CancellingHandler cancel;
  EXPECT_EQ(RadialMaskedBlur(p, &cancel, image), 1);
  EXPECT_EQ(imagetest::RowBytes(image), before);
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Create(4, 4, PixelFormatYUV420Full));
  EXPECT_EQ(RadialMaskedBlur(p, nullptr, yuv), 2);
}

TEST(RadialMaskedBlur, EqualRadiiAndHugeScalesStayBounded) {
  LImageBuffer image = RandomImage(7, 5, PixelFormatRGB24, 11);
  const uint32_t flat = 0xFF336699;
  ASSERT_EQ(image.Fill(&flat), 0);
  MaskedBlurParams p = Params(3, 2, 1, 1);
  // Equal radii leave no ramp to divide by, and a radius near 1e12 would neither fit an int nor
  // finish, so the filter must bound it. In a flat image any mean equals the fill, whatever the
  // bound.
  p.blurScale = 1e12;
  p.mode = MaskedBlurZoom;
  ASSERT_EQ(RadialMaskedBlur(p, nullptr, image), 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) EXPECT_EQ(WordAt(image, x, y), flat);
  }
}

}  // namespace
