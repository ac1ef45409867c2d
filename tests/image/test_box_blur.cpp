// Box blur passes on band threads: the clipped moving mean per line, the same bytes whatever
// the banding, cancellation between passes, and refused jobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "image/filters/BoxBlur.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using imagetest::RowBytes;

// Blurs generated noise with the threaded box blur and compares the bytes with a slow reference
// that works through colour words. MakeNoise fills the pixels from a seed, so a case gives the
// same image in each run, and leaves row padding alone. ReferencePass reads an image into words,
// averages line by line and writes the words back; the tests run it for the row passes first and
// the column passes after them. Blur packs its arguments into a job and hands back the result
// code, which the tests expect to be 0 when done, 1 when cancelled and 2 when refused.
LImageBuffer MakeNoise(int width, int height, int format, uint32_t seed) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, format));
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetWritablePixels() + y * image.GetStride();
    for (uint64_t i = 0; i < image.GetMinimumRowBytes(); ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(state >> 24);
    }
  }
  return image;
}

// Lists the pixels in the order of the given walk. ReferencePass relies on orientation 0 running
// along rows and 4 running down columns, so that a line is always contiguous in the vector.
std::vector<uint32_t> ReadWords(const LImageBuffer& image, int orientation) {
  std::vector<uint32_t> words;
  for (LImagePixelReader in(image, orientation); in.HasMore(); in.Next()) {
    words.push_back(in.GetPixel());
  }
  return words;
}

// Takes the words in the order ReadWords gives for the same orientation. There must be one word
// for each pixel, as the index is not checked.
void WriteWords(LImageBuffer& image, int orientation, const std::vector<uint32_t>& words) {
  size_t i = 0;
  for (LImagePixelWriter out(image, orientation); out.HasMore(); out.Next()) {
    out.SetPixel(&words[i++]);
  }
}

// The blur written from its definition: every pixel the truncated mean of the window clipped to
// its line, one pass at a time through the colour words.
void ReferencePass(LImageBuffer& image, bool horizontal, uint64_t radius) {
  // The image must have pixels, because the line count below is a division by length.
  const int orientation = horizontal ? 0 : 4;
  const int64_t length = horizontal ? image.GetWidth() : image.GetHeight();
  // The radius is cut to half the line before any window is formed, and this changes results: on a
  // line of 4 a radius of 10 acts as 1, so the first pixel averages 2 pixels and not all 4.
  const int64_t r = static_cast<int64_t>(std::min<uint64_t>(radius, (length - 1) / 2));
  const std::vector<uint32_t> in = ReadWords(image, orientation);
  std::vector<uint32_t> out(in.size());
  // Running sums of the four channels, interleaved. The first four entries stay 0 and the rest are
  // overwritten for each line, so one vector serves them all.
  std::vector<uint64_t> prefix(4 * (length + 1));
  for (size_t line = 0; line < in.size() / length; ++line) {
    const uint32_t* src = in.data() + line * length;
    for (int64_t j = 0; j < length; ++j) {
      for (int c = 0; c < 4; ++c)
        prefix[4 * (j + 1) + c] = prefix[4 * j + c] + (src[j] >> (8 * c) & 0xFF);
    }
    for (int64_t i = 0; i < length; ++i) {
      // Near an end the window loses pixels instead of repeating the edge, and the divisor shrinks
      // with it.
      const int64_t from = std::max<int64_t>(0, i - r), to = std::min(length - 1, i + r);
      uint32_t word = 0;
      for (int c = 0; c < 4; ++c) {
        // For 0, 0, 255, 0, 0 and radius 1, pixel 1 covers pixels 0 to 2: the sum is 255 - 0 and
        // the mean 255 / 3 = 85.
        const uint64_t sum = prefix[4 * (to + 1) + c] - prefix[4 * from + c];
        word |= static_cast<uint32_t>(sum / (to - from + 1)) << (8 * c);
      }
      // Results go to a second vector so that later windows on the line still see unblurred
      // values.
      out[line * length + i] = word;
    }
  }
  WriteWords(image, orientation, out);
}

// Waits as an unwatched handler does, counts the progress reports, and reports cancellation
// from the given poll on.
class CountingHandler : public LDefaultProgressHandler {
 public:
  // The default limit is so high that a test's polls do not reach it.
  explicit CountingHandler(int cancelFromPoll = 1 << 30) : cancelFrom(cancelFromPoll) {}
  bool IsCancelled() override { return polls++ >= cancelFrom; }
  void SetProgress(double fraction) override { reports.push_back(fraction); }

  int cancelFrom;
  int polls = 0;
  std::vector<double> reports;
};

// Without a handler the job runs with a null one, so nothing reports progress or cancels.
int Blur(LImageBuffer& image, uint64_t radius, uint64_t bands, uint64_t passes,
         LProgressHandler* handler = nullptr) {
  BoxBlurJob job;
  job.image = &image;
  job.radius = radius;
  job.bands = bands;
  job.passes = passes;
  return RunBoxBlurPasses(handler, job);
}

}  // namespace

TEST(BoxBlurTest, MatchesClippedMovingMeanInEveryFormatAndBanding) {
  struct Case {
    int format, width, height;
    uint64_t radius, passes, bands;
  };
  // The cases include more bands than lines, radii longer than the line and a single pixel. In the
  // first wide case radius 40000 is cut to 34999, so a window holds up to 69999 pixels and a
  // channel sum can reach 255 * 69999 = 17849745.
  const Case cases[] = {{PixelFormatBGRA32, 1, 1, 3, 2, 4},
                        {PixelFormatBGRA32, 3, 5, 1, 1, 3},
                        {PixelFormatBGRA32, 4, 9, 10, 1, 2},
                        {PixelFormatBGRA32, 37, 23, 4, 3, 8},
                        {PixelFormatRGBA32, 70, 41, 30, 2, 5},
                        {PixelFormatBGR24, 50, 40, 7, 2, 3},
                        {PixelFormatRGB24, 23, 31, 2, 1, 64},
                        {PixelFormatIndex8, 97, 20, 5, 1, 4},
                        {PixelFormatRGB565, 20, 17, 3, 2, 3},
                        {PixelFormatARGB1555, 15, 26, 2, 1, 2},
                        {PixelFormatBGRA32, 200, 3, 1000, 1, 7},
                        // Windows whose sums need the wide division.
                        {PixelFormatIndex8, 70000, 2, 40000, 1, 2},
                        {PixelFormatBGRA32, 3, 66000, 33000, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "format " << c.format << ", " << c.width << " x " << c.height << ", radius "
                 << c.radius << ", passes " << c.passes << ", bands " << c.bands);
    LImageBuffer image = MakeNoise(c.width, c.height, c.format, c.width * 7 + c.format);
    LImageBuffer expected;
    ASSERT_TRUE(expected.CopyFrom(image));
    // The first half of the steps are row passes, the second half column passes. Truncation after
    // each pass makes this order matter for exact bytes.
    for (uint64_t e = 0; e < 2 * c.passes; ++e) ReferencePass(expected, e < c.passes, c.radius);
    // Copied before the blur, so that both runs start from the same noise.
    LImageBuffer oneBand;
    ASSERT_TRUE(oneBand.CopyFrom(image));
    ASSERT_EQ(Blur(image, c.radius, c.bands, c.passes), 0);
    EXPECT_EQ(RowBytes(image), RowBytes(expected));
    ASSERT_EQ(Blur(oneBand, c.radius, 1, c.passes), 0);
    EXPECT_EQ(RowBytes(oneBand), RowBytes(image));
  }
}

TEST(BoxBlurTest, SingleBrightPixelGivesTheClippedBoxSums) {
  // One row pass over 0, 0, 255, 0, 0 with radius 1, every channel alike.
  LImageBuffer row;
  ASSERT_TRUE(row.Create(5, 1, PixelFormatBGRA32));
  const uint32_t black = 0, white = 0xFFFFFFFF;
  ASSERT_EQ(row.Fill(&black), 0);
  WriteWords(row, 0, {0, 0, white, 0, 0});
  ASSERT_EQ(BoxBlurBand(nullptr, row, true, 0, 1, 1), 0);
  // 255 / 3 = 85 = 0x55 for the three pixels whose window holds the white one; the outer two see
  // only black.
  EXPECT_EQ(ReadWords(row, 0), (std::vector<uint32_t>{0, 0x55555555, 0x55555555, 0x55555555, 0}));

  // A corner pixel, rows then columns: 255 -> 127 | 85 across, then each column down.
  LImageBuffer corner;
  ASSERT_TRUE(corner.Create(4, 4, PixelFormatBGRA32));
  ASSERT_EQ(corner.Fill(&black), 0);
  *reinterpret_cast<uint32_t*>(corner.GetWritablePixels()) = white;
  ASSERT_EQ(Blur(corner, 1, 2, 1), 0);
  // Index is y * 4 + x. With radius 1 the light reaches one pixel right and one down, so the other
  // twelve stay 0.
  std::vector<uint32_t> expected(16, 0);
  expected[0] = 0x3F3F3F3F;  // 127 / 2
  expected[1] = 0x2A2A2A2A;  // 85 / 2
  expected[4] = 0x2A2A2A2A;  // 127 / 3
  expected[5] = 0x1C1C1C1C;  // 85 / 3
  EXPECT_EQ(ReadWords(corner, 0), expected);
}

TEST(BoxBlurTest, ConstantImagesStayConstantAndRadiusZeroChangesNothing) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(33, 21, PixelFormatBGRA32));
  const uint32_t colour = 0x80FF4020;
  ASSERT_EQ(image.Fill(&colour), 0);
  const std::vector<uint8_t> before = RowBytes(image);
  // Near the edges the mean of equal values must stay exact too, which holds only if the divisor
  // is the clipped window's size.
  ASSERT_EQ(Blur(image, 6, 4, 3), 0);
  EXPECT_EQ(RowBytes(image), before);

  LImageBuffer noise = MakeNoise(19, 12, PixelFormatBGRA32, 5);
  const std::vector<uint8_t> noiseBefore = RowBytes(noise);
  CountingHandler handler;
  ASSERT_EQ(Blur(noise, 0, 3, 2, &handler), 0);
  EXPECT_EQ(RowBytes(noise), noiseBefore);
  // Two passes in each direction make four steps, with a report after each one.
  EXPECT_EQ(handler.reports, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
}

TEST(BoxBlurTest, CancellationStopsBetweenPasses) {
  // Cancelled at the first poll, which comes after the first (row) pass.
  LImageBuffer image = MakeNoise(64, 48, PixelFormatBGRA32, 9);
  LImageBuffer expected;
  ASSERT_TRUE(expected.CopyFrom(image));
  // The whole image as one band of 48 rows gives the state that the cancelled run must stop in.
  ASSERT_EQ(BoxBlurBand(nullptr, expected, true, 0, 48, 5), 0);
  CountingHandler handler(0);
  EXPECT_EQ(Blur(image, 5, 4, 3, &handler), 1);
  EXPECT_EQ(RowBytes(image), RowBytes(expected));
  // Three passes each way are six steps. The first report is there although the first poll
  // cancels, so progress is reported before polling.
  EXPECT_EQ(handler.reports, std::vector<double>{1.0 / 6});

  // A handler whose waits end at once: the band threads are stopped and joined, wherever
  // they are.
  LImageBuffer large = MakeNoise(600, 400, PixelFormatBGRA32, 3);
  imagetest::CancellingHandler impatient;
  // Only the result is checked, since how far the threads got depends on timing.
  EXPECT_EQ(Blur(large, 40, 8, 3, &impatient), 1);
}

TEST(BoxBlurTest, RefusesJobsItCannotRun) {
  LImageBuffer image = MakeNoise(8, 8, PixelFormatBGRA32, 1);
  const std::vector<uint8_t> before = RowBytes(image);
  EXPECT_EQ(Blur(image, 2, 0, 1), 2);
  // Rows and columns double the pass count, and twice this number, 2^63, wraps to 0 in 64 bits.
  EXPECT_EQ(Blur(image, 2, 2, UINT64_MAX / 2 + 1), 2);
  BoxBlurJob noImage;
  noImage.bands = 2;
  noImage.passes = 1;
  EXPECT_EQ(RunBoxBlurPasses(nullptr, noImage), 2);
  // A refused job must not have touched the pixels.
  EXPECT_EQ(RowBytes(image), before);

  // No pixels to walk: the bands fail, the passes still count as done.
  LImageBuffer empty;
  EXPECT_EQ(BoxBlurBand(nullptr, empty, true, 0, 1, 2), 2);
  EXPECT_EQ(Blur(empty, 2, 4, 1), 0);

  // Lines past the image and radii far beyond the line are cut to what exists.
  EXPECT_EQ(BoxBlurBand(nullptr, image, false, 100, 5, 3), 0);
  EXPECT_EQ(RowBytes(image), before);
  LImageBuffer clipped;
  ASSERT_TRUE(clipped.CopyFrom(image));
  // For 8 pixels the radius is cut to (8 - 1) / 2 = 3, so both blurs must agree.
  ASSERT_EQ(Blur(image, UINT64_MAX, 3, 1), 0);
  ASSERT_EQ(Blur(clipped, 3, 3, 1), 0);
  EXPECT_EQ(RowBytes(image), RowBytes(clipped));
}
