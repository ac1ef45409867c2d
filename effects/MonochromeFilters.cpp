/*
 * Recolours pixels in place by moving each channel toward a target by a strength. A kernel entry
 * checks the image and cancellation, then hands the strength to its effect, which clamps it and
 * builds a small step object. Black and White and Negative send that object through the frame's
 * row walk, while Sepia runs one uninterrupted pass in parallel bands.
 */
#include "effects/MonochromeFilters.h"

#include <cmath>

#include "base/threads/LParallelBands.h"
#include "effects/ColourFilterPixels.h"

namespace {

using colourfilter::TransformRow;
using colourfilter::WithKernelFormat;

// Strengths come from settings that can be edited by hand; outside 0..1 the formulas leave the
// channel range and would wrap, and a NaN has no integer at all.
double UsableStrength(double s) { return s > 0 ? (s < 1 ? s : 1) : 0; }

// The weights add up to 256, so white gives exactly 255 and the result needs no clamp.
int Luma(const LEffectChannels& c) { return (76 * c.red + 155 * c.green + 25 * c.blue) >> 8; }

// The fraction is cut off, not rounded: from 100 toward 50.5 at strength 0.5 gives 75.25, stored
// as 75. A strength within 0..1 keeps the result between the channel and its target.
int TowardTarget(double target, int c, double s) { return int((target - c) * s + c); }

struct BlackAndWhiteStep {
  double s;
  void operator()(LEffectChannels& c) const {
    const int y = Luma(c);
    c = {int(double(y - c.red) * s + c.red), int(double(y - c.green) * s + c.green),
         int(double(y - c.blue) * s + c.blue)};
  }
};

struct SepiaStep {
  double s;
  void operator()(LEffectChannels& c) const {
    const double r = c.red, g = c.green, b = c.blue;
    // The red weights add up to 1.09, so bright pixels need the cap: white gives 277.95, held at
    // 255, while green and blue reach 244.8 and 181.05. All three targets are taken before c is
    // overwritten.
    const double tr = std::fmin((0.311 * r + 0.623 * g) + 0.156 * b, 255.0);
    const double tg = std::fmin((0.24 * r + 0.56 * g) + 0.16 * b, 255.0);
    const double tb = std::fmin((0.237 * r + 0.394 * g) + 0.079 * b, 255.0);
    c = {TowardTarget(tr, c.red, s), TowardTarget(tg, c.green, s), TowardTarget(tb, c.blue, s)};
  }
};

// The negative of a channel depends on that channel alone: one table per run.
struct NegativeStep {
  uint8_t table[256];
  explicit NegativeStep(double s) {
    for (int c = 0; c < 256; ++c) {
      const double d = (255 - 2 * c) * s;
      // Halves round away from zero: at strength 0.5 level 0 moves up by 128 to 128, and level 255
      // moves down by 128 to 127.
      const double r = d >= 0 ? std::floor(d + 0.5) : std::ceil(d - 0.5);
      table[c] = uint8_t(int(r + c));
    }
  }
  void operator()(LEffectChannels& c) const { c = {table[c.red], table[c.green], table[c.blue]}; }
};

template <int F, bool kOpaque = false, class Step>
void RowOf(void* context, uint8_t* row, int width) {
  TransformRow<F, kOpaque>(row, width, *static_cast<const Step*>(context));
}

template <class Step>
int WalkRows(LProgressHandler& progress, LImageBuffer& image, const Step& step) {
  EffectRowFunction row = nullptr;
  WithKernelFormat(image.GetPixelFormat(), [&]<int F>() { row = &RowOf<F, false, Step>; });
  // No format matched, so no row function was chosen and the image is still untouched.
  if (!row) return EffectFailed;
  // The cast only satisfies the untyped context; RowOf reads it back as a const Step of the same
  // type.
  return RunEffectRowWalk(progress, image, row, const_cast<Step*>(&step));
}

int SepiaPass(LImageBuffer& image, double strength) {
  const colourfilter::RowSpan rows(image);
  if (rows.height == 0) return EffectFailed;
  const int width = rows.width;
  const SepiaStep step{UsableStrength(strength)};
  WithKernelFormat(image.GetPixelFormat(), [&]<int F>() {
    const int minRows =
        LParallelBands::MinRowsForBytes(uint64_t(width) * uint64_t(GetPixelFormatStep(F)));
    // Rows are independent and the pass is not polled, so bands may run on every core.
    LParallelBands::Run(rows.height, minRows, 1, [&](int firstRow, int endRow) {
      for (int y = firstRow; y < endRow; ++y) {
        TransformRow<F, true>(rows.Row(y), width, step);
      }
    });
  });
  return EffectDone;
}

// The standard entry's two checks, then the effect's core with the strength.
template <class Record, int (*Core)(LProgressHandler&, LImageBuffer&, const double&)>
int StrengthEntry(const Record& settings, LProgressHandler& progress, LImageBuffer& image) {
  // Checked before cancellation, so an invalid image reports failure even in a cancelled run.
  if (!image.IsValid()) {
    progress.ShowMessage("Out of memory");
    return EffectFailed;
  }
  if (progress.IsCancelled()) return EffectCancelled;
  return Core(progress, image, settings.strength);
}

int BlackAndWhiteCore(LProgressHandler& progress, LImageBuffer& image, const double& strength) {
  return ApplyBlackAndWhiteToImage(image, strength, progress);
}

}  // namespace

int ApplyBlackAndWhiteToImage(LImageBuffer& image, const double& strength,
                              LProgressHandler& progress) {
  return WalkRows(progress, image, BlackAndWhiteStep{UsableStrength(strength)});
}

int ApplySepiaToImage(LProgressHandler& progress, LImageBuffer& image, const double& strength) {
  if (IsKernelPixelFormat(image.GetPixelFormat()) && !progress.IsCancelled()) {
    // The pass's own result is dropped; the closing dispatch check decides what the caller gets.
    SepiaPass(image, strength);
    progress.SetProgress(1.0);
  }
  return EffectDispatchResult(progress, image);
}

int ApplyNegativeToImage(LProgressHandler& progress, LImageBuffer& image, const double& strength) {
  const NegativeStep step(UsableStrength(strength));
  WalkRows(progress, image, step);
  return EffectDispatchResult(progress, image);
}

const LEffectKernel<QVEffectsBlackAndWhiteProperties>& BlackAndWhiteKernels() {
  // Built on the first call and shared afterwards. One entry can fill every slot because the
  // effect looks up the pixel format at run time.
  static const auto kernels =
      SameKernelForEveryFormat<EffectKernelEntry<QVEffectsBlackAndWhiteProperties>>(
          &StrengthEntry<QVEffectsBlackAndWhiteProperties, &BlackAndWhiteCore>);
  return kernels;
}

const LEffectKernel<QVEffectsSepiaProperties>& SepiaKernels() {
  static const auto kernels = SameKernelForEveryFormat<EffectKernelEntry<QVEffectsSepiaProperties>>(
      &StrengthEntry<QVEffectsSepiaProperties, &ApplySepiaToImage>);
  return kernels;
}

const LEffectKernel<QVEffectsNegativeProperties>& NegativeKernels() {
  static const auto kernels =
      SameKernelForEveryFormat<EffectKernelEntry<QVEffectsNegativeProperties>>(
          &StrengthEntry<QVEffectsNegativeProperties, &ApplyNegativeToImage>);
  return kernels;
}
