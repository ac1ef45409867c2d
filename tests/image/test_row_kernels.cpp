#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/geometry/ResampleKernels.h"

namespace {

// One row of four-byte pixels whose bytes all hold the value (alpha too), through the kernel;
// every byte of each result pixel must agree.
std::vector<int> RunRow(void (*kernel)(const uint8_t*, uint8_t*, const uint8_t*, int, int),
                     const std::vector<int>& source, int outCount) {
  std::vector<uint8_t> src, dst(4 * size_t(outCount), 0xEE);
  for (int v : source) src.insert(src.end(), 4, uint8_t(v));
  kernel(GetReciprocal255Table(), dst.data(), src.data(), outCount - 1, int(source.size()) - 1);
  std::vector<int> out;
  for (int i = 0; i < outCount; ++i) {
    for (int c = 1; c < 4; ++c) EXPECT_EQ(dst[4 * i + c], dst[4 * i]) << i;
    out.push_back(dst[4 * i]);
  }
  return out;
}

TEST(RowKernels, StretchAndShrinkAsTheWeightTableSays) {
  const uint8_t* w = GetReciprocal255Table();
  EXPECT_EQ((std::vector<int>{w[0], w[1], w[2], w[3], w[4], w[9], w[255]}),
            (std::vector<int>{0, 255, 127, 85, 63, 28, 1}));
  struct Case {
    std::vector<int> source;
    int count;
    std::vector<int> expected;
  } stretches[] = {
      {{10, 20, 30}, 3, {10, 20, 30}},              // n = m copies
      {{77}, 4, {77, 77, 77, 77}},                  // one source pixel
      {{0, 200}, 5, {0, 99, 200, 200, 200}},
      {{0, 100, 200, 250}, 5, {0, 100, 200, 224, 250}},
      {{0, 100, 200}, 8, {0, 49, 100, 124, 149, 173, 200, 200}},
      {{0, 200}, 3, {0, 200, 200}},
      {{0, 100, 200}, 5, {0, 100, 149, 200, 200}},
      // Shrinks handed over.
      {{0, 50, 100, 150, 200, 250}, 3, {0, 74, 224}},
      {{0, 100, 200}, 2, {0, 100}},
      {{0, 100, 200, 240}, 1, {209}},
  };
  for (const Case& c : stretches) {
    SCOPED_TRACE(testing::PrintToString(c.source) + " to " + std::to_string(c.count));
    EXPECT_EQ(RunRow(ResampleRow32, c.source, c.count), c.expected);
    if (c.source.size() > size_t(c.count)) {
      EXPECT_EQ(RunRow(ShrinkRow32, c.source, c.count), c.expected);
    }
  }
  // A ratio beyond 256:1 keeps the rule instead of wrapping its 8-bit count.
  std::vector<int> wide(600, 0);
  wide.back() = 255;
  const std::vector<int> one = RunRow(ResampleRow32, wide, 1);
  EXPECT_EQ(one, (std::vector<int>{0}));
  const std::vector<int> stretched = RunRow(ResampleRow32, {0, 255}, 600);
  EXPECT_TRUE(std::is_sorted(stretched.begin(), stretched.end()));
  EXPECT_EQ(stretched[1], 0);
  EXPECT_EQ(stretched[599], 255);
}

}  // namespace
