/*
 * Recolours an image in up to three stages: a tone pass, a vignette and a small colour shift.
 * VintageKernel runs them in that order over one QVVintageFilter and writes the luma range and the
 * pass number into it before the pixel functions read them. VintagePixel picks the work by that
 * pass number, for the block-wise RunPass as well as for the single-threaded RunVintagePixelPass.
 * Callers enter with a filter of their own through ApplyVintageEffect, or with plain settings
 * through the VintageKernels entry.
 */
#include "effects/Vintage.h"

#include <cfloat>
#include <cmath>

#include "base/system/VignetteParams.h"
#include "effects/ColourFilterWalk.h"
#include "effects/EffectDispatchers.h"
#include "image/colour/BlendModes.h"
#include "image/colour/ColourModels.h"

namespace {

using colourfilter::LPixelBytes;

constexpr int kPollPixels = 100;

// The weights add up to 256, so the shift by 8 keeps the result in 0..255: white gives 256 * 255
// >> 8 = 255.
int LumaOf(uint32_t word) {
  return (76 * int((word >> 16) & 0xFF) + 155 * int((word >> 8) & 0xFF) + 25 * int(word & 0xFF)) >>
         8;
}

// Limits the strength to 0..1 and rounds it to a byte: 0.5 gives 127.5, then 128. Negative
// strengths and NaN fail the f > 0 test and give 0.
int BleachOpacity(double strength) {
  const float f = float(strength);
  const float c = f > 0 ? std::fmin(f, 1.0f) * 255.0f : 0.0f;
  return int(std::floor(c + 0.5f)) & 0xFF;
}

// Alpha is set aside first and put back at the end, so neither the blends nor the curves can
// change it. The curves look up the bleached colour, not the original one.
uint32_t TonePixel(const QVVintageFilter& filter, uint32_t word, int opacity) {
  const uint32_t alpha = word & 0xFF000000u;
  if (filter.properties.bleachEnabled) {
    const int low = filter.lumaLow, high = filter.lumaHigh;
    int g = 0;
    // An image of a single luma would divide by zero here, so its grey stays 0. Otherwise the
    // range found by the scan is stretched to 0..255: with low 50 and high 200, luma 125 gives 75
    // / 150 * 255, cut to 127.
    if (high != low) {
      g = int(float(LumaOf(word) - low) / float(high - low) * 255.0f) & 0xFF;
    }
    const LPixelBytes base(word);
    const uint8_t grey[4] = {uint8_t(g), uint8_t(g), uint8_t(g), 255};
    const LPixelBytes overlay(BlendOverlay(base.b, grey, 255));
    word = BlendNormal(base.b, overlay.b, opacity);
  }
  const uint32_t red = filter.redTable[(word >> 16) & 0xFF];
  const uint32_t green = filter.greenTable[(word >> 8) & 0xFF];
  const uint32_t blue = filter.blueTable[word & 0xFF];
  return alpha | red << 16 | green << 8 | blue;
}

uint32_t ColourPixel(uint32_t word) {
  uint8_t rgb[3] = {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
  double hsl[3];
  RGBToHSL(hsl, rgb);
  hsl[0] -= 0.0138;
  hsl[1] *= 0.8;
  hsl[2] += 0.018;
  HSLToRGB(rgb, hsl);
  return (word & 0xFF000000u) | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

uint32_t VintagePixel(const QVVintageFilter& filter, int opacity, uint32_t word) {
  return filter.pass == 0 ? TonePixel(filter, word, opacity) : ColourPixel(word);
}

// The kernel's passes run in blocks of rows on every core; cancellation is asked before each
// block on the calling thread, since handlers need not be safe to poll from the workers.
void RunPass(QVVintageFilter& filter, int pass, LProgressHandler& progress, LImageBuffer& image) {
  filter.pass = pass;
  const int opacity = BleachOpacity(filter.properties.bleachStrength);
  colourfilter::MapImagePixels(progress, image,
                               [&](uint32_t word) { return VintagePixel(filter, opacity, word); });
}

int VintageSettingsEntry(const QVEffectsVintageProperties& settings, LProgressHandler& progress,
                         LImageBuffer& image) {
  // Constructing the filter fills its curve tables, and oldPhotoMode stays false, so the two pixel
  // passes run on this route whatever the bleach strength.
  QVVintageFilter filter;
  filter.properties = settings;
  return VintageKernel(filter, progress, image);
}

}  // namespace

// The caller sets filter.pass and, for a bleached tone pass, the luma range beforehand. Nothing is
// returned on cancellation, so the caller has to ask the handler itself.
void RunVintagePixelPass(QVVintageFilter& filter, LProgressHandler& progress,
                         LImagePixelWriter& writer) {
  const int opacity = BleachOpacity(filter.properties.bleachStrength);
  int sincePoll = 0;
  for (; writer.HasMore(); writer.Next()) {
    if (sincePoll == kPollPixels) {
      if (progress.IsCancelled()) return;
      sincePoll = 0;
    }
    ++sincePoll;
    const uint32_t word = writer.GetPixel();
    const uint32_t out = VintagePixel(filter, opacity, word);
    writer.SetPixel(&out);
  }
}

int VintageKernel(QVVintageFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  const QVEffectsVintageProperties& settings = filter.properties;
  // Old Photo asks for the vintage tones only through a bleach strength that is not zero.
  const bool go = !filter.oldPhotoMode || settings.bleachStrength < -DBL_EPSILON ||
                  settings.bleachStrength > DBL_EPSILON;
  // A negative strength passes the test for go although BleachOpacity turns it into 0. The scan
  // has to precede the tone pass, which overwrites the pixels it measures.
  if (settings.bleachEnabled && go) {
    int low = 255, high = 0;
    for (LImagePixelReader reader(image, 0); reader.HasMore(); reader.Next()) {
      const int y = LumaOf(reader.GetPixel());
      low = y < low ? y : low;
      high = y > high ? y : high;
    }
    filter.lumaLow = uint8_t(low);
    filter.lumaHigh = uint8_t(high);
    if (progress.IsCancelled()) return EffectCancelled;
    progress.SetProgress(0.25);
  }
  if (go) {
    RunPass(filter, 0, progress, image);
    if (progress.IsCancelled()) return EffectCancelled;
  }
  progress.SetProgress(0.5);
  // The vignette runs even when Old Photo's zero strength skips both pixel passes. Its place
  // before the colour pass means that the darkened edges get the colour shift too.
  if (settings.vignetteEnabled) {
    VignetteParams params;
    params.Init(LRGBColor{}, settings.vignetteSize, settings.vignetteStrength);
    const int result = ApplyVignetteEffect(progress, image, params);
    if (result != EffectDone) return result;
  }
  if (progress.IsCancelled()) return EffectCancelled;
  progress.SetProgress(0.75);
  if (go) RunPass(filter, 1, progress, image);
  return EffectDone;
}

int ApplyVintageEffect(LProgressHandler& progress, LImageBuffer& image, QVVintageFilter& filter) {
  if (IsKernelPixelFormat(image.GetPixelFormat())) VintageKernel(filter, progress, image);
  return EffectDispatchResult(progress, image);
}

const LEffectKernel<QVEffectsVintageProperties>& VintageKernels() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const auto kernels =
      SameKernelForEveryFormat<EffectKernelEntry<QVEffectsVintageProperties>>(
          &VintageSettingsEntry);
  return kernels;
}
