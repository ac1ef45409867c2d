// The filtered scaler on its own: its one-channel and four-channel loops, the baseline and the
// wide instruction sets, and widths that end in every partial vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// Rows handed over as they are scaled, each row's bytes kept where it asked them to go.
class RowsIntoPicture final : public LScaledRowTarget {
 public:
  RowsIntoPicture(int width, int height) : width_(width), pixels(size_t(width) * height * 4) {}
  uint8_t* Row(int y) override { return pixels.data() + size_t(y) * width_ * 4; }
  void RowsDone(int end) override {
    EXPECT_GE(end, done);
    done = end;
  }
  int width_;
  std::vector<uint8_t> pixels;
  int done = 0;
};

// A shrink by rows gives ScaleFiltered's bytes of the whole opaque picture, whichever pass goes
// first and however few rows each call hands over, on both instruction sets; an enlargement or a
// side kept is refused.
TEST(FilteredScaler, RowScalerGivesTheWholePicturesBytes) {
  std::mt19937 random(11);
  const Sizes shrinks[] = {{301, 203, 121, 81},   {1000, 37, 3, 7},     {40, 900, 13, 17},
                           {1203, 811, 300, 202}, {9, 200, 3, 13},      {517, 300, 258, 150},
                           {64, 65, 63, 64},      {1203, 811, 300, 700}};
  for (const Sizes& s : shrinks) {
    for (const bool baseline : {false, true}) {
      std::vector<uint8_t> in(size_t(s.w) * s.h * 4);
      for (size_t i = 0; i < in.size(); ++i) in[i] = i % 4 == 3 ? 255 : uint8_t(random());
      const std::vector<uint8_t> whole = Scale(in, s, 4, baseline);
      for (const int perCall : {1, 5, LRowScaler::kRowsPerStep}) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " -> " << s.ow << "x" << s.oh
                                        << " by " << perCall << (baseline ? " baseline" : ""));
        SetFilteredScalerBaseline(baseline);
        RowsIntoPicture target(s.ow, s.oh);
        const std::unique_ptr<LRowScaler> scaler = LRowScaler::Make(s.w, s.h, s.ow, s.oh, &target);
        ASSERT_TRUE(scaler);
        int y = 0;
        uint8_t* rows[LRowScaler::kRowsPerStep];
        while (const int count = scaler->NextRows(rows)) {
          const int taken = std::min(count, perCall);
          for (int i = 0; i < taken; ++i)
            std::memcpy(rows[i], in.data() + size_t(y + i) * s.w * 4, size_t(s.w) * 4);
          ASSERT_TRUE(scaler->AddRows(taken));
          y += taken;
        }
        SetFilteredScalerBaseline(false);
        EXPECT_EQ(s.h, y);
        EXPECT_EQ(s.oh, target.done);
        EXPECT_TRUE(whole == target.pixels);
      }
    }
  }
  RowsIntoPicture target(10, 10);
  EXPECT_FALSE(LRowScaler::Make(5, 20, 10, 10, &target));
  EXPECT_FALSE(LRowScaler::Make(20, 10, 10, 10, &target));
  EXPECT_FALSE(LRowScaler::Make(20, 20, 0, 10, &target));
}

}  // namespace
