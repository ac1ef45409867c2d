// Levels tables and the Sunglow / Redwood working objects: the bit-exact table rule against
// worked values, the midtone exponents, the brightness tone table and the fixed records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/LevelsTables.h"
#include "effects/SunglowRedwoodFilters.h"

namespace {

// Checks 256-byte tables that map an input level to an output level, first as computed from black
// points, white points and an exponent or from a brightness setting, then as held by the Sunglow
// and Redwood objects. Apart from the test that compares exponents by order, expected values must
// match exactly, so a change of one level in rounding fails. Probe pairs a table index with the
// byte expected there.
struct Probe {
  int index;
  int value;
};

// Between inputBlack and inputWhite the position is raised to the exponent, scaled to the output
// range and rounded: with 52, 190 and exponent 1, index 53 gives 1 / 138 x 255 = 1.85, so 2. When
// the two inputs cross, the black side wins: with 100 and 50, index 100 still gives outputBlack.
struct TableCase {
  int inputBlack, inputWhite;
  double exponent;
  int outputBlack, outputWhite;
  std::vector<Probe> probes;
};

TEST(LevelsTables, WorkedValues) {
  const TableCase cases[] = {
      {28,
       255,
       0.9183713793754578,
       0,
       255,
       {{0, 0}, {28, 0}, {29, 2}, {64, 47}, {128, 120}, {254, 254}, {255, 255}}},
      {0, 236, 0.7709043622016907, 0, 255, {{1, 4}, {64, 93}, {128, 159}, {235, 254}, {236, 255}}},
      {52, 190, 1.0, 0, 255, {{0, 0}, {52, 0}, {53, 2}, {189, 253}, {190, 255}, {255, 255}}},
      // Input white below input black: a step, no power taken.
      {100, 50, 2.0, 10, 200, {{0, 10}, {100, 10}, {101, 200}, {255, 200}}},
  };
  for (const TableCase& c : cases) {
    uint8_t table[256];
    ComputeLevelsTable(uint8_t(c.inputBlack), uint8_t(c.inputWhite), c.exponent,
                       uint8_t(c.outputBlack), uint8_t(c.outputWhite), table);
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(testing::Message() << c.inputBlack << "/" << c.inputWhite << " at " << p.index);
      EXPECT_EQ(table[p.index], p.value);
    }
  }
  uint8_t identity[256];
  ComputeLevelsTable(0, 255, 1.0, 0, 255, identity);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[i], i);
}

// Positions lie between 0 and 1, so an exponent below 1 can only raise the table and one above 1
// can only lower it. Equality is allowed because the ends 5 and 250 are shared.
TEST(LevelsTables, ExponentsStayOnTheirSideOfTheLine) {
  uint8_t low[256], high[256], line[256];
  ComputeLevelsTable(10, 240, 0.7, 5, 250, low);
  ComputeLevelsTable(10, 240, 1.4, 5, 250, high);
  ComputeLevelsTable(10, 240, 1.0, 5, 250, line);
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE(low[i], line[i]) << i;
    EXPECT_LE(high[i], line[i]) << i;
  }
}

// A midtone below 0.5 gives an exponent below 1, which brightens; 0.5 is neutral.
TEST(LevelsTables, MidtoneExponents) {
  EXPECT_EQ(LevelsExponentForMidtone(0.5f), 1.0);
  EXPECT_EQ(LevelsExponentForMidtone(0.46f), 0.8275963664054871);
  EXPECT_EQ(LevelsExponentForMidtone(0.517f), 1.0837451219558716);
  EXPECT_EQ(LevelsExponentForMidtone(0.52f), 1.0992352962493896);
  EXPECT_EQ(LevelsExponentForMidtone(0.51f), 1.0484442710876465);
}

// The setting runs from dark at 0.0 through the identity at 0.5 to bright at 1.0: input 128 goes
// to 0, 128 and 239 in turn.
TEST(LevelsTables, BrightnessToneTable) {
  uint8_t table[256];
  ComputeBrightnessToneTable(1.0, table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 152);
  EXPECT_EQ(table[64], 224);
  EXPECT_EQ(table[128], 239);
  EXPECT_EQ(table[192], 248);
  EXPECT_EQ(table[255], 255);
  ComputeBrightnessToneTable(0.0, table);
  EXPECT_EQ(table[128], 0);
  EXPECT_EQ(table[192], 12);
  EXPECT_EQ(table[254], 245);
  ComputeBrightnessToneTable(0.5, table);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i);
  // Unclamped settings still give a table between the end points.
  for (double brightness : {-1e9, 1e9, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
    ComputeBrightnessToneTable(brightness, table);
    EXPECT_EQ(table[0], 0) << brightness;
    EXPECT_EQ(table[255], 255) << brightness;
  }
}

TEST(LevelsTables, WorkingObjectRecords) {
  const int inputs[4] = {0, 64, 128, 255};
  const int sunglow[4][4] = {
      {0, 81, 144, 255}, {27, 84, 141, 255}, {0, 45, 140, 255}, {0, 62, 132, 255}};
  const int redwood[9][4] = {{9, 64, 128, 253},  {23, 88, 153, 255}, {3, 66, 129, 255},
                             {12, 77, 142, 255}, {7, 55, 119, 255},  {9, 71, 132, 255},
                             {3, 75, 147, 255},  {18, 74, 133, 255}, {0, 52, 126, 255}};
  // No setup call follows, so construction alone has to fill the tables.
  const QVSunglowFilter s;
  const QVRedwoodFilter r;
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(s.levels[k].table[inputs[i]], sunglow[k][i]) << "sunglow " << k << " " << i;
    }
  }
  for (int k = 0; k < 9; ++k) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r.levels[k].table[inputs[i]], redwood[k][i]) << "redwood " << k << " " << i;
    }
  }
  // Samples at 0 and 255 can't show how far clipping reaches; here input 34 is still black and 205
  // already white.
  EXPECT_EQ(s.levels[2].table[34], 0);
  EXPECT_EQ(s.levels[2].table[205], 255);
  EXPECT_EQ(r.levels[8].table[19], 0);
  EXPECT_EQ(r.levels[8].table[240], 255);
  EXPECT_EQ(s.strength, 1.0);
  EXPECT_FALSE(r.enabled);
}

}  // namespace
