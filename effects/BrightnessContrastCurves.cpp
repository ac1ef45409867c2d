#include "effects/BrightnessContrastCurves.h"

#include <algorithm>
#include <cmath>

#include "base/threads/LProgressHandler.h"
#include "image/filters/OldPhoto.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr const char* kOutOfMemory = "Out of memory";
constexpr const char* kColorCurvesFailed = "Failed to process the image for color curves effects.";

// Moves the finished copy into the image; a move that leaves no picture is reported.
int TakeResult(LImageBuffer& copy, LProgressHandler& progress, LImageBuffer& image) {
  image.MoveFrom(copy);
  if (!image.IsValid()) {
    progress.ShowMessage(kOutOfMemory);
    return 2;
  }
  return 0;
}

}  // namespace

LCurveSettings MakeBrightnessCurve(double value) {
  // Beyond -1..1 the added point would leave the curve's square (and overflow an int for
  // absurd values); the ends already give the strongest curve.
  const float v = std::isnan(value) ? 0.0f : float(std::clamp(value, -1.0, 1.0));
  LCurveSettings curve;
  if (v < 0) {
    curve.InsertPoint(int((1 + v) * 128.0f + v * -254.0f), 128);
  } else if (v > 0) {
    curve.InsertPoint(128, int((1 - v) * 128.0f + v * 254.0f));
  }
  curve.ComputeTable();
  return curve;
}

int ApplyBrightness(const QVEffectsBrightnessProperties& settings, LProgressHandler& progress,
                    LImageBuffer& image) {
  const LCurveSettings curve = MakeBrightnessCurve(settings.value);
  if (progress.IsCancelled()) return 1;
  const LRowWorkerPool pool(curve);
  LImageBuffer copy;
  // A copy that could not be made is said, as for Contrast: the effects engine would otherwise
  // take the untouched image for a finished one.
  if (!copy.CopyFrom(image) || !copy.IsValid()) {
    progress.ShowMessage(kOutOfMemory);
    return 2;
  }
  if (const int result = ApplyCurvesInParallel(copy, pool, progress)) return result;
  return TakeResult(copy, progress, image);
}

int ApplyContrast(const QVEffectsContrastProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image) {
  return ApplyContrastCurve(settings.value, &progress, image);
}

int ApplyColorCurves(const QVEffectsColorCurvesProperties& settings, LProgressHandler& progress,
                     LImageBuffer& image) {
  const LRowWorkerPool pool(settings.rgb, settings.red, settings.green, settings.blue);
  LImageBuffer copy;
  copy.CopyFrom(image);
  if (const int result = ApplyCurvesInParallel(copy, pool, progress)) {
    progress.ShowMessage(kColorCurvesFailed);
    return result;
  }
  if (progress.IsCancelled()) return 1;
  return TakeResult(copy, progress, image);
}
