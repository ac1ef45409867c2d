// The resize step of the effects pipeline: a new resolution when one is asked for, the target
// size from the resize settings, the pixel budget on that target, then resampling, or
// super-resolution when the image grows both ways and the settings ask for it. Also the small
// resize helpers used around conversion.
#pragma once

#include <cstdint>

#include "options/ConversionOptions.h"
#include "options/EffectsProperties.h"

class LImageBuffer;
class LProgressHandler;

// Pixels per metre in one inch.
constexpr double kPixelsPerMetrePerDpi = 39.37007874015748;

// What ApplyResizeStep is handed; status carries the conversion status of a failure (8, 9, 14,
// 16 or 19) and starts as 14.
struct QVResizeStepRecord {
  QVEffectsResizeProperties properties;
  int32_t status = 14;
  const QVImageCodec* output = nullptr;  // null: judged as PNG
  float budgetFactor = 1.0f;
  double progressStart = 0.0;
  double progressScale = 1.0;
};

// The resize step, for every pixel format. Unlike other dispatchers it passes the step's own
// failure on (1 or 2, with the record's status), so that a refused, cancelled or failed resize
// is never taken for a done one.
int ApplyResizeStep(LProgressHandler& progress, LImageBuffer& image, QVResizeStepRecord& record);
// The kernel behind it: 0 done (the image has the target size), 1 cancelled, 2 failed; the image
// is unchanged unless the result is 0.
int ResizeStepKernel(QVResizeStepRecord& record, LProgressHandler& progress, LImageBuffer& image);

// The resampling method for going from width x height to the target: growing both ways uses
// upscale, shrinking both ways downscale (non-zero: 1, else 0); any other change uses 1.
int ChooseResizeMethod(int width, int height, int targetWidth, int targetHeight, int upscale,
                       int downscale);

// Resize-mode names, exact and case-sensitive: 0 "Percentage", 1 "Long side", 2 "Original
// aspect ratio", 3 "Predefined size" and "Predefined frame size", 4 "Custom size", "Custom
// frame size" and "Custom Aspect Ratio"; 5 for anything else.
int ResizeModeFromName(const char* name);

// For sources whose record holds a camera frame (DNG, the RAW family): an image whose aspect
// ratio is close to 3:2 without being it is cut to exactly 3:2 (0.998 of the limiting side) from
// its top-left corner.
void SnapCameraAspectRatio(LImageBuffer& image, int formatId);

// Every fully transparent pixel of a 4-byte image becomes the given pixel value.
void FillTransparentPixels(LImageBuffer& image, uint32_t colour);
