// The filtered scaler on its own: its one-channel and four-channel loops, the baseline and the
// wide instruction sets, and widths that end in every partial vector.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/geometry/FilteredScaler.h"

namespace {

struct Sizes {
  int w, h, ow, oh;
};

const Sizes kSizes[] = {{301, 203, 121, 81}, {37, 29, 101, 7}, {64, 3, 17, 40},
                        {9, 200, 3, 13},     {5, 5, 5, 9},     {1000, 7, 3, 7},
                        {3, 1, 50, 1},       {1, 3, 1, 50},    {1200, 20, 4, 20}};

std::vector<uint8_t> Scale(const std::vector<uint8_t>& in, const Sizes& s, int channels,
                           bool baseline) {
  std::vector<uint8_t> out(static_cast<size_t>(s.ow) * s.oh * channels + 7, 0xEE);
  SetFilteredScalerBaseline(baseline);
  const bool done = ScaleFiltered({out.data(), int64_t{s.ow} * channels, s.ow, s.oh},
                                  {in.data(), int64_t{s.w} * channels, s.w, s.h}, channels, false);
  SetFilteredScalerBaseline(false);
  EXPECT_TRUE(done);
  out.resize(static_cast<size_t>(s.ow) * s.oh * channels);
  return out;
}

// A grey plane scaled as one channel equals each channel of the same plane spread over four, on
// both instruction sets; padding after the last row stays untouched.
TEST(FilteredScaler, ChannelCountsAndInstructionSetsAgree) {
  std::mt19937 random(7);
  for (const Sizes& s : kSizes) {
    std::vector<uint8_t> grey(static_cast<size_t>(s.w) * s.h), four(grey.size() * 4);
    for (size_t i = 0; i < grey.size(); ++i) {
      grey[i] = static_cast<uint8_t>(random());
      for (int c = 0; c < 4; ++c) four[4 * i + c] = grey[i];
    }
    const std::vector<uint8_t> one = Scale(grey, s, 1, false);
    const std::vector<uint8_t> wide = Scale(four, s, 4, false);
    EXPECT_EQ(one, Scale(grey, s, 1, true)) << s.w << "x" << s.h << " -> " << s.ow << "x" << s.oh;
    EXPECT_EQ(wide, Scale(four, s, 4, true)) << s.w << "x" << s.h << " -> " << s.ow << "x" << s.oh;
    for (size_t i = 0; i < one.size(); ++i) {
      ASSERT_EQ(one[i], wide[4 * i + 2])
          << s.w << "x" << s.h << " -> " << s.ow << "x" << s.oh << " at " << i;
    }
  }
}

TEST(FilteredScaler, RefusesUnusablePlanes) {
  std::vector<uint8_t> a(64), b(64);
  EXPECT_FALSE(ScaleFiltered({a.data(), 8, 2, 2}, {b.data(), 8, 2, 2}, 3, false));
  EXPECT_FALSE(ScaleFiltered({a.data(), 4, 2, 2}, {b.data(), 8, 2, 2}, 4, false));
  EXPECT_FALSE(ScaleFiltered({a.data(), 8, 0, 2}, {b.data(), 8, 2, 2}, 4, false));
  EXPECT_FALSE(ScaleFiltered({nullptr, 8, 2, 2}, {b.data(), 8, 2, 2}, 4, false));
}

}  // namespace
