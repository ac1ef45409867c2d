/*
 * Works out, from the effects and a probed source size, the smallest size a source may be decoded
 * at. The installed probe, the effects and the resulting size are tested in turn, and the first
 * that rules a shrink out leaves both minimums at 0.
 */
#include "conversion/job/DecodeSizePlan.h"

#include <atomic>

#include "conversion/options/EffectNames.h"
#include "conversion/options/EffectsOptions.h"

namespace {
std::atomic<QVImageSizeProbe> gProbe{nullptr};
}  // namespace

void SetImageSizeProbe(QVImageSizeProbe probe) { gProbe.store(probe); }

bool IsSingleResizeStep(const EffectsOptions& effects) {
  if (!effects.resize.IsActive() || effects.resize.scaleApplyEffects) return false;
  const QVEffectsResizeData& r = effects.resize.resize;
  // A percentage resize passes whatever unit is stored; any other mode passes only in pixels.
  if (r.scaleUnits != SizeUnitPixels && r.scaleOptions != ResizeModePercentage) return false;
  for (int i = 0; i < kEffectNameCount; ++i) {
    if (i != EffectResize && effects.IsEffectIndexActive(i)) return false;
  }
  return true;
}

bool PlanDecodeSize(const EffectsOptions& effects, int32_t inputId, const std::string& sourcePath,
                    int32_t* minWidth, int32_t* minHeight) {
  *minWidth = 0;
  *minHeight = 0;
  // Loaded once, so the null test and the call use the same pointer even if SetImageSizeProbe runs
  // meanwhile.
  QVImageSizeProbe probe = gProbe.load();
  if (!probe || !IsSingleResizeStep(effects)) return false;
  int32_t width = 0, height = 0;
  if (!probe(sourcePath.c_str(), inputId, &width, &height) || width <= 0 || height <= 0)
    return false;
  // The target starts as the source size: 4000x3000 resized to 1000x750 yields that minimum, but
  // 1000x3000 yields none, as its height does not shrink.
  int32_t targetWidth = width, targetHeight = height;
  effects.GetResizeTarget(targetWidth, targetHeight, 72);
  // Only a shrink in both directions can start from a smaller decode.
  if (targetWidth <= 0 || targetHeight <= 0 || targetWidth >= width || targetHeight >= height)
    return false;
  *minWidth = targetWidth;
  *minHeight = targetHeight;
  return true;
}
