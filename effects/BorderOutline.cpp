/*
 * Builds the outlines of the border effect and paints them. The rectangle functions turn the
 * border fractions into pixel positions, the path functions turn a rectangle into either one
 * closed inner figure or a frame made of canvas edge plus inner figure, and the last two functions
 * put a path on an image as a blurred shadow or a flat fill. Nothing is kept between calls, so the
 * caller must pass matching sizes and paths.
 */
#include "effects/BorderOutline.h"

#include <unistd.h>

#include <algorithm>

#include "base/threads/LProcessorCount.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LImageBufferPaintContext.h"
#include "image/filters/BoxBlur.h"

LBorderRect ComputeBorderRect(const QVBorderSettings& record, int width, int height) {
  const float f = record.inner ? record.width + record.innerWidth : record.width;
  // The larger product wins, so all four sides are equally thick. A 100 x 50 picture with f = 0.1
  // gives t = 10 and the rectangle (10, 10, 130, 80), whose size is the 120 x 70 canvas.
  const float t = std::max(f * float(width), f * float(height));
  return {t, t, float(width) + 2 * t + t, float(height) + 2 * t + t};
}

LBorderRect ComputeInnerBorderRect(const QVBorderSettings& record, int width, int height,
                                   float fraction) {
  const float s = std::max(float(width) * fraction, float(height) * fraction);
  const LBorderRect canvas = ComputeBorderRect(record, width, height);
  // The terms reduce to the canvas width minus s: a canvas 120 wide with s = 5 gives 115.
  return {s, s, (canvas.right - canvas.left) + s - s - 2 * s + s,
          (canvas.bottom - canvas.top) + s - s - 2 * s + s};
}

namespace {

void AddClosedRect(LGuiPath& path, const LBorderRect& r) {
  const float x1 = (r.right - r.left) + r.left, y1 = (r.bottom - r.top) + r.top;
  path.MoveTo(r.left, r.top);
  const float points[] = {x1, r.top, x1, y1, r.left, y1};
  path.AddLines(points, 3);
  path.EndFigure(true);
}

}  // namespace

void BuildRoundedRectPath(LGuiPath& path, const QVBorderSettings& record, const LBorderRect& r,
                          float corner) {
  path.Clear();
  if (corner <= 0 || !record.rounded) {
    AddClosedRect(path, r);
    return;
  }
  const float c = corner;
  path.AddArc(r.left, r.top, c, c, 180, 90);
  path.AddArc(r.right - c, r.top, c, c, 270, 90);
  path.AddArc(r.right - c, r.bottom - c, c, c, 0, 90);
  path.AddArc(r.left, r.bottom - c, c, c, 90, 90);
}

void BuildFramePath(LGuiPath& path, const QVBorderSettings& record, int width, int height,
                    const LBorderRect& r, float corner) {
  path.Clear();
  const float W = float(width), H = float(height);
  // If successive lines are joined, the run from (W, 0) to (0, H) occurs twice. The even-odd rule
  // cancels the pair, leaving the whole canvas rectangle.
  path.AddLine(0, 0, W, 0);
  path.AddLine(0, H, W, H);
  path.AddLine(W, H, W, 0);
  path.AddLine(0, H, 0, 0);
  path.CloseFigure();
  if (corner <= 0 || !record.rounded) {
    AddClosedRect(path, r);
    return;
  }
  const float c = corner;
  const float x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
  path.AddArc(x0, y0, c, c, 180, 90);
  path.AddLine(x0 + c, y0, x1 - c, y0);
  path.AddArc(x1 - c, y0, c, c, 270, 90);
  path.AddLine(x1, y0 + c, x1, y1 - c);
  path.AddArc(x1 - c, y1 - c, c, c, 0, 90);
  path.AddLine(x1 - c, y1, x0 + c, y1);
  path.AddArc(x0, y1 - c, c, c, 90, 90);
  path.AddLine(x0, y1 - c, x0, y0 + c);
  path.CloseFigure();
}

int DrawBorderShadow(LProgressHandler& progress, LImageBuffer& image, const LGuiPath& shape,
                     double blurRadius, int alpha) {
  const int w = image.GetWidth(), h = image.GetHeight();
  LGuiPath outside;
  AddClosedRect(outside, {0, 0, float(w), float(h)});
  // With the canvas rectangle around it, the shape becomes a hole under the even-odd rule.
  outside.AppendPath(shape, 0);

  LImageBuffer layer;
  if (!layer.Create(w, h, 0) || !layer.IsValid()) return 2;
  // Pixels the fill does not reach must be transparent, or the blend at the end would cover the
  // picture.
  layer.ZeroPixels();
  {
    LImageBufferPaintContext context(&layer);
    if (!context.IsReady()) return 2;
    LGuiColorAlpha black;
    black.alpha = uint8_t(std::clamp(alpha, 0, 255));
    const LGuiSolidBrush brush(black);
    context->ClipToPath(outside);
    context->FillPath(&brush, outside);
    context->ResetClip();
    // The drawing must have reached the layer before the blur reads it, so the context is flushed
    // and its scope ends first.
    if (!context.Flush()) return 2;
  }
  BoxBlurJob job;
  job.image = &layer;
  // The fraction is dropped, so 4.7 blurs with radius 4. A negative radius becomes 0 before the
  // unsigned conversion.
  job.radius = uint64_t(std::max(0.0, blurRadius));
  job.bands = uint64_t(LUsableProcessorCount());
  job.passes = 3;
  const int blurred = RunBoxBlurPasses(&progress, job);
  if (blurred != 0) return blurred;
  layer.AlphaBlendRectInto(image, 0, 0, 0, 0, w, h);
  return 0;
}

int FillPathOnImage(LImageBuffer& image, const LGuiPath& path, const LRGBColor& colour) {
  LImageBufferPaintContext context(&image);
  if (!context.IsReady()) return 2;
  LGuiColorAlpha opaque;
  opaque.red = colour.red, opaque.green = colour.green, opaque.blue = colour.blue;
  opaque.alpha = 255;
  const LGuiSolidBrush brush(opaque);
  context->FillPath(&brush, path);
  return 0;
}
