// Cartoon: flattens the colours to a small palette (a named one with automatic levels and a
// sharpened base, or a poster palette generated from the smoothed image), darkens along the
// edges a Sobel operator finds, and adjusts saturation. One body serves every working format.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/EffectRecords.h"
#include "image/model/LImageBuffer.h"

// Makes edges a new buffer of the image's size and format holding the Sobel magnitude of each
// colour channel (alpha copied); images of at most 2 pixels either way give an all-zero map.
// 1 when cancelled afterwards, 2 when the edge buffer is not valid, else 0.
int DetectEdges(LProgressHandler& progress, const LImageBuffer& image, LImageBuffer& edges);

// 0 done, 1 cancelled (the image may be partly processed), 2 failed.
int ApplyCartoon(const QVCartoonSettings& settings, LProgressHandler& progress,
                 LImageBuffer& image);
