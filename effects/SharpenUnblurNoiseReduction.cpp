/*
 * Sharpens, deblurs and denoises a picture in place. ApplySharpen filters the image into a second
 * buffer; simple mode then takes that buffer over, while advanced mode walks both buffers twice,
 * first for the largest luminance change, then to add each pixel's share of it. The order matters,
 * since the maximum is the second walk's divisor. ApplyUnblur runs either the deblur network or
 * ApplySharpen with settings from its own record.
 */
#include "effects/SharpenUnblurNoiseReduction.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "base/threads/LMemory.h"
#include "base/threads/LParallelBands.h"
#include "effects/DeblurRun.h"
#include "effects/EffectKernelFrame.h"
#include "effects/SoftenSharpenFilter.h"
#include "image/filters/ColourWordRows.h"
#include "image/filters/GaussianBoxPlan.h"
#include "image/filters/NLMDenoise.h"

namespace {

inline double Luminance(uint32_t c) {
  return 0.299 * double(c >> 16 & 0xFF) + 0.587 * double(c >> 8 & 0xFF) + 0.114 * double(c & 0xFF);
}

inline int RoundHalfAway(double x) { return int(x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5)); }

// Limiting v to -1..256 first keeps the conversion to int in range however large the change; the
// second clamp catches what rounds to -1 or 256. So 254.5 gives 255, and -0.5 gives -1, then 0.
inline uint32_t ClampChannel(double v) {
  const int r = RoundHalfAway(std::clamp(v, -1.0, 256.0));
  return uint32_t(std::clamp(r, 0, 255));
}

// Runs body(sourceWords, filteredWords, y) over every row on all cores, each band with its own
// two rows of colour words. False when a band's row memory was refused.
template <class Body>
bool ForEachRowPair(const LImageBuffer& source, const LImageBuffer& filtered, const Body& body) {
  // Both images are walked with the source's size and format, so filtered must match it in both.
  const int width = source.GetWidth();
  const int format = source.GetPixelFormat();
  std::mutex lock;
  bool refused = false;
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(width) * 16);
  LParallelBands::Run(source.GetHeight(), minRows, 1, [&](int first, int end) {
    std::unique_ptr<uint32_t[]> src(NewArrayChecked<uint32_t>(uint64_t(width)));
    std::unique_ptr<uint32_t[]> flt(NewArrayChecked<uint32_t>(uint64_t(width)));
    // The other bands carry on after a refusal, so a body that writes may have changed some rows
    // by the time the caller gets false.
    if (!src || !flt) {
      std::lock_guard<std::mutex> hold(lock);
      refused = true;
      return;
    }
    for (int y = first; y < end; ++y) {
      UnpackColourWords(format, source.GetPixels() + uint64_t(y) * source.GetStride(), src.get(),
                        width);
      UnpackColourWords(format, filtered.GetPixels() + uint64_t(y) * filtered.GetStride(),
                        flt.get(), width);
      body(src.get(), flt.get(), y);
    }
  });
  return !refused;
}

// Each row finds its own maximum and takes the lock once, not once a pixel. When ok comes back
// false, rows were skipped and the value may be too small to scale by.
double LargestLuminanceChange(const LImageBuffer& source, const LImageBuffer& filtered, bool& ok) {
  std::mutex lock;
  double largest = 0;
  const int width = source.GetWidth();
  ok = ForEachRowPair(source, filtered, [&](uint32_t* s, const uint32_t* f, int) {
    double rowLargest = 0;
    for (int x = 0; x < width; ++x) {
      rowLargest = std::max(rowLargest, std::fabs(Luminance(f[x]) - Luminance(s[x])));
    }
    std::lock_guard<std::mutex> hold(lock);
    largest = std::max(largest, rowLargest);
  });
  return largest;
}

// Adds the damped, normalised luminance change to each colour channel of the image in place.
bool AddLuminanceChange(LImageBuffer& image, const LImageBuffer& filtered, double maxDiff,
                        double amount, int noiseSuppress) {
  const int width = image.GetWidth();
  const int format = image.GetPixelFormat();
  // The source words are the band's own copy of the row: changed in place and packed back.
  return ForEachRowPair(image, filtered, [&](uint32_t* words, const uint32_t* f, int y) {
    const uint32_t* s = words;
    bool changed = false;
    for (int x = 0; x < width; ++x) {
      const double d = SuppressSharpenNoise(Luminance(f[x]) - Luminance(s[x]), noiseSuppress);
      // Needs maxDiff above 0. With maxDiff 40, d 10 and amount 1, h is 63.75, then 21.2 after the
      // scaling below, and a channel of 100 becomes 121.
      double h = d / maxDiff * 255.0;
      if (!(std::fabs(h) > 0.08)) continue;
      h *= 0.333 * amount;
      const uint32_t c = s[x];
      // All three channels get the same h, so their differences hold unless one is clamped; the
      // top byte stays.
      words[x] = (c & 0xFF000000u) | ClampChannel(double(c >> 16 & 0xFF) + h) << 16 |
                 ClampChannel(double(c >> 8 & 0xFF) + h) << 8 | ClampChannel(double(c & 0xFF) + h);
      changed = true;
    }
    if (changed) {
      PackColourWords(format, words, image.GetWritablePixels() + uint64_t(y) * image.GetStride(),
                      width);
    }
  });
}

int FinishEnhancement(LProgressHandler& progress, const LImageBuffer& image) {
  // Cancelling is asked first, so a cancelled run shows no message even if the image is invalid.
  if (progress.IsCancelled()) return EffectCancelled;
  if (image.IsValid()) return EffectDone;
  progress.ShowMessage("Out of memory");
  return EffectFailed;
}

}  // namespace

double SuppressSharpenNoise(double d, int noiseSuppress) {
  const double n = noiseSuppress;
  // Also returns d for a noiseSuppress of 0 or less, which keeps 0 out of the divisor. The two
  // branches meet at |d| = n, where d^4 / n^3 is n; with n 5, a change of 2 shrinks to 16 / 125 =
  // 0.128.
  if (!(n > std::fabs(d))) return d;
  const double damped = d * d * d * d / (n * n * n);
  return d < 0 ? -damped : damped;
}

int ApplySharpen(const QVSharpenSettings& settings, LProgressHandler& progress,
                 LImageBuffer& image) {
  LImageBuffer filtered;
  filtered.Create(image.GetWidth(), image.GetHeight(), image.GetPixelFormat());
  if (progress.IsCancelled()) return EffectCancelled;
  progress.SetProgress(0.1);
  if (!filtered.IsValid()) return EffectFailed;

  double amount, strength;
  if (settings.simple) {
    amount = settings.simpleAmount / 100.0;
    // The division by 40 is a whole-number one: 1000 x 790 at amount 50 gives 19 x 0.25 = 4.75,
    // and a shorter side under 40 gives 0.
    strength = double(std::min(image.GetWidth(), image.GetHeight()) / 40) * amount * amount;
  } else {
    amount = settings.advancedAmount;
    strength = settings.advancedRadius;
  }
  // A strength the planner refuses leaves sigma 0: the filter then copies.
  GaussianBoxStack plan;
  PlanGaussianBoxStack(plan, true, strength);
  const int filterResult = ApplySoftenSharpenFilter(progress, image, filtered, plan);
  if (filterResult != EffectDone) return filterResult;
  if (progress.IsCancelled()) return EffectCancelled;
  progress.SetProgress(0.6);

  if (settings.simple) {
    // The image keeps its old pixels up to here; a cancel seen later still returns 1, with the new
    // pixels in place.
    image.MoveFrom(filtered);
  } else {
    bool ok = true;
    const double maxDiff = LargestLuminanceChange(image, filtered, ok);
    if (!ok) return EffectFailed;
    if (progress.IsCancelled()) return EffectCancelled;
    progress.SetProgress(0.6);
    // Without any change there is nothing to scale (and every pixel would stay anyway).
    if (maxDiff > 0 &&
        !AddLuminanceChange(image, filtered, maxDiff, amount, settings.noiseSuppress)) {
      return EffectFailed;
    }
  }
  if (progress.IsCancelled()) return EffectCancelled;
  progress.SetProgress(0.8);
  return FinishEnhancement(progress, image);
}

QVSharpenSettings UnblurSharpenSettings(const QVEffectsUnblurProperties& properties) {
  QVSharpenSettings settings;  // simple, 50, 1.0, 5.0, 5
  if (properties.sharpenSimpleEnabled) {
    settings.simpleAmount = properties.sharpenSimpleAmount;
  } else {
    settings.simple = false;
    settings.advancedAmount = properties.sharpenAmount;
    settings.advancedRadius = properties.sharpenRadius;
    settings.noiseSuppress = properties.sharpenNoiseSuppress;
  }
  return settings;
}

int ApplyUnblur(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image) {
  int result;
  if (filter.properties.deblurEnabled) {
    result = DeblurImage(filter, progress, image);
    if (result != EffectDone) return result;
    const int slider = filter.properties.deblurAmount;
    // At 50 the result stays EffectDone from the network. A failed adjustment is not returned at
    // once: a cancel seen below takes precedence over it.
    if (slider != 50) result = AdjustDeblurSharpness(filter, progress, image, slider);
  } else {
    result = ApplySharpen(UnblurSharpenSettings(filter.properties), progress, image);
  }
  if (progress.IsCancelled()) return EffectCancelled;
  if (!image.IsValid()) return EffectFailed;
  return result;
}

int ApplyNoiseReduction(const QVEffectsNoiseReductionProperties& settings,
                        LProgressHandler& progress, LImageBuffer& image) {
  NonLocalMeansSettings smoothing;
  InitNonLocalMeansSettings(smoothing, settings.noiseStrength, settings.smoothing);
  const int result = ApplyNonLocalMeans(smoothing, &progress, image);
  if (result != EffectDone) return result;
  return FinishEnhancement(progress, image);
}
