#include "effects/BorderKernel.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "effects/BorderOutline.h"
#include "effects/EffectKernelFrame.h"
#include "image/geometry/CopyImageRect.h"

namespace {

inline float RoundHalfAway(float x) { return x < 0 ? std::ceil(x - 0.5f) : std::floor(x + 0.5f); }

// A canvas side that fits an image: positive and within int range.
bool CanvasSide(float value, int& side) {
  const float rounded = RoundHalfAway(value);
  if (!(rounded >= 1.0f && rounded < float(INT_MAX))) return false;
  side = int(rounded);
  return true;
}

// One ring of the frame: its shadow when asked, then the fill between the canvas edge and the
// inner rectangle. 0, 1 cancelled, or the failing step's result.
int PaintRing(const QVBorderSettings& settings, LProgressHandler& progress, LImageBuffer& image,
              int w, int h, float fraction, float corner, double spread, const LRGBColor& colour) {
  const LBorderRect rect = ComputeInnerBorderRect(settings, w, h, fraction);
  if (settings.shadow) {
    LGuiPath outline;
    BuildRoundedRectPath(outline, settings, rect, corner);
    const int result = DrawBorderShadow(progress, image, outline, spread, 180);
    if (result != EffectDone) return result;
    if (progress.IsCancelled()) return EffectCancelled;
  }
  LGuiPath frame;
  BuildFramePath(frame, settings, image.GetWidth(), image.GetHeight(), rect, corner);
  return FillPathOnImage(image, frame, colour);
}

}  // namespace

int ApplyBorder(const QVBorderSettings& settings, LProgressHandler& progress, LImageBuffer& image) {
  // The frame is drawn on the enlarged canvas, which replaces the picture only once it is done:
  // a cancelled or failed border leaves the picture as it was.
  if (progress.IsCancelled()) return EffectCancelled;
  const int w = image.GetWidth(), h = image.GetHeight();
  const float t = settings.inner ? settings.width + settings.innerWidth : settings.width;
  const float T = std::max(t * float(w), t * float(h));
  int canvasWidth = 0, canvasHeight = 0;
  // A negative border, one that is not a number or one that leaves no canvas is refused like a
  // canvas that cannot be allocated.
  if (!std::isfinite(T) || t < 0 || !CanvasSide(float(w) + 2 * T, canvasWidth) ||
      !CanvasSide(float(h) + 2 * T, canvasHeight)) {
    return EffectFailed;
  }
  LImageBuffer canvas;
  canvas.Create(canvasWidth, canvasHeight, image.GetPixelFormat());
  if (!image.IsValid() || !canvas.IsValid()) return EffectFailed;
  const uint32_t transparentWhite = 0x00FFFFFF;
  canvas.Fill(&transparentWhite);
  const int offset = int(RoundHalfAway(T));
  CopyImageRect(image, canvas, offset, offset, 0, 0, w, h);

  if (progress.IsCancelled()) return EffectCancelled;
  const float c = settings.cornerSize / 100.0f;
  if (progress.IsCancelled()) return EffectCancelled;

  const float innerTotal = settings.width + settings.innerWidth;
  if (settings.inner && innerTotal > settings.width) {
    const float radius = c * std::min((1 - 2 * settings.innerWidth) * float(w),
                                      (1 - 2 * settings.innerWidth) * float(h));
    const int result =
        PaintRing(settings, progress, canvas, w, h, innerTotal, radius, 5.0, settings.innerColour);
    if (result != EffectDone) return result;
    if (progress.IsCancelled()) return EffectCancelled;
  }
  const float radius =
      c * std::min((1 - 2 * settings.width) * float(w), (1 - 2 * settings.width) * float(h));
  const int result =
      PaintRing(settings, progress, canvas, w, h, settings.width, radius, 8.0, settings.colour);
  if (result != EffectDone) return result;
  if (progress.IsCancelled()) return EffectCancelled;
  image.MoveFrom(canvas);
  if (image.IsValid()) return EffectDone;
  progress.ShowMessage("Out of memory");
  return EffectFailed;
}
