// Every slot of the kernel table over the seven working pixel formats: each effect has a kernel
// for each format (none dispatches to nothing), changes a picture through the pipeline's own
// route, keeps the picture on a cancellation before it starts, leaves no worker writing after it
// returns from a cancellation during the run, and gives the Parts' check values where they name
// some. Fresh buffers are filled with two different bytes to show that no result depends on
// memory nobody wrote.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "codecs/LComponentStore.h"
#include "effects/AutoFix.h"
#include "effects/CartoonKernel.h"
#include "effects/ChannelTableFilters.h"
#include "effects/EffectDispatchers.h"
#include "effects/EffectsPipeline.h"
#include "effects/OrchidLightEffect.h"
#include "options/EffectsOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/effects/ColourFilterTestUtil.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/KernelPixelsTestUtil.h"

namespace {

using colourfiltertest::Rgb;
using effecttest::WordAt;
using effectstest::Narrowed;
using effectstest::RecordingHandler;
using effectstest::SamePixels;

struct KernelCase {
  const char* name;
  std::function<void(EffectsOptions&)> enable;
  std::function<bool(const QVEffectKernelTable&)> hasEntries;  // every format has a kernel
};

template <class Slot>
bool Full(const Slot& slot) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    if (slot.For(format) == nullptr) return false;
  }
  return true;
}

#define SLOT(member) [](const QVEffectKernelTable& t) { return Full(t.member); }

std::vector<KernelCase> Cases() {
  return {
      {"Black and White", [](EffectsOptions& o) { o.blackAndWhite.enabled = true; o.blackAndWhite.strength = 1; }, SLOT(blackAndWhite)},
      {"Sepia", [](EffectsOptions& o) { o.sepia.enabled = true; o.sepia.strength = 1; }, SLOT(sepia)},
      {"Negative", [](EffectsOptions& o) { o.negative.enabled = true; o.negative.strength = 1; }, SLOT(negative)},
      {"Auto Levels", [](EffectsOptions& o) { o.autoLevels.enabled = true; }, SLOT(autoLevels)},
      {"Vintage", [](EffectsOptions& o) { o.vintage.enabled = true; o.vintage.bleachEnabled = true; o.vintage.vignetteEnabled = true; }, SLOT(vintage)},
      {"Sunglow", [](EffectsOptions& o) { o.sunglow.enabled = true; o.sunglow.strength = 1; }, SLOT(sunglow)},
      {"Redwood", [](EffectsOptions& o) { o.redwood.enabled = true; o.redwood.strength = 1; }, SLOT(redwood)},
      {"Electric", [](EffectsOptions& o) { o.electric.enabled = true; o.electric.strength = 1; }, SLOT(electric)},
      {"Aqua", [](EffectsOptions& o) { o.aqua.enabled = true; o.aqua.strength = 1; }, SLOT(aqua)},
      {"Orchid Light", [](EffectsOptions& o) { o.orchidLight.enabled = true; o.orchidLight.strength = 1; }, SLOT(orchidLight)},
      {"Color Boost", [](EffectsOptions& o) { o.colorBoost.enabled = true; }, SLOT(colorBoost)},
      {"Amber", [](EffectsOptions& o) { o.amber.enabled = true; o.amber.strength = 1; }, SLOT(amber)},
      {"Nocturnal", [](EffectsOptions& o) { o.nocturnal.enabled = true; o.nocturnal.strength = 1; }, SLOT(nocturnal)},
      {"Old Photo", [](EffectsOptions& o) { o.oldPhoto.enabled = true; }, SLOT(oldPhoto)},
      {"Oil Paint", [](EffectsOptions& o) { o.oilPaintEnabled = true; o.oilPaintBrush = 3; o.oilPaintPastel = true; },
       [](const QVEffectKernelTable& t) { return Full(t.oilPaint) && Full(t.oilPaintPastel); }},
      {"Vignette", [](EffectsOptions& o) { o.vignetteEnabled = true; o.vignetteSize = 20; o.vignetteStrength = 100; }, SLOT(vignette)},
      {"Auto Fix", [](EffectsOptions& o) { o.autoFixEnabled = true; o.autoFixAmount = 60; }, SLOT(autoFix)},
      {"Brick", [](EffectsOptions& o) { o.brickEnabled = true; o.brickCount = 6; }, SLOT(brick)},
      {"Border", [](EffectsOptions& o) { o.borderEnabled = true; o.borderWidth = 75; o.borderColor = 0xFF0000; }, SLOT(border)},
      {"Cartoon palette", [](EffectsOptions& o) { o.cartoonEnabled = true; o.cartoonPosterEnabled = false; o.cartoonPalette = "Summer"; o.cartoonEdgeStrength = 60; o.cartoonDetail = 40; }, SLOT(cartoon)},
      {"Cartoon poster", [](EffectsOptions& o) { o.cartoonEnabled = true; o.cartoonPosterEnabled = true; o.cartoonPosterColors = 4; o.cartoonEdgeStrength = 60; o.cartoonSaturation = 20; }, SLOT(cartoon)},
      {"Sharpen", [](EffectsOptions& o) { o.sharpenEnabled = true; o.sharpenSimpleAmount = 80; }, SLOT(sharpen)},
      {"Temperature", [](EffectsOptions& o) { o.temperature.enabled = true; o.temperature.value = 0.6; }, SLOT(temperature)},
      {"Brightness", [](EffectsOptions& o) { o.brightness.enabled = true; o.brightness.value = 0.4; }, SLOT(brightness)},
      {"Contrast", [](EffectsOptions& o) { o.contrast.enabled = true; o.contrast.value = 0.5; }, SLOT(contrast)},
      {"Exposure", [](EffectsOptions& o) { o.exposure.enabled = true; o.exposure.value = 0.3; }, SLOT(exposure)},
      {"Saturation", [](EffectsOptions& o) { o.saturation.enabled = true; o.saturation.value = 0.5; }, SLOT(saturation)},
      {"Color Curves", [](EffectsOptions& o) { o.colorCurves.enabled = true; o.colorCurves.rgb.InsertPoint(100, 170); o.colorCurves.rgb.ComputeTable(); }, SLOT(colorCurves)},
      {"Pixelate", [](EffectsOptions& o) { o.pixelate.enabled = true; o.pixelate.blockSize = 5; }, SLOT(pixelate)},
      {"Unblur (sharpen road)", [](EffectsOptions& o) { o.unblur.enabled = true; o.unblur.deblurEnabled = false; }, SLOT(unblur)},
      {"Noise Reduction", [](EffectsOptions& o) { o.noiseReduction.enabled = true; }, SLOT(noiseReduction)},
  };
}

// A picture with gradients and edges, opaque except for a few translucent pixels.
LImageBuffer Picture(int w, int h, int format) {
  LImageBuffer image;
  image.Create(w, h, PixelFormatBGRA32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int r = (x * 255) / std::max(w - 1, 1), g = (y * 255) / std::max(h - 1, 1);
      const int b = ((x / 4 + y / 4) % 2) ? 220 : 30;
      const uint32_t c = Rgb(r, g, b, (x + y) % 7 == 0 ? 128 : 255);
      std::memcpy(image.GetWritablePixels() + y * image.GetStride() + x * 4, &c, 4);
    }
  }
  if (format == PixelFormatBGRA32) return image;
  LImageBuffer out;
  out.Create(w, h, format);
  out.ConvertFrom(image);
  return out;
}

// Fresh allocations filled with the byte (glibc; elsewhere the allocator's own fill).
void FillFreshMemory(int byte) { mallopt(M_PERTURB, byte); }

class KernelFormats : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The dust texture and the networks are not what these tests look at.
    SetShippedResourcesFolder(dir.file("nothing-shipped").c_str());
  }
  void TearDown() override {
    FillFreshMemory(0);
    SetShippedResourcesFolder(nullptr);
    SettingsTest::TearDown();
  }
};

TEST_F(KernelFormats, EverySlotHasAKernelForEveryFormat) {
  const QVEffectKernelTable& table = GetEffectKernels();
  for (const KernelCase& c : Cases()) EXPECT_TRUE(c.hasEntries(table)) << c.name;
}

TEST_F(KernelFormats, MainPathCancellationAndFreshMemoryInEveryFormat) {
  for (const KernelCase& c : Cases()) {
    EffectsOptions options;
    c.enable(options);
    for (int format = 0; format < kEffectFormatCount; ++format) {
      SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
      const LImageBuffer source = Picture(96, 72, format);

      // The main path changes the picture and says so.
      LImageBuffer first;
      first.CopyFrom(source);
      FillFreshMemory(0x11);
      RecordingHandler progress;
      EXPECT_EQ(0, ApplyPixelEffects(progress, first, options));
      ASSERT_TRUE(first.IsValid());
      EXPECT_FALSE(SamePixels(first, source));
      // Memory a kernel allocates holds other bytes now: the result must not change.
      LImageBuffer second;
      second.CopyFrom(source);
      FillFreshMemory(0xEE);
      EXPECT_EQ(0, ApplyPixelEffects(progress, second, options));
      FillFreshMemory(0);
      EXPECT_TRUE(SamePixels(first, second));

      // Cancelled before it starts: the picture stays.
      LImageBuffer image;
      image.CopyFrom(source);
      // (The pixel-effects stage reports cancellations it asks about itself; the pipeline
      // around it turns any into status 14.)
      RecordingHandler cancelled(0);
      EXPECT_NE(2, ApplyPixelEffects(cancelled, image, options));
      EXPECT_TRUE(SamePixels(image, source));

      // Cancelled during the run: once the call returns nothing writes into the picture.
      for (int poll = 1; poll <= 3; ++poll) {
        image.CopyFrom(source);
        RecordingHandler late(poll);
        ApplyPixelEffects(late, image, options);
        LImageBuffer snapshot;
        snapshot.CopyFrom(image);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(SamePixels(image, snapshot));
      }
    }
  }
}

TEST_F(KernelFormats, ExposureAndTemperatureWorkOnEveryLayout) {
  for (const bool exposure : {true, false}) {
    for (int format = 2; format < kEffectFormatCount; ++format) {
      SCOPED_TRACE(std::string(exposure ? "Exposure" : "Temperature") + ", format " +
                   std::to_string(format));
      LImageBuffer image = effecttest::Filled(8, 8, Rgb(100, 100, 100), format);
      const uint32_t before = WordAt(image, 3, 3);
      RecordingHandler progress;
      QVEffectsExposureProperties e;
      e.enabled = true;
      e.value = 0.3;
      QVEffectsTemperatureProperties t;
      t.enabled = true;
      t.value = 0.8;
      const int result = exposure ? ApplyExposureEffect(progress, image, e)
                                  : ApplyTemperatureEffect(progress, image, t);
      EXPECT_EQ(0, result);
      EXPECT_TRUE(progress.messages.empty());
      const uint32_t after = WordAt(image, 3, 3);
      EXPECT_NE(before, after);
      if (exposure) {
        EXPECT_GT(after >> 8 & 0xFF, before >> 8 & 0xFF);  // brighter
      } else {
        EXPECT_GT(after >> 16 & 0xFF, after & 0xFF);  // warmer: more red than blue
      }
    }
  }
}

// The colour of (x, y) after the kernel on a w x h picture of one colour in the format.
template <class Kernel, class Settings>
uint32_t After(Kernel kernel, const Settings& settings, uint32_t colour, int format, int w = 3,
               int h = 3, int x = 1, int y = 1) {
  LImageBuffer image = effecttest::Filled(w, h, colour, format);
  RecordingHandler progress;
  kernel(settings, progress, image);
  return WordAt(image, x, y);
}

TEST_F(KernelFormats, CheckValuesOfTheNewKernelsInEveryFormat) {
  QVEffectsBlueifyProperties electric;
  electric.strength = 1.0;
  QVEffectsAquaProperties aqua;
  aqua.strength = 1.0;
  QVEffectsOrchidProperties orchid;
  orchid.strength = 1.0;
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    const uint32_t black = Rgb(0, 0, 0), white = Rgb(255, 255, 255);
    EXPECT_EQ(Narrowed(format, Rgb(0, 0, 23)), After(&BlueifyKernel, electric, black, format));
    EXPECT_EQ(Narrowed(format, Rgb(251, 254, 221)), After(&BlueifyKernel, electric, white, format));
    EXPECT_EQ(Narrowed(format, Rgb(3, 0, 134)), After(&AquaKernel, aqua, black, format));
    EXPECT_EQ(Narrowed(format, Rgb(246, 217, 173)), After(&AquaKernel, aqua, white, format));
    // The middle of the picture lies inside both vignettes: the light look with the full lift.
    EXPECT_EQ(Narrowed(format, Rgb(55, 0, 0)), After(&OrchidKernel, orchid, black, format, 64, 48, 32, 24));
    EXPECT_EQ(Narrowed(format, Rgb(255, 255, 209)),
              After(&OrchidKernel, orchid, white, format, 64, 48, 32, 24));
  }
  // 8-bit formats hold the grey checks exactly.
  for (int format : {0, 1, 5, 6}) {
    SCOPED_TRACE(format);
    const uint32_t grey = Rgb(128, 128, 128);
    EXPECT_EQ(Narrowed(format, Rgb(91, 101, 120)), After(&BlueifyKernel, electric, grey, format));
    EXPECT_EQ(Narrowed(format, Rgb(215, 217, 173)), After(&AquaKernel, aqua, grey, format));
    EXPECT_EQ(Narrowed(format, Rgb(211, 152, 123)),
              After(&OrchidKernel, orchid, grey, format, 64, 48, 32, 24));
    // Auto Fix of one colour at full strength.
    EXPECT_EQ(Narrowed(format, Rgb(70, 81, 92)),
              After(&AutoFixKernel, 1.0f, Rgb(100, 150, 200), format, 100, 100, 50, 50));
  }
  electric.strength = 0.5;
  aqua.strength = 0.5;
  orchid.strength = 0.5;
  EXPECT_EQ(Rgb(109, 114, 124), After(&BlueifyKernel, electric, Rgb(128, 128, 128), 0));
  EXPECT_EQ(Rgb(171, 172, 150), After(&AquaKernel, aqua, Rgb(128, 128, 128), 0));
  EXPECT_EQ(Rgb(169, 140, 125), After(&OrchidKernel, orchid, Rgb(128, 128, 128), 0, 64, 48, 32, 24));
  // A strength below 1/255 leaves every pixel.
  electric.strength = 0.001;
  EXPECT_EQ(Rgb(200, 100, 50), After(&BlueifyKernel, electric, Rgb(200, 100, 50), 0));
}

TEST_F(KernelFormats, CartoonOnFlatAndTinyPictures) {
  QVCartoonSettings steel;
  steel.usePalette = true;
  steel.paletteIndex = 3;  // "Steel"
  steel.edgeStrength = 100;
  steel.detail = 50;
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    // A flat picture has no edges; auto levels turn it mid-grey, whose nearest Steel colour is
    // 92927F; saturation 0 keeps it.
    const uint32_t out = After(&ApplyCartoon, steel, Rgb(10, 10, 10), format, 20, 20, 10, 10);
    const uint32_t expected = Narrowed(format, Rgb(0x92, 0x92, 0x7F));
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR(int(expected >> shift & 0xFF), int(out >> shift & 0xFF), 8);
    // Pictures too small for the edge operator: defined results, whatever fresh memory holds.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 1}, std::pair{2, 5}}) {
      uint32_t results[2];
      for (int i = 0; i < 2; ++i) {
        FillFreshMemory(i == 0 ? 0x11 : 0xEE);
        LImageBuffer tiny = Picture(w, h, format);
        RecordingHandler progress;
        QVCartoonSettings poster;
        poster.usePalette = false;
        poster.posterColours = 2;
        poster.edgeStrength = 100;
        EXPECT_EQ(0, ApplyCartoon(poster, progress, tiny));
        results[i] = WordAt(tiny, w - 1, h - 1);
      }
      FillFreshMemory(0);
      EXPECT_EQ(results[0], results[1]) << w << " x " << h;
    }
  }
  // An unknown palette keeps the colours (index 10).
  EXPECT_EQ(10, CartoonPaletteIndex("Sepia"));
}

TEST_F(KernelFormats, PixelateFormatFourTakesItsSpareBitFromTheSource) {
  uint32_t results[2];
  for (int i = 0; i < 2; ++i) {
    FillFreshMemory(i == 0 ? 0x11 : 0xEE);
    LImageBuffer image = Picture(13, 9, PixelFormatXRGB1555);
    // The spare bit set on every pixel of the source.
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 13; ++x) image.GetWritablePixels()[y * image.GetStride() + 2 * x + 1] |= 0x80;
    }
    QVEffectsPixelateProperties settings;
    settings.enabled = true;
    settings.blockSize = 4;
    RecordingHandler progress;
    EXPECT_EQ(0, ApplyPixelateEffect(progress, image, settings));
    const uint8_t* p = image.GetPixels() + 8 * image.GetStride() + 2 * 12;
    results[i] = uint32_t(p[0] | p[1] << 8);
    EXPECT_EQ(0x8000u, results[i] & 0x8000u);
  }
  FillFreshMemory(0);
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
