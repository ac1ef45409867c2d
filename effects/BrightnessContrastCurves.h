// Brightness, Contrast and Color Curves: tone changes expressed as colour curves and run by the
// curve worker pool over a copy of the image, so that a cancelled or failed run leaves the image
// as it was. One body serves every working pixel format.
#pragma once

#include "image/filters/CurveApply.h"
#include "options/EffectsProperties.h"

class LImageBuffer;
class LProgressHandler;

// The identity with one point added: (x, 128) for v < 0, (128, y) for v > 0, v in single
// precision and kept within -1..1 (no number counts as 0).
LCurveSettings MakeBrightnessCurve(double value);

// 0 done, 1 cancelled, 2 failed; the image changes only on 0.
int ApplyBrightness(const QVEffectsBrightnessProperties& settings, LProgressHandler& progress,
                    LImageBuffer& image);
int ApplyContrast(const QVEffectsContrastProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image);
// Uses the four curves' tables as they are; any failure of the pool, cancellation included,
// shows "Failed to process the image for color curves effects.".
int ApplyColorCurves(const QVEffectsColorCurvesProperties& settings, LProgressHandler& progress,
                     LImageBuffer& image);
