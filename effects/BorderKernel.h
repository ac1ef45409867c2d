// The Border effect: the canvas grows by the border thickness on every side, the picture sits in
// its middle, and the frame is painted over it (inner border first, then the main border, each
// with its optional shadow and rounded inner corners).
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/EffectRecords.h"
#include "image/model/LImageBuffer.h"

// 0 done (the image is the framed canvas), 1 cancelled (after the canvas has replaced the image,
// with the passes painted so far), 2 the canvas cannot be made (image unchanged, no message), a
// painting step failed, or the image is not valid at the end ("Out of memory").
int ApplyBorder(const QVBorderSettings& settings, LProgressHandler& progress, LImageBuffer& image);
