#include "effects/ResizeDecodeRule.h"

#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"
#include "options/ResizeGeometry.h"

namespace {

// The least size is this many times the target: the DCT scales stay a good step above what the
// resampler must reach, which keeps its filter, not the block transform, in charge of the look.
constexpr int32_t kLeastSizeFactor = 2;

}  // namespace

QVResizeDecodeRule::QVResizeDecodeRule(const EffectsOptions& options) : request(options.resize) {
  const QVEffectsResizeProperties& resize = options.resize;
  // As the pipeline picks the request it runs (ApplyEffectsToImageWithKernels).
  const bool overrideSize = resize.effectsResize.width != 0 && resize.effectsResize.height != 0;
  if (!resize.enabled || !(resize.scaleApplyEffects || overrideSize)) return;
  if (!resize.scaleApplyEffects) request.resize = resize.effectsResize;
  const QVEffectsResizeData& r = request.resize;
  if (r.scaleOptions == ResizeModePredefinedSize) return;
  smooth = r.downscale != 0;
  sampling = r.downscale == 0;
}

bool QVResizeDecodeRule::NoteTarget(int32_t width, int32_t height) {
  fullWidth = width;
  fullHeight = height;
  targetWidth = width;
  targetHeight = height;
  if (width <= 0 || height <= 0) return false;
  // The dpi serves only the predefined sizes, which never come here.
  request.GetTargetSize(targetWidth, targetHeight, 72);
  // Only a shrink on both sides, as ChooseResizeMethod sees it, keeps the downscale method.
  return targetWidth > 0 && targetHeight > 0 && targetWidth < width && targetHeight < height;
}

bool QVResizeDecodeRule::GetSampledSize(int32_t width, int32_t height, int32_t* sampledWidth,
                                        int32_t* sampledHeight) {
  if (!sampling || !NoteTarget(width, height)) return false;
  *sampledWidth = targetWidth;
  *sampledHeight = targetHeight;
  return true;
}

bool QVResizeDecodeRule::GetScaledSize(int32_t width, int32_t height, int32_t* scaledWidth,
                                       int32_t* scaledHeight) {
  if (!shrinks || width != fullWidth || height != fullHeight) return false;
  *scaledWidth = targetWidth;
  *scaledHeight = targetHeight;
  return true;
}

void QVResizeDecodeRule::GetLeastSize(int32_t width, int32_t height, int32_t* minWidth,
                                      int32_t* minHeight) {
  shrinks = false;
  if (!smooth) return;
  if (!NoteTarget(width, height)) return;
  shrinks = true;
  const int64_t leastWidth = int64_t{targetWidth} * kLeastSizeFactor;
  const int64_t leastHeight = int64_t{targetHeight} * kLeastSizeFactor;
  if (leastWidth >= width || leastHeight >= height) return;
  if (leastWidth > *minWidth) *minWidth = int32_t(leastWidth);
  if (leastHeight > *minHeight) *minHeight = int32_t(leastHeight);
}

void QVResizeDecodeRule::PinResize(EffectsOptions& options, const LImageBuffer& image) const {
  if (!CanReduce() || fullWidth <= 0 || !image.IsValid()) return;
  if (image.GetWidth() == fullWidth && image.GetHeight() == fullHeight) return;
  PinResizeStep(options.resize, targetWidth, targetHeight);
}
