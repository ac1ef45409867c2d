// The geometry and painting of the Border effect, in pixels of the enlarged canvas and in single
// precision: the canvas and inset rectangles, the outline of the (rounded) inner rectangle, the
// frame between the canvas edge and that outline, the soft shadow and the opaque fill.
#pragma once

#include "base/system/LRGBColor.h"
#include "base/threads/LProgressHandler.h"
#include "effects/EffectRecords.h"
#include "graphics/desktop/LGuiPath.h"
#include "image/model/LImageBuffer.h"

struct LBorderRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// t = max(f x width, f x height) for f = main width (+ inner width with an inner border): the
// rectangle (t, t, width + 3t, height + 3t), whose size is the canvas's.
LBorderRect ComputeBorderRect(const QVBorderSettings& record, int width, int height);
// The canvas rectangle (0, 0, width + 2t, height + 2t) inset by max(width, height) x fraction.
LBorderRect ComputeInnerBorderRect(const QVBorderSettings& record, int width, int height,
                                   float fraction);

// One figure: the closed rectangle, or with rounded corners and corner > 0 four quarter arcs in
// corner x corner boxes.
void BuildRoundedRectPath(LGuiPath& path, const QVBorderSettings& record, const LBorderRect& r,
                          float corner);
// The canvas rectangle and the (rounded) inner figure: filled by the even-odd rule, the frame.
void BuildFramePath(LGuiPath& path, const QVBorderSettings& record, int width, int height,
                    const LBorderRect& r, float corner);

// Black of the given alpha everywhere outside the shape, blurred (three box passes of the radius
// on all cores) and blended over the image. 0 done, 1 cancelled, 2 no layer or the blur failed;
// the image changes only on 0.
int DrawBorderShadow(LProgressHandler& progress, LImageBuffer& image, const LGuiPath& shape,
                     double blurRadius, int alpha);
// Fills the path (its own fill rule) with the colour, opaque. 0, or 2 when nothing can be drawn.
int FillPathOnImage(LImageBuffer& image, const LGuiPath& path, const LRGBColor& colour);
