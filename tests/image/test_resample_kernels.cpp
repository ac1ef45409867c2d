// The two-tap and nearest-neighbour kernels: the stepping tables of both axes, the 16-bit blends,
// refusals, large scale factors and that every output pixel is written.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "image/geometry/ResampleKernels.h"
#include "image/model/LImageBuffer.h"
#include "tests/image/ImageTestUtil.h"

namespace {

// One output pixel: source pixel i, or the blend of i and i + 1 with weight w (of 256).
struct Expect {
  int i;
  // With 0 pixel i is a plain copy and i + 1 is not looked at, so i may then be the last pixel.
  int w;
};

// Works for rising and falling pairs: 10 and 50 at 127 give (2560 + 5080) >> 8 = 29, and 250 and
// 225 at 127 give (64000 - 3175) >> 8 = 237. The sum lies between a * 256 and b * 256, so it is
// never negative.
uint8_t Blend(uint8_t a, uint8_t b, int w) {
  return static_cast<uint8_t>((a * 256 + (b - a) * w) >> 8);
}

// A format-1 pixel whose three bytes differ from those of its neighbours.
void SetPixel(uint8_t* p, int i) {
  // The casts wrap on purpose-sized inputs: i = 8 gives 330, stored as 74. The second byte falls
  // as i grows while the first climbs, so blends are tried in both directions.
  p[0] = static_cast<uint8_t>(10 + 40 * i);
  p[1] = static_cast<uint8_t>(250 - 25 * i);
  p[2] = static_cast<uint8_t>(7 * i * i);
}

std::vector<uint8_t> ExpectedPixels(const std::vector<Expect>& expect, const uint8_t* source) {
  std::vector<uint8_t> out;
  for (const Expect& e : expect) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t a = source[3 * e.i + c];
      out.push_back(e.w ? Blend(a, source[3 * (e.i + 1) + c], e.w) : a);
    }
  }
  return out;
}

// Enlarging or shrinking from one length to another. An empty column list means that image rows
// follow the same steps as the pixels of a row.
struct StepCase {
  int from;
  int to;
  std::vector<Expect> row;     // a row's horizontal step
  std::vector<Expect> column;  // the rows of an image, where they differ
};

// A weight of 127 is table entry 2, that is 255 / 2 rounded down, for a blend halfway between two
// source pixels. The axes part ways when shrinking: 4 -> 2 ends a row with a blend of pixels 2 and
// 3, while down the image the last output is a copy of row 3.
const std::vector<StepCase> kSteps = {
    {2, 3, {{0, 0}, {1, 0}, {1, 0}}, {}},
    {3, 5, {{0, 0}, {1, 0}, {1, 127}, {2, 0}, {2, 0}}, {}},
    {3, 6, {{0, 0}, {0, 127}, {1, 0}, {1, 127}, {2, 0}, {2, 0}}, {}},
    {4, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}},
    {4, 2, {{0, 0}, {2, 127}}, {{0, 0}, {3, 0}}},
    {4, 3, {{0, 0}, {1, 0}, {2, 127}}, {{0, 0}, {1, 0}, {3, 0}}},
    {9,
     5,
     {{0, 0}, {1, 0}, {2, 127}, {4, 127}, {6, 127}},
     {{0, 0}, {1, 0}, {2, 127}, {4, 127}, {8, 0}}},
};

TEST(ResampleKernels, ReciprocalTable) {
  const uint8_t* table = GetReciprocal255Table();
  // Entry n is 255 / n rounded down, for example 255 / 7 = 36, and entry 0 holds 0 because there
  // is nothing to divide by. From 128 on the quotient is always 1.
  const uint8_t first[] = {0, 255, 127, 85, 63, 51, 42, 36, 31, 28, 25};
  EXPECT_EQ(0, memcmp(table, first, sizeof first));
  for (int i = 128; i < 256; ++i) EXPECT_EQ(1, table[i]) << i;
}

TEST(ResampleKernels, RowStepsFollowTheErrorTerms) {
  for (const StepCase& c : kSteps) {
    std::vector<uint8_t> source(3 * c.from);
    for (int i = 0; i < c.from; ++i) SetPixel(&source[3 * i], i);
    std::vector<uint8_t> out(3 * c.to, 0xEE);
    // The last two arguments are the last output index and the last source index, not counts.
    // Passing the lengths themselves would shift the steps and run past both buffers.
    WidenRowLinear<PixelFormatBGR24>(GetReciprocal255Table(), out.data(), source.data(), c.to - 1,
                                     c.from - 1);
    EXPECT_EQ(ExpectedPixels(c.row, source.data()), out) << c.from << " -> " << c.to;
  }
}

// The same tables along the rows of an image, through the kernel (the columns are copied).
TEST(ResampleKernels, RowsOfAnImageFollowTheErrorTerms) {
  for (const StepCase& c : kSteps) {
    LImageBuffer source, destination;
    // Two equal columns, because the kernel refuses a side of one pixel. Going from 2 to 2 copies
    // across, which leaves only the vertical steps to be seen.
    ASSERT_TRUE(source.Create(2, c.from, PixelFormatBGR24));
    ASSERT_TRUE(destination.Create(2, c.to, PixelFormatBGR24));
    std::vector<uint8_t> column(3 * c.from);
    for (int y = 0; y < c.from; ++y) {
      SetPixel(&column[3 * y], y);
      for (int x = 0; x < 2; ++x) memcpy(imagetest::PixelAt(source, x, y), &column[3 * y], 3);
    }
    LinearResampleParams params;
    params.weights = GetReciprocal255Table();
    ASSERT_EQ(0, LinearResampleKernel<PixelFormatBGR24>(params, destination, source));
    const std::vector<uint8_t> expected =
        ExpectedPixels(c.column.empty() ? c.row : c.column, column.data());
    for (int y = 0; y < c.to; ++y) {
      for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(0, memcmp(&expected[3 * y], imagetest::PixelAt(destination, x, y), 3))
            << c.from << " -> " << c.to << " row " << y;
      }
    }
  }
}

// 16-bit pixels blend through their widened channels: the values worked out by hand for white
// and black blended with weight 127 (3 -> 5 puts that blend at position 2), and format 3's alpha
// bit following the weight (2 -> 7 gives weights 85 and 170 at positions 1 and 2).
TEST(ResampleKernels, SixteenBitBlends) {
  struct Case {
    int format;
    std::vector<uint16_t> source;
    int to;
    std::vector<uint16_t> expected;
  };
  // White to black at weight 127 leaves 255 * 129 >> 8 = 128 per channel, which packs to fields
  // 16, 32, 16 and so to 0x8410 in RGB565. In the 2 -> 7 rows the weights 85 and 170 leave 170 and
  // 85, fields 21 and 10. Alpha follows in format 3: 170 sets bit 15 in 0xD6B5, and 85 leaves it
  // clear in 0x294A. Format 4 gives 0xA94A there instead.
  const std::vector<Case> cases = {
      {PixelFormatRGB565, {0xFFFF, 0xFFFF, 0x0000}, 5, {0xFFFF, 0xFFFF, 0x8410, 0x0000, 0x0000}},
      {PixelFormatARGB1555, {0xFFFF, 0xFFFF, 0x0000}, 5, {0xFFFF, 0xFFFF, 0xC210, 0x0000, 0x0000}},
      // Format 4 sets bit 15 of blends and keeps copied words as they are.
      {PixelFormatXRGB1555, {0x7FFF, 0x7FFF, 0x0000}, 5, {0x7FFF, 0x7FFF, 0xC210, 0x0000, 0x0000}},
      {PixelFormatARGB1555, {0xFFFF, 0x0000}, 7, {0xFFFF, 0xD6B5, 0x294A, 0, 0, 0, 0}},
      {PixelFormatXRGB1555, {0xFFFF, 0x0000}, 7, {0xFFFF, 0xD6B5, 0xA94A, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> out(c.to, 0x1234);
    const int A = static_cast<int>(c.source.size()) - 1;
    const auto* in = reinterpret_cast<const uint8_t*>(c.source.data());
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    // The format is a template argument and must be known at compile time, so the run-time value
    // is turned into one of three instances here.
    switch (c.format) {
      case PixelFormatRGB565:
        WidenRowLinear<PixelFormatRGB565>(GetReciprocal255Table(), o, in, c.to - 1, A);
        break;
      case PixelFormatARGB1555:
        WidenRowLinear<PixelFormatARGB1555>(GetReciprocal255Table(), o, in, c.to - 1, A);
        break;
      default:
        WidenRowLinear<PixelFormatXRGB1555>(GetReciprocal255Table(), o, in, c.to - 1, A);
        break;
    }
    EXPECT_EQ(c.expected, out) << "format " << c.format << " to " << c.to;
  }
}

TEST(ResampleKernels, SidesOfOnePixelAreRefusedAndLeaveTheDestination) {
  // Source width, source height, destination width and destination height are each 1 in turn, with
  // the other sides usable.
  const int sizes[][4] = {{1, 5, 4, 4}, {5, 1, 4, 4}, {5, 5, 1, 4}, {5, 5, 4, 1}};
  for (const auto& s : sizes) {
    for (int format = 0; format <= 5; ++format) {
      LImageBuffer source, destination;
      ASSERT_TRUE(source.Create(s[0], s[1], format));
      ASSERT_TRUE(destination.Create(s[2], s[3], format));
      imagetest::FillPattern(source, 3);
      // A different seed from the source's, so that pixels copied before the refusal would alter
      // the bytes saved below.
      imagetest::FillPattern(destination, 99);
      const std::vector<uint8_t> before = imagetest::RowBytes(destination);
      LinearResampleParams params;
      params.weights = GetReciprocal255Table();
      EXPECT_EQ(2, RunLinearResampleKernel(format, params, destination, source));
      EXPECT_EQ(before, imagetest::RowBytes(destination));
    }
  }
  LImageBuffer a, b;
  ASSERT_TRUE(a.Create(4, 4, PixelFormatRGB24));
  ASSERT_TRUE(b.Create(4, 4, PixelFormatRGB24));
  // No weight table is set here. The nearest-neighbour call further down takes none and refuses as
  // well, so its result does not hinge on the table.
  LinearResampleParams params;
  EXPECT_EQ(2, RunLinearResampleKernel(PixelFormatRGB24, params, b, a));
  ResampleSourceRect whole = kWholeSourceRect;
  EXPECT_EQ(2, RunNearestResampleKernel(PixelFormatRGB24, whole, b, a));
}

// Flat images stay flat at every size pair and format: a pixel the kernels skipped would keep
// the destination's other colour.
TEST(ResampleKernels, EveryPixelIsWritten) {
  // Several pairs enlarge one axis while shrinking the other. 2 -> 700 and 2 -> 600 enlarge by 350
  // and 300, beyond what a byte-sized run length could count.
  const int sizes[][4] = {{2, 2, 700, 3},   {700, 3, 2, 2}, {5, 7, 13, 3},    {13, 3, 5, 7},
                          {300, 2, 2, 600}, {2, 2, 2, 600}, {64, 64, 63, 65}, {3, 600, 3, 2}};
  // The first step bytes make up a pixel. Bit 7 of the second byte is bit 15 of a 16-bit word and
  // has to be set: format 4 sets that bit in blends, so with it clear the blended pixels would
  // differ from the copied ones.
  const uint8_t flat[4] = {0x35, 0xCA, 0x5C, 0xA3};
  for (const auto& s : sizes) {
    for (int format = 0; format <= 5; ++format) {
      const int step = GetPixelFormatStep(format);
      for (int method = 0; method < 2; ++method) {
        LImageBuffer source, destination;
        ASSERT_TRUE(source.Create(s[0], s[1], format));
        ASSERT_TRUE(destination.Create(s[2], s[3], format));
        for (int y = 0; y < s[1]; ++y) {
          for (int x = 0; x < s[0]; ++x) memcpy(imagetest::PixelAt(source, x, y), flat, step);
        }
        // None of the flat bytes is 0, so a pixel left unwritten fails the comparison.
        memset(destination.GetWritablePixels(), 0x00, destination.GetDataSize());
        LinearResampleParams params;
        params.weights = GetReciprocal255Table();
        const int result =
            method ? RunLinearResampleKernel(format, params, destination, source)
                   : RunNearestResampleKernel(format, kWholeSourceRect, destination, source);
        ASSERT_EQ(0, result);
        for (int y = 0; y < s[3]; ++y) {
          for (int x = 0; x < s[2]; ++x) {
            ASSERT_EQ(0, memcmp(flat, imagetest::PixelAt(destination, x, y), step))
                << "format " << format << " method " << method << " " << s[0] << "x" << s[1]
                << " -> " << s[2] << "x" << s[3] << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// Enlarging 256 times or more gives runs of more than 255 pending pixels or rows: the ramp
// between two pixels must stay monotonic instead of wrapping into a saw.
TEST(ResampleKernels, LargeScaleFactorsKeepTheRamp) {
  // From two pixels these are enlargements by 150, 300 and 600, so the lengths lie on both sides
  // of the limit of 255.
  for (const int to : {300, 600, 1200}) {
    const uint8_t source[6] = {0, 0, 0, 255, 255, 255};
    std::vector<uint8_t> row(3 * to, 0xEE);
    WidenRowLinear<PixelFormatBGR24>(GetReciprocal255Table(), row.data(), source, to - 1, 1);
    LImageBuffer image, tall;
    ASSERT_TRUE(image.Create(2, 2, PixelFormatBGR24));
    ASSERT_TRUE(tall.Create(2, to, PixelFormatBGR24));
    // Six bytes are both pixels of a row. The image goes from a black row to a white one, the
    // vertical twin of the ramp in source.
    memset(imagetest::PixelAt(image, 0, 0), 0, 6);
    memset(imagetest::PixelAt(image, 0, 1), 255, 6);
    memset(tall.GetWritablePixels(), 0xEE, tall.GetDataSize());
    LinearResampleParams params;
    params.weights = GetReciprocal255Table();
    ASSERT_EQ(0, LinearResampleKernel<PixelFormatBGR24>(params, tall, image));
    EXPECT_EQ(0, row[0]);
    EXPECT_EQ(255, row[3 * (to - 1)]);
    // Equal neighbours are allowed, since 8-bit values must repeat in a ramp this long; only a
    // step down fails.
    for (int i = 1; i < to; ++i) {
      ASSERT_GE(row[3 * i], row[3 * (i - 1)]) << to << " at " << i;
      ASSERT_GE(*imagetest::PixelAt(tall, 1, i), *imagetest::PixelAt(tall, 1, i - 1))
          << to << " row " << i;
    }
  }
}

TEST(ResampleKernels, NearestSamplesPixelCentres) {
  struct Case {
    int from;
    int to;
    ResampleSourceRect window;
    std::vector<int> columns;
  };
  // Output i takes the source pixel under x + (i + 0.5) * w / to. For 4 -> 2 these centres are 1.0
  // and 3.0, and for 2 -> 4 they are 0.25, 0.75, 1.25 and 1.75. The last window keeps 2 of its 10
  // columns and samples at 4.5 and 5.5; uncut, its first centre would be 4 + 2.5 = 6.5, outside
  // the source.
  const std::vector<Case> cases = {
      {4, 2, kWholeSourceRect, {1, 3}},
      {2, 4, kWholeSourceRect, {0, 0, 1, 1}},
      {6, 3, {2, 0, 3, 1}, {2, 3, 4}},
      {6, 2, {4, 0, 10, 1}, {4, 5}},  // the window is cut at the source's end
  };
  for (int format = 0; format <= 5; ++format) {
    const int step = GetPixelFormatStep(format);
    for (const Case& c : cases) {
      LImageBuffer source, destination;
      ASSERT_TRUE(source.Create(c.from, 1, format));
      ASSERT_TRUE(destination.Create(c.to, 1, format));
      imagetest::FillPattern(source, 11);
      ASSERT_EQ(0, RunNearestResampleKernel(format, c.window, destination, source));
      for (int i = 0; i < c.to; ++i) {
        EXPECT_EQ(0, memcmp(imagetest::PixelAt(source, c.columns[i], 0),
                            imagetest::PixelAt(destination, i, 0), step))
            << "format " << format << " " << c.from << " -> " << c.to << " at " << i;
      }
    }
  }
}

// Windows that map outside the source fail and write nothing.
TEST(ResampleKernels, NearestWindowsOutsideTheSourceFail) {
  // Overlapping the source is not enough: the first window spans -3 to 1 and so covers column 0,
  // yet the whole call fails. The NaN width compares false with everything, so a check written
  // only to spot values out of range would let it through.
  const ResampleSourceRect windows[] = {{-3, 0, 4, 4},
                                        {0, -3, 4, 4},
                                        {5, 0, 4, 4},
                                        {0, 9, 4, 4},
                                        {0, 0, std::numeric_limits<double>::quiet_NaN(), 4}};
  for (const ResampleSourceRect& w : windows) {
    LImageBuffer source, destination;
    ASSERT_TRUE(source.Create(4, 4, PixelFormatBGRA32));
    ASSERT_TRUE(destination.Create(4, 4, PixelFormatBGRA32));
    imagetest::FillPattern(source, 1);
    imagetest::FillPattern(destination, 77);
    const std::vector<uint8_t> before = imagetest::RowBytes(destination);
    EXPECT_EQ(2, NearestResampleKernel<PixelFormatBGRA32>(w, destination, source));
    // Unchanged bytes mean that the window is judged before the first pixel is written.
    EXPECT_EQ(before, imagetest::RowBytes(destination));
  }
}

}  // namespace
