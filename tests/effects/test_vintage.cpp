// Vintage: the working object's tone tables, the documented colours, the bleach, the vignette
// stage and its size limit, Old Photo's mode, progress, cancellation and every working format.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/EffectDispatchers.h"
#include "effects/Vintage.h"
#include "tests/effects/ChannelProbe.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace {

using effectstest::RecordingHandler;
using effecttest::WordAt;

QVVintageFilter Plain() {
  QVVintageFilter filter;
  filter.properties.bleachEnabled = false;
  filter.properties.vignetteEnabled = false;
  return filter;
}

uint32_t VintageOf(QVVintageFilter filter, uint32_t colour) {
  LImageBuffer image = effecttest::Filled(1, 1, colour);
  RecordingHandler progress;
  EXPECT_EQ(ApplyVintageEffect(progress, image, filter), EffectDone);
  return WordAt(image, 0, 0);
}

bool SameBytes(const LImageBuffer& a, const LImageBuffer& b) {
  for (int y = 0; y < a.GetHeight(); ++y) {
    if (memcmp(channelprobe::PixelAt(a, 0, y), channelprobe::PixelAt(b, 0, y),
               a.GetMinimumRowBytes()) != 0) {
      return false;
    }
  }
  return true;
}

// A gradient with varied luma, so that the bleach has something to stretch.
LImageBuffer Gradient(int format = PixelFormatBGRA32) {
  LImageBuffer image = effecttest::RandomImage(40, 30, format, 11);
  return image;
}

LImageBuffer Aged(QVVintageFilter filter, int format = PixelFormatBGRA32) {
  LImageBuffer image = Gradient(format);
  RecordingHandler progress;
  EXPECT_EQ(ApplyVintageEffect(progress, image, filter), EffectDone);
  return image;
}

TEST(VintageFilter, ConstructorDefaultsAndTables) {
  const QVVintageFilter f;
  EXPECT_FALSE(f.properties.enabled);
  EXPECT_EQ(f.properties.bleachStrength, 0.75);
  EXPECT_EQ(f.properties.vignetteSize, 0.20000000298023224);
  EXPECT_EQ(f.properties.vignetteStrength, 0.4000000059604645);
  EXPECT_EQ(f.pass, 0);
  EXPECT_EQ(f.lumaLow, 0);
  EXPECT_EQ(f.lumaHigh, 255);
  EXPECT_FALSE(f.oldPhotoMode);
  EXPECT_EQ(f.redTable[0], 0);
  EXPECT_EQ(f.greenTable[0], 0);
  EXPECT_EQ(f.blueTable[0], 39);
  EXPECT_EQ(f.blueTable[255], 225);
  EXPECT_EQ(f.greenTable[255], 255);
  EXPECT_EQ(f.greenTable[1], 0);
  EXPECT_EQ(f.greenTable[128], 128);
  EXPECT_LT(f.redTable[231], 255);
  for (int i = 232; i < 256; ++i) EXPECT_EQ(f.redTable[i], 255) << i;
  for (int i = 1; i < 256; ++i) {
    EXPECT_GE(f.redTable[i], f.redTable[i - 1]);
    EXPECT_GE(f.greenTable[i], f.greenTable[i - 1]);
    EXPECT_GE(f.blueTable[i], f.blueTable[i - 1]);
  }
}

TEST(Vintage, DocumentedColoursWithoutBleachOrVignette) {
  struct Probe {
    uint32_t in, out;
  };
  // Alpha comes through unchanged.
  const Probe probes[] = {
      {0xFF000000, 0xFF05082B}, {0x80FFFFFF, 0x80FDFCEC}, {0x00808080, 0x007C8587}};
  for (const Probe& p : probes) {
    EXPECT_EQ(VintageOf(Plain(), p.in), p.out) << std::hex << p.in;
  }
  // The settings dispatcher builds the same working object for itself.
  QVEffectsVintageProperties settings;
  settings.enabled = true;
  settings.bleachEnabled = false;
  settings.vignetteEnabled = false;
  LImageBuffer image = effecttest::Filled(2, 2, 0xFF808080);
  RecordingHandler progress;
  EXPECT_EQ(ApplyVintageEffect(progress, image, settings), EffectDone);
  EXPECT_EQ(WordAt(image, 1, 1), 0xFF7C8587u);
}

TEST(Vintage, BleachStrengthLimits) {
  QVVintageFilter bleach;
  bleach.properties.vignetteEnabled = false;
  const LImageBuffer plain = Aged(Plain());

  // Strength 0: the overlay runs but the mix keeps every pixel.
  bleach.properties.bleachStrength = 0;
  EXPECT_TRUE(SameBytes(Aged(bleach), plain));
  bleach.properties.bleachStrength = -0.5;
  EXPECT_TRUE(SameBytes(Aged(bleach), plain));

  bleach.properties.bleachStrength = 1;
  const LImageBuffer full = Aged(bleach);
  EXPECT_FALSE(SameBytes(full, plain));
  bleach.properties.bleachStrength = 4.5;
  EXPECT_TRUE(SameBytes(Aged(bleach), full));

  bleach.properties.bleachStrength = 0.75;
  const LImageBuffer partial = Aged(bleach);
  EXPECT_FALSE(SameBytes(partial, full));
  EXPECT_FALSE(SameBytes(partial, plain));
}

TEST(Vintage, ScanFindsLumaRange) {
  QVVintageFilter filter;
  filter.properties.vignetteEnabled = false;
  LImageBuffer image = effecttest::Filled(3, 3, 0xFF404040);
  uint32_t bright = 0xFFC0C0C0;
  LImagePixelWriter(image, 2, 2, 1, 1, 0).SetPixel(&bright);
  RecordingHandler progress;
  ASSERT_EQ(ApplyVintageEffect(progress, image, filter), EffectDone);
  EXPECT_EQ(filter.lumaLow, 0x40);
  EXPECT_EQ(filter.lumaHigh, 0xC0);
  EXPECT_EQ(filter.pass, 1);
  EXPECT_EQ(progress.DistinctProgress(), (std::vector<double>{0.25, 0.5, 0.75}));

  // One luma everywhere: the grey is 0 and the result is the same for any such image's range.
  QVVintageFilter flat;
  flat.properties.vignetteEnabled = false;
  LImageBuffer same = effecttest::Filled(4, 4, 0xFF336699);
  ASSERT_EQ(ApplyVintageEffect(progress, same, flat), EffectDone);
  EXPECT_EQ(flat.lumaLow, flat.lumaHigh);
  EXPECT_EQ(WordAt(same, 0, 0), WordAt(same, 3, 3));
}

TEST(Vintage, VignetteStageAndSizeLimit) {
  QVVintageFilter a = Plain();
  a.properties.vignetteEnabled = true;
  a.properties.vignetteSize = 0.8;
  a.properties.vignetteStrength = 1;
  QVVintageFilter b = a;
  b.properties.vignetteSize = 0.5;
  const LImageBuffer withVignette = Aged(a);
  EXPECT_TRUE(SameBytes(withVignette, Aged(b)));
  EXPECT_FALSE(SameBytes(withVignette, Aged(Plain())));

  // Old Photo with no bleach strength: only the vignette; the centre stays as it was.
  QVVintageFilter old = a;
  old.oldPhotoMode = true;
  old.properties.bleachStrength = 0;
  old.properties.vignetteSize = 0.2;
  LImageBuffer image = effecttest::Filled(60, 40, 0xFF808080);
  RecordingHandler progress;
  ASSERT_EQ(ApplyVintageEffect(progress, image, old), EffectDone);
  EXPECT_EQ(progress.DistinctProgress(), (std::vector<double>{0.5, 1.0, 0.75}));
  EXPECT_EQ(WordAt(image, 30, 20), 0xFF808080u);
  EXPECT_NE(WordAt(image, 0, 0), 0xFF808080u);

  // With a bleach strength Old Photo gets the whole effect.
  QVVintageFilter oldBleach = Plain();
  oldBleach.oldPhotoMode = true;
  EXPECT_EQ(VintageOf(oldBleach, 0xFF000000), 0xFF05082Bu);
}

TEST(Vintage, PixelPassOverAWriterPollsEvery100Pixels) {
  LImageBuffer image = effecttest::Filled(10, 30, 0xFF000000);
  QVVintageFilter filter = Plain();
  RecordingHandler progress(1);  // the poll after 200 pixels cancels
  LImagePixelWriter writer(image, 0);
  RunVintagePixelPass(filter, progress, writer);
  EXPECT_EQ(progress.polls, 2);
  EXPECT_EQ(WordAt(image, 9, 19), 0xFF000027u);  // tone curves only: blue 39
  EXPECT_EQ(WordAt(image, 0, 20), 0xFF000000u);
}

TEST(Vintage, StrengthSettingChangesNothing) {
  QVVintageFilter half;
  half.properties.strength = 0.5;
  QVVintageFilter full = half;
  full.properties.strength = 1.0;
  EXPECT_TRUE(SameBytes(Aged(half), Aged(full)));
}

TEST(Vintage, EveryWorkingFormatAndTinyImages) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    for (int side : {1, 7}) {
      LImageBuffer image;
      image.Create(side, side, format);
      const uint32_t black = 0xFF000000;
      image.Fill(&black);
      RecordingHandler progress;
      QVVintageFilter filter;
      ASSERT_EQ(ApplyVintageEffect(progress, image, filter), EffectDone);
      // Black goes to the blue-tinted dark of the tone curves (the vignette darkens it no more).
      const uint32_t word = WordAt(image, side / 2, side / 2);
      EXPECT_LT((word >> 16) & 0xFF, (word & 0xFF));
    }
  }
}

TEST(Vintage, CancellationAndInvalidImage) {
  // Polls: after the scan.
  LImageBuffer image = Gradient();
  LImageBuffer before;
  ASSERT_TRUE(before.CopyFrom(image));
  RecordingHandler atScan(0);
  QVVintageFilter filter;
  EXPECT_EQ(ApplyVintageEffect(atScan, image, filter), EffectCancelled);
  EXPECT_TRUE(SameBytes(image, before));

  // During the tone pass, polled before each block of rows: the first block done, the rest not.
  LImageBuffer tall = effecttest::RandomImage(20, 200, PixelFormatRGB24, 4);
  LImageBuffer tallBefore;
  ASSERT_TRUE(tallBefore.CopyFrom(tall));
  RecordingHandler inTone(2);  // after the scan, before block 1, before block 2
  QVVintageFilter tone;
  EXPECT_EQ(ApplyVintageEffect(inTone, tall, tone), EffectCancelled);
  EXPECT_NE(WordAt(tall, 0, 0), WordAt(tallBefore, 0, 0));
  EXPECT_EQ(WordAt(tall, 19, 199), WordAt(tallBefore, 19, 199));

  LImageBuffer empty;
  empty.AttachStore(LImageFormat(PixelFormatBGRA32, 4, 4), nullptr);
  RecordingHandler progress;
  QVVintageFilter other;
  EXPECT_EQ(ApplyVintageEffect(progress, empty, other), EffectFailed);
}

}  // namespace
