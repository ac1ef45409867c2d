// Sunglow and Redwood: worked colours at full and half strength, alpha, every working format,
// the vignette mask's darker edges, progress, cancellation and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "effects/EffectDispatchers.h"
#include "effects/RedwoodEffect.h"
#include "effects/SunglowEffect.h"
#include "tests/effects/ColourFilterTestUtil.h"

namespace {

using colourfiltertest::Rgb;
using colourfiltertest::RunOnColour;
using effectstest::RecordingHandler;

struct ColourCase {
  double strength;
  uint32_t in;
  uint32_t out;
};

QVEffectsSunglowProperties Sunglow(double strength) {
  return colourfiltertest::Strength<QVEffectsSunglowProperties>(strength);
}
QVEffectsRedwoodProperties Redwood(double strength) {
  return colourfiltertest::Strength<QVEffectsRedwoodProperties>(strength);
}

// Each case's input colour through run(strength, colour).
template <class Run>
void ExpectColours(const std::vector<ColourCase>& cases, Run run) {
  for (const ColourCase& c : cases) {
    EXPECT_EQ(run(c.strength, c.in), c.out) << c.strength << " " << std::hex << c.in;
  }
}

// The centre of a 64 x 64 image, where the mask stays white.
uint32_t SunglowCentre(double strength, uint32_t colour) {
  return RunOnColour(&SunglowKernel, Sunglow(strength), colour, 64, 64, 32, 32);
}

TEST(Sunglow, WorkedColoursAtTheCentre) {
  ExpectColours(
      {
          {1.0, Rgb(128, 128, 128), Rgb(186, 169, 149)},
          {1.0, Rgb(0, 0, 0), Rgb(6, 0, 0)},
          {1.0, Rgb(255, 255, 255), Rgb(250, 241, 212)},
          {1.0, Rgb(200, 100, 50), Rgb(250, 131, 63)},
          {0.5, Rgb(128, 128, 128), Rgb(157, 148, 138)},
          {0.5, Rgb(200, 100, 50), Rgb(225, 115, 56)},
          {1.0, Rgb(200, 100, 50, 77), Rgb(250, 131, 63, 77)},
          {0.0, Rgb(200, 100, 50, 77), Rgb(200, 100, 50, 77)},
      },
      &SunglowCentre);
}

TEST(Sunglow, EdgesDarkerThanCentreInEveryFormat) {
  for (int format = 0; format < 7; ++format) {
    SCOPED_TRACE(format);
    LImageBuffer image = effecttest::Filled(64, 64, Rgb(128, 128, 128), format);
    RecordingHandler progress;
    ASSERT_EQ(ApplySunglowEffect(progress, image, Sunglow(1.0)), 0);
    const uint32_t centre = effecttest::WordAt(image, 32, 32);
    const uint32_t corner = effecttest::WordAt(image, 0, 0);
    for (int shift : {0, 8, 16}) EXPECT_LT((corner >> shift) & 0xFF, (centre >> shift) & 0xFF);
    // The format's own grey, filtered as in format 0, stored back the format's way.
    const uint32_t stored =
        effecttest::WordAt(effecttest::Filled(1, 1, Rgb(128, 128, 128), format), 0, 0);
    const uint32_t expected =
        effecttest::WordAt(effecttest::Filled(1, 1, SunglowCentre(1.0, stored), format), 0, 0);
    EXPECT_EQ(centre, expected);
    // The vignette's final report, then the kernel's half-way mark.
    EXPECT_EQ(progress.DistinctProgress(), (std::vector<double>{1.0, 0.5}));
    EXPECT_TRUE(progress.messages.empty());
  }
}

TEST(Sunglow, TinyImageAndRefusals) {
  // A 1 x 1 image runs; an empty buffer is refused by the dispatcher.
  LImageBuffer one = effecttest::Filled(1, 1, Rgb(10, 20, 30));
  RecordingHandler progress;
  EXPECT_EQ(ApplySunglowEffect(progress, one, Sunglow(1.0)), 0);
  LImageBuffer empty;
  EXPECT_EQ(ApplySunglowEffect(progress, empty, Sunglow(1.0)), 2);
  EXPECT_EQ(SunglowKernel(Sunglow(1.0), progress, empty), 2);
}

TEST(Sunglow, CancellationBeforeAndDuringTheWalk) {
  const uint32_t grey = Rgb(128, 128, 128);
  // Cancelled during the mask's vignette: the image is untouched.
  LImageBuffer image = effecttest::Filled(16, 200, grey);
  RecordingHandler early(0);
  EXPECT_EQ(SunglowKernel(Sunglow(1.0), early, image), 1);
  EXPECT_EQ(effecttest::WordAt(image, 8, 100), grey);
  // The vignette dispatcher asks twice; the third ask is the first block of rows, the fourth
  // the second: the top rows change, the bottom ones do not.
  RecordingHandler late(3);
  EXPECT_EQ(SunglowKernel(Sunglow(1.0), late, image), 1);
  EXPECT_NE(effecttest::WordAt(image, 8, 0), grey);
  EXPECT_EQ(effecttest::WordAt(image, 8, 199), grey);
}

TEST(Redwood, WorkedColours) {
  ExpectColours(
      {
          {1.0, Rgb(128, 128, 128), Rgb(148, 133, 127)},
          {1.0, Rgb(0, 0, 0), Rgb(6, 0, 2)},
          {1.0, Rgb(255, 255, 255), Rgb(254, 247, 240)},
          {1.0, Rgb(200, 100, 50), Rgb(218, 101, 59)},
          {0.5, Rgb(128, 128, 128), Rgb(138, 130, 127)},
          {0.5, Rgb(200, 100, 50), Rgb(209, 100, 54)},
          {1.0, Rgb(200, 100, 50, 0), Rgb(218, 101, 59, 0)},
          {0.0, Rgb(200, 100, 50, 9), Rgb(200, 100, 50, 9)},
      },
      [](double strength, uint32_t in) {
        return RunOnColour(&RedwoodKernel, Redwood(strength), in);
      });
}

TEST(Redwood, EveryFormatCancellationAndRefusal) {
  colourfiltertest::ExpectSameInEveryFormat(&RedwoodKernel, Redwood(0.8), Rgb(90, 160, 220, 128));
  const uint32_t grey = Rgb(128, 128, 128);
  LImageBuffer image = effecttest::Filled(5, 100, grey);
  RecordingHandler progress(1);
  EXPECT_EQ(ApplyRedwoodEffect(progress, image, Redwood(1.0)), 1);
  EXPECT_EQ(effecttest::WordAt(image, 2, 0), Rgb(148, 133, 127));
  EXPECT_EQ(effecttest::WordAt(image, 2, 99), grey);
  EXPECT_TRUE(progress.progress.empty());
  LImageBuffer empty;
  RecordingHandler quiet;
  EXPECT_EQ(ApplyRedwoodEffect(quiet, empty, Redwood(1.0)), 2);
}

}  // namespace
