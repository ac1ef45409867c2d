// Channel bit masks of packed pixels and fraction reduction.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "image/model/ChannelBitMask.h"
#include "image/model/LRational.h"

TEST(ChannelBitMask, SetFindsTheBitRange) {
  struct Case {
    uint32_t mask;
    int32_t low;
    int32_t high;
  };
  // An empty mask leaves the low bit at 33 and the high bit at 0, so low lies above high and no
  // bit is in range. 0x0A has bits 1 and 3 with a gap at bit 2; only the two ends are recorded.
  const Case cases[] = {{0x7C00, 10, 14},     {0x00FF0000, 16, 23}, {0, 33, 0},
                        {0x80000000, 31, 31}, {0xFFFFFFFF, 0, 31},  {0x0A, 1, 3}};
  for (const Case& c : cases) {
    ChannelBitMask m;
    m.Set(c.mask);
    EXPECT_EQ(m.lowBit, c.low) << std::hex << c.mask;
    EXPECT_EQ(m.highBit, c.high) << std::hex << c.mask;
    EXPECT_EQ(m.IsSet(), c.mask != 0);
  }
}

TEST(ChannelBitMask, ToByteScalesWithRounding) {
  struct Case {
    uint32_t mask;
    uint32_t pixel;
    uint8_t expected;
  };
  // 0x4000 under 0x7C00 is 16 of 31, and 16 * 255 / 31 = 131.6 rounds to 132. Pixel 0x83FF has
  // bits only outside that mask, so it gives 0.
  const Case cases[] = {
      {0x7C00, 0x7C00, 255},
      {0x7C00, 0x4000, 132},
      {0x7C00, 0x83FF, 0},
      {0x00FF0000, 0xFFAB1234, 0xAB},
      {0x0A, 0x08, 170},              // scattered bits pack together: bit 3 becomes bit 1
      {0x00FFFFFF, 0x00800000, 128},  // wider than 23 bits: no overflow
      {0xFFFFFFFF, 0xFFFFFFFF, 255},
      {0xFFFFFFFF, 0x80000000, 128},
      {0x0000F800, 0x0000F800, 255},
      {0x000007E0, 0x00000400, 130},
  };
  for (const Case& c : cases) {
    ChannelBitMask m;
    m.Set(c.mask);
    EXPECT_EQ(m.ToByte(c.pixel), c.expected) << std::hex << c.mask << " " << c.pixel;
  }
  ChannelBitMask cleared;
  cleared.Set(0x1F);
  cleared.Clear();
  EXPECT_EQ(cleared.ToByte(0xFFFFFFFF), 0);  // no bits: no division by zero
  ChannelBitMask empty;
  empty.Set(0);
  EXPECT_EQ(empty.ToByte(0xFFFFFFFF), 0);
}

TEST(ChannelBitMask, EveryWidthMatchesNearestScaledValue) {
  // Contiguous masks of every width and position against v * 255 / (2^n - 1) rounded.
  for (int width = 1; width <= 12; ++width) {
    // Shifts go in steps of five and stop where the mask would no longer fit 32 bits: width 12
    // gets 0 to 20, width 1 gets 0 to 30.
    for (int shift = 0; shift + width <= 32; shift += 5) {
      ChannelBitMask m;
      m.Set(static_cast<uint32_t>(((uint64_t(1) << width) - 1) << shift));
      const uint32_t top = (1u << width) - 1;
      for (uint32_t v = 0; v <= top; ++v) {
        // top is odd, so v * 255 / top never falls exactly on a half and the rule for ties cannot
        // cause a mismatch.
        const long expected = std::lround(v * 255.0 / top);
        ASSERT_EQ(m.ToByte(v << shift), expected) << width << "@" << shift << " v=" << v;
      }
    }
  }
}

TEST(Rational, Reduce) {
  struct Case {
    int32_t n, d, rn, rd;
  };
  // Signs stay on the side they came from: 6/-4 becomes 3/-2. A zero denominator gives 1/0
  // whatever the numerator's sign, except that 0/0 stays. INT_MIN / INT_MIN needs a divisor of
  // 2^31, which int32_t cannot hold.
  const Case cases[] = {
      {300, 200, 3, 2},
      {0, 5, 0, 1},
      {7, 0, 1, 0},
      {0, 0, 0, 0},
      {-7, 0, 1, 0},
      {17, 17, 1, 1},
      {7, 3, 7, 3},
      {-6, 4, -3, 2},
      {6, -4, 3, -2},
      {-3, 6, -1, 2},
      {INT_MIN, 2, INT_MIN / 2, 1},
      {INT_MIN, INT_MIN, -1, -1},
      {72, 72000, 1, 1000},
  };
  for (const Case& c : cases) {
    LRational r{c.n, c.d};
    r.Reduce();
    EXPECT_EQ(r, (LRational{c.rn, c.rd})) << c.n << "/" << c.d;
  }
}
