// Non-local-means denoising: the filter against a direct pair-by-pair walk, noise removed from
// flat areas, edges kept, small images and cancellation leaving the pixels alone, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "image/filters/NLMDenoise.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using imagetest::RowBytes;

// Holds the denoising filter against a slow version that visits pixel pairs one by one and demands
// identical words, then checks noise removal, edges, size limits, cancellation and refusals on
// generated images. MakeImage draws a level function plus seeded noise, ReadWords returns an image
// as 32-bit words, and Reference computes the expected words from the same settings. The sums are
// single precision, so Reference has to keep its grouping and order of additions, or the last bits
// and with them the truncated channels may change.
std::vector<uint32_t> ReadWords(const LImageBuffer& image) {
  std::vector<uint32_t> words;
  for (LImagePixelReader in(image, 0); in.HasMore(); in.Next()) words.push_back(in.GetPixel());
  return words;
}

// A grey level per pixel (from `level`) plus noise of up to +-amplitude per channel.
LImageBuffer MakeImage(int width, int height, int format, int amplitude, int (*level)(int, int)) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, format));
  uint32_t state = 12345;
  LImagePixelWriter out(image, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, out.Next()) {
      uint32_t colour = 0xFF000000u;
      for (int c = 0; c < 3; ++c) {
        // Unsigned overflow wraps by definition and the seed is fixed, so the same arguments yield
        // the same image on each call.
        state = state * 1664525u + 1013904223u;
        // Amplitude 20 gives a remainder of 0 to 40 and so noise of -20 to 20.
        const int noise =
            amplitude ? static_cast<int>(state >> 16) % (2 * amplitude + 1) - amplitude : 0;
        // Without the clamp 200 + 60 would spill into the next channel, and a negative level would
        // set all higher bits.
        colour |= static_cast<uint32_t>(std::clamp(level(x, y) + noise, 0, 255)) << (8 * c);
      }
      out.SetPixel(&colour);
    }
  }
  return image;
}

int Flat(int, int) { return 128; }
// The step lies between columns 19 and 20, so an image 20 columns wide or narrower is 50
// throughout.
int Edge(int x, int) { return x < 20 ? 50 : 200; }

// The filter as a plain walk over every offset and pair, in single precision.
std::vector<uint32_t> Reference(const NonLocalMeansSettings& s, const std::vector<uint32_t>& in,
                                int w, int h) {
  const auto ch = [](uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); };
  std::vector<float> sum[3], weight(w * h, 0), diff(w * h), integral(w * h);
  for (auto& plane : sum) plane.assign(w * h, 0);
  const float twoSigmaSq = (s.sigma + s.sigma) * s.sigma;
  float hSq = (s.sigma * s.hFactor) * (s.sigma * s.hFactor);
  // An hFactor of 0 would make this 0 and the inverse infinite; the floor caps the inverse at
  // about 10000.
  if (hSq < 0.0001f) hSq = 0.0001f;
  const float invHSq = 1.0f / hSq;
  const int p = s.patchRadius, d = s.searchRadius;
  // Only offsets to the right and down are visited, because each pair later credits both of its
  // pixels, which covers the opposite offset too.
  for (int dy = 0; dy <= d; ++dy) {
    for (int dx = 0; dx <= d; ++dx) {
      if (dx == 0 && dy == 0) continue;
      // Pixels without a partner at this offset must count as 0 in the window sums, not keep the
      // difference of the previous offset.
      std::fill(diff.begin(), diff.end(), 0.0f);
      for (int y = 0; y < h - dy; ++y) {
        for (int x = 0; x < w - dx; ++x) {
          const uint32_t a = in[y * w + x], b = in[(y + dy) * w + x + dx];
          const float db = static_cast<float>(ch(a, 0) - ch(b, 0));
          const float dg = static_cast<float>(ch(a, 8) - ch(b, 8));
          const float dr = static_cast<float>(ch(a, 16) - ch(b, 16));
          diff[y * w + x] = (db * db + (dg * dg + dr * dr)) * 1.53787e-5f;
        }
      }
      for (int y = 0; y < h; ++y) {
        float running = 0;
        for (int x = 0; x < w; ++x) {
          running += diff[y * w + x];
          // Each entry holds the sum of diff over the rectangle from (0, 0) to (x, y): the row so
          // far plus the entry above.
          integral[y * w + x] = y == 0 ? running : integral[(y - 1) * w + x] + running;
        }
      }
      const auto at = [&](int x, int y) { return integral[y * w + x]; };
      for (int y = 0; y < h - dy; ++y) {
        for (int x = 0; x < w - dx; ++x) {
          const int x0 = std::max(x - p, 0), x1 = std::min(x + p, w - 1);
          const int y0 = std::max(y - p, 0), y1 = std::min(y + p, h - 1);
          // Four entries give the window sum. With p = 1 at (5, 5) it is at(6, 6) - at(3, 6) -
          // at(6, 3) + at(3, 3), nine pixels; at (0, 0) only at(1, 1) is left, four pixels. The
          // sum is not divided by the window's size.
          float S = at(x1, y1);
          if (x0 > 0) S -= at(x0 - 1, y1);
          if (y0 > 0) S -= at(x1, y0 - 1);
          if (x0 > 0 && y0 > 0) S += at(x0 - 1, y0 - 1);
          // Sums up to twoSigmaSq give the full weight 1; one hSq above that the weight is
          // exp(-1), about 0.37.
          const float wt = static_cast<float>(
              std::exp(-static_cast<double>(std::max(S - twoSigmaSq, 0.0f) * invHSq)));
          const float u = wt * 0.003921569f;
          const int ia = y * w + x, ib = (y + dy) * w + x + dx;
          for (int c = 0; c < 3; ++c) sum[c][ib] += static_cast<float>(ch(in[ia], 16 - 8 * c)) * u;
          weight[ib] += wt;
          for (int c = 0; c < 3; ++c) sum[c][ia] += static_cast<float>(ch(in[ib], 16 - 8 * c)) * u;
          weight[ia] += wt;
        }
      }
    }
  }
  std::vector<uint32_t> out(in.size());
  for (int i = 0; i < w * h; ++i) {
    uint32_t colour = in[i] & 0xFF000000u;
    // The pixel itself joins with weight 1, so the divisor is at least 1 even where no pair
    // reached it.
    weight[i] += 1.0f;
    const float f = 255.0f / weight[i];
    for (int c = 0; c < 3; ++c) {
      sum[c][i] += static_cast<float>(ch(in[i], 16 - 8 * c)) * 0.003921569f;
      const int v = static_cast<int>(sum[c][i] * f);
      colour |= static_cast<uint32_t>(v >= 256 ? 255 : v <= 0 ? 0 : v) << (16 - 8 * c);
    }
    out[i] = colour;
  }
  return out;
}

double Variance(const std::vector<uint32_t>& words, int shift) {
  double mean = 0, squares = 0;
  for (uint32_t c : words) mean += c >> shift & 0xFF;
  mean /= words.size();
  for (uint32_t c : words) squares += std::pow((c >> shift & 0xFF) - mean, 2);
  return squares / words.size();
}

class NLMDenoiseTest : public testing::Test {
 protected:
  // The limit is not tied to a test object, and a failed ASSERT leaves a test early. TearDown runs
  // all the same, so a limit of 1 cannot reach the next test.
  void TearDown() override { LParallelBands::SetThreadLimit(0); }
};

TEST_F(NLMDenoiseTest, MatchesThePairByPairWalkWhateverTheThreads) {
  struct Case {
    int width, height, format, patch, search;
    float sigma, hFactor;
  };
  // Search radius 50 exceeds the 13 columns of the third case, so offsets with dx of 13 or more
  // have no pairs there. Its hFactor of 0 exercises the floor under hSq.
  const Case cases[] = {{16, 14, PixelFormatBGRA32, 1, 3, 0.4f, 1.0f},
                        {20, 18, PixelFormatBGR24, 3, 10, 0.5f, 0.8f},
                        {13, 40, PixelFormatRGBA32, 2, 50, 0.3f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", patch " << c.patch
                                    << ", search " << c.search);
    const LImageBuffer source = MakeImage(c.width, c.height, c.format, 30, Edge);
    NonLocalMeansSettings settings;
    InitNonLocalMeansSettings(settings, c.sigma, c.hFactor);
    settings.patchRadius = c.patch;
    settings.searchRadius = c.search;
    const std::vector<uint32_t> expected =
        Reference(settings, ReadWords(source), c.width, c.height);
    for (int threads : {1, 0}) {
      LParallelBands::SetThreadLimit(threads);
      LImageBuffer image;
      ASSERT_TRUE(image.CopyFrom(source));
      ASSERT_EQ(ApplyNonLocalMeans(settings, nullptr, image), 0);
      // Equality to the last word means that the split into threads may not change how a pixel's
      // float sums add up.
      EXPECT_EQ(ReadWords(image), expected) << "thread limit " << threads;
    }
  }
}

TEST_F(NLMDenoiseTest, RemovesNoiseFromFlatAreasAndKeepsEdges) {
  NonLocalMeansSettings settings;
  InitNonLocalMeansSettings(settings, 0.5f, 1.0f);
  EXPECT_EQ(settings.patchRadius, 3);
  EXPECT_EQ(settings.searchRadius, 10);

  LImageBuffer flat = MakeImage(64, 48, PixelFormatBGRA32, 20, Flat);
  const std::vector<uint32_t> before = ReadWords(flat);
  ASSERT_EQ(ApplyNonLocalMeans(settings, nullptr, flat), 0);
  const std::vector<uint32_t> after = ReadWords(flat);
  // Noise spread evenly over -20 to 20 has a variance of about (41 x 41 - 1) / 12 = 140, so the
  // filter must bring it below about 35.
  for (int shift : {0, 8, 16}) EXPECT_LT(Variance(after, shift), Variance(before, shift) / 4);

  LImageBuffer edge = MakeImage(40, 30, PixelFormatBGRA32, 6, Edge);
  ASSERT_EQ(ApplyNonLocalMeans(settings, nullptr, edge), 0);
  for (int y = 0; y < 30; ++y) {
    // The two sides differ by 150, so even a tenth of the weight coming from across the step would
    // shift a column by 15 and fail.
    EXPECT_NEAR(imagetest::PixelAt(edge, 19, y)[1], 50, 8) << "row " << y;
    EXPECT_NEAR(imagetest::PixelAt(edge, 20, y)[1], 200, 8) << "row " << y;
  }
}

TEST_F(NLMDenoiseTest, LeavesPixelsAloneWhereItMust) {
  NonLocalMeansSettings settings;
  InitNonLocalMeansSettings(settings, 0.5f, 1.0f);

  // Too small, either way.
  for (auto [w, h] : {std::pair{11, 500}, std::pair{500, 11}, std::pair{1, 1}}) {
    LImageBuffer small = MakeImage(w, h, PixelFormatBGRA32, 40, Flat);
    const std::vector<uint8_t> before = RowBytes(small);
    // One side below 12 is enough to skip the filter, and that counts as success, not as a
    // refusal.
    EXPECT_EQ(ApplyNonLocalMeans(settings, nullptr, small), 0);
    EXPECT_EQ(RowBytes(small), before);
  }
  LImageBuffer twelve = MakeImage(12, 12, PixelFormatBGRA32, 40, Flat);
  const std::vector<uint8_t> twelveBefore = RowBytes(twelve);
  EXPECT_EQ(ApplyNonLocalMeans(settings, nullptr, twelve), 0);
  EXPECT_NE(RowBytes(twelve), twelveBefore);

  // Nothing searched: only each pixel's own colour counts. Alpha is never touched.
  LImageBuffer image = MakeImage(30, 20, PixelFormatBGRA32, 60, Edge);
  for (int y = 0; y < 20; ++y) imagetest::PixelAt(image, y, y)[3] = 77;
  const std::vector<uint8_t> before = RowBytes(image);
  NonLocalMeansSettings none = settings;
  // A negative search radius is accepted and means no offsets, unlike a negative patch radius,
  // which is refused.
  none.searchRadius = -1;
  EXPECT_EQ(ApplyNonLocalMeans(none, nullptr, image), 0);
  EXPECT_EQ(RowBytes(image), before);
  EXPECT_EQ(ApplyNonLocalMeans(settings, nullptr, image), 0);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(imagetest::PixelAt(image, y, y)[3], 77);
  EXPECT_EQ(imagetest::PixelAt(image, 25, 3)[3], 255);

  // Cancelled before the first offset or in the middle: unchanged.
  for (int poll : {0, 1, 7}) {
    LImageBuffer noisy = MakeImage(40, 40, PixelFormatBGRA32, 30, Flat);
    const std::vector<uint8_t> noisyBefore = RowBytes(noisy);
    imagetest::CancellingHandler handler(poll);
    EXPECT_EQ(ApplyNonLocalMeans(settings, &handler, noisy), 1) << "poll " << poll;
    // Unchanged bytes at poll 7 mean that no partial result may reach the image while offsets are
    // still being walked.
    EXPECT_EQ(RowBytes(noisy), noisyBefore);
  }
}

TEST_F(NLMDenoiseTest, RefusesSettingsAndImagesItCannotUse) {
  LImageBuffer image = MakeImage(20, 20, PixelFormatBGRA32, 30, Flat);
  const std::vector<uint8_t> before = RowBytes(image);
  NonLocalMeansSettings settings;
  const float bad = std::numeric_limits<float>::quiet_NaN();
  InitNonLocalMeansSettings(settings, bad, 1.0f);
  EXPECT_EQ(ApplyNonLocalMeans(settings, nullptr, image), 2);
  InitNonLocalMeansSettings(settings, 0.5f, std::numeric_limits<float>::infinity());
  EXPECT_EQ(ApplyNonLocalMeans(settings, nullptr, image), 2);
  InitNonLocalMeansSettings(settings, 0.5f, 1.0f);
  settings.patchRadius = -1;
  EXPECT_EQ(ApplyNonLocalMeans(settings, nullptr, image), 2);
  EXPECT_EQ(RowBytes(image), before);

  // Huge radii are cut to the image and finish.
  settings.patchRadius = INT32_MAX;
  settings.searchRadius = INT32_MAX;
  EXPECT_EQ(ApplyNonLocalMeans(settings, nullptr, image), 0);
}

}  // namespace
