// Amber and Nocturnal: end colours through their table chains, the truncated opacity, strength
// 0 and out-of-range strengths, every working format, cancellation and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/AmberEffect.h"
#include "effects/EffectDispatchers.h"
#include "effects/LevelsTables.h"
#include "effects/NocturnalEffect.h"
#include "image/colour/ColourModels.h"
#include "image/filters/CurveApply.h"
#include "tests/effects/ColourFilterTestUtil.h"

namespace {

using colourfiltertest::Rgb;
using colourfiltertest::RunOnColour;
using effectstest::RecordingHandler;

QVEffectsAmberProperties Amber(double strength, double brightness = 0.5) {
  return colourfiltertest::Tone<QVEffectsAmberProperties>(strength, brightness);
}
QVEffectsNocturnalProperties Nocturnal(double strength, double brightness = 0.5) {
  return colourfiltertest::Tone<QVEffectsNocturnalProperties>(strength, brightness);
}

// The range and red-lift tables, by the rounding of the levels rule in exact arithmetic (the
// single-precision steps may move an entry by one).
int Range(int i) { return int(std::floor(250 * std::pow(i / 255.0, 1.0634302) + 0.5)); }
// The branch at 225 caps the table: without it 240 would give 255 x (240 / 225)^0.963, about 271,
// which no byte holds.
int RedLift(int i) {
  return i >= 225 ? 255 : int(std::floor(255 * std::pow(i / 225.0, 0.9628613) + 0.5));
}

// Black does not stay black: its channels reach the range table as 43, 27 and 85, and red then
// passes the lift as well. For red, Range(43) = 38 and RedLift(38) = 46, so 45 to 47 is accepted.
// Alpha must come through unchanged.
TEST(Amber, EndColours) {
  const uint32_t black = RunOnColour(&AmberKernel, Amber(1.0), Rgb(0, 0, 0, 60));
  EXPECT_EQ(black >> 24, 60u);
  EXPECT_NEAR(int((black >> 16) & 0xFF), RedLift(Range(43)), 1);
  EXPECT_NEAR(int((black >> 8) & 0xFF), Range(27), 1);
  EXPECT_NEAR(int(black & 0xFF), Range(85), 1);
  // Red needs no tolerance here: RedLift is flat at 255 from 225 up, so a one-step rounding
  // difference on that plateau disappears. Green and blue end on the sloping range table.
  const uint32_t white = RunOnColour(&AmberKernel, Amber(1.0), Rgb(255, 255, 255));
  EXPECT_EQ((white >> 16) & 0xFF, 255u);
  EXPECT_NEAR(int((white >> 8) & 0xFF), Range(219), 1);
  EXPECT_NEAR(int(white & 0xFF), Range(167), 1);
}

TEST(Amber, StrengthGivesATruncatedOpacity) {
  const uint32_t colour = Rgb(30, 140, 220, 200);
  // At strength 0 the brightness of 0.9 must not show either. A negative strength acts as 0, and 7
  // acts as 1.
  EXPECT_EQ(RunOnColour(&AmberKernel, Amber(0.0, 0.9), colour), colour);
  EXPECT_EQ(RunOnColour(&AmberKernel, Amber(-3.0), colour), colour);
  const uint32_t full = RunOnColour(&AmberKernel, Amber(1.0), colour);
  EXPECT_EQ(RunOnColour(&AmberKernel, Amber(7.0), colour), full);
  // 0.999 x 255 = 254.745 keeps a trace of the original.
  const uint32_t almost = RunOnColour(&AmberKernel, Amber(0.999), Rgb(0, 0, 0));
  const uint32_t fullBlack = RunOnColour(&AmberKernel, Amber(1.0), Rgb(0, 0, 0));
  // Truncation makes the opacity 254, so a little of the black input remains. Rounding would give
  // 255 and make the two results equal.
  EXPECT_NE(almost, fullBlack);
  // A brighter tone table lifts the result.
  EXPECT_GT(RunOnColour(&AmberKernel, Amber(1.0, 1.0), Rgb(60, 60, 60)) & 0xFF,
            RunOnColour(&AmberKernel, Amber(1.0, 0.5), Rgb(60, 60, 60)) & 0xFF);
}

TEST(Amber, EveryFormatCancellationAndRefusal) {
  colourfiltertest::ExpectSameInEveryFormat(&AmberKernel, Amber(0.7, 0.6), Rgb(90, 160, 220, 33));
  LImageBuffer image = effecttest::Filled(4, 300, Rgb(1, 2, 3));
  // The handler's argument is the zero-based number of the poll that answers with a cancel, so 0
  // stops the effect before a pixel is written.
  RecordingHandler cancelled(0);
  EXPECT_EQ(ApplyAmberEffect(cancelled, image, Amber(1.0)), 1);
  EXPECT_EQ(effecttest::WordAt(image, 0, 0), Rgb(1, 2, 3));
  LImageBuffer empty;
  RecordingHandler quiet;
  EXPECT_EQ(ApplyAmberEffect(quiet, empty, Amber(1.0)), 2);
  EXPECT_TRUE(quiet.messages.empty());
}

// Nocturnal's result for one channel by the formulas, in exact arithmetic.
int Crush(int v, int black, int white, double exponent) {
  // Both end tests come before the power: below the black point its base would be negative, and
  // above the white point the result would pass 255.
  auto levels = [](int i, int b, int w, double e) {
    if (i <= b) return 0;
    if (i >= w) return 255;
    return int(std::floor(255 * std::pow(double(i - b) / (w - b), e) + 0.5));
  };
  // The second table's black point of 86 swallows what the first leaves at or below it, which is
  // how dark greys reach pure black.
  return levels(levels(v, black, white, exponent), 86, 255, 0.5831535);
}

TEST(Nocturnal, GreysTurnDarkBlue) {
  for (int grey : {0, 40, 86, 128, 200, 255}) {
    SCOPED_TRACE(grey);
    const uint32_t out = RunOnColour(&NocturnalKernel, Nocturnal(1.0), Rgb(grey, grey, grey, 99));
    const uint8_t in[3] = {uint8_t(grey), uint8_t(grey), uint8_t(grey)};
    double hsl[3];
    RGBToHSL(hsl, in);
    // The grey keeps its lightness and takes a blue hue at 4 % saturation.
    hsl[0] = 231.0 / 360.0;
    hsl[1] = 0.04;
    uint8_t night[3];
    HSLToRGB(night, hsl);
    EXPECT_EQ(out >> 24, 99u);
    EXPECT_NEAR(int((out >> 16) & 0xFF), Crush(night[0], 29, 255, 0.9011564), 1);
    EXPECT_NEAR(int((out >> 8) & 0xFF), Crush(night[1], 16, 229, 0.9720145), 1);
    EXPECT_NEAR(int(out & 0xFF), Crush(night[2], 0, 255, 1.0), 1);
    // The limit is below 86 because the tint lifts blue above the grey: 86 becomes 89 in blue,
    // passes the black point and ends near 24.
    if (grey <= 80) {
      EXPECT_EQ(out & 0xFFFFFF, 0u);
    }
    // Full lightness leaves no room for a tint, and 255 is at or above the three white points, so
    // white stays exact.
    if (grey == 255) {
      EXPECT_EQ(out & 0xFFFFFF, 0xFFFFFFu);
    }
    if (grey > 86) {
      EXPECT_GE(out & 0xFF, (out >> 16) & 0xFF);
    }
  }
}

TEST(Nocturnal, StrengthFormatsCancellationAndRefusal) {
  const uint32_t colour = Rgb(30, 140, 220, 200);
  EXPECT_EQ(RunOnColour(&NocturnalKernel, Nocturnal(0.0, 1.0), colour), colour);
  colourfiltertest::ExpectSameInEveryFormat(&NocturnalKernel, Nocturnal(0.6, 0.4),
                                            Rgb(200, 160, 120, 128));
  LImageBuffer image = effecttest::Filled(4, 300, Rgb(200, 200, 200));
  // Poll 1 falls between batches of rows: row 0 is already changed while row 299, the last, keeps
  // its old colour. The picture must be tall enough for the work to span more than one batch.
  RecordingHandler cancelled(1);
  EXPECT_EQ(NocturnalKernel(Nocturnal(1.0), cancelled, image), 1);
  EXPECT_NE(effecttest::WordAt(image, 0, 0), Rgb(200, 200, 200));
  EXPECT_EQ(effecttest::WordAt(image, 0, 299), Rgb(200, 200, 200));
  LImageBuffer empty;
  RecordingHandler quiet;
  EXPECT_EQ(ApplyNocturnalEffect(quiet, empty, Nocturnal(1.0)), 2);
}

}  // namespace
