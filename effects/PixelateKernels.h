// The two mosaic effects: Pixelate (every block of b x b pixels from the top-left corner takes
// the block's truncated mean colour) and Brick (the toy-brick renderer behind the Brick
// dispatcher, see BrickKernel in EffectDispatchers.h).
#pragma once

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsProperties.h"

// Fills destination with source averaged over blocks of blockSize x blockSize pixels (the
// right and bottom blocks cut to the image). Both must be valid and of the same kernel format
// and size, else nothing happens. Format 3 averages its alpha bit as 0 or 255 and sets it from
// 128 up; format 4 keeps each pixel's spare bit from the source.
void PixelateInto(LImageBuffer& destination, const LImageBuffer& source, int blockSize);

// 0 done (a block size of 1 or less changes nothing), 1 cancelled (the image unchanged), 2 the
// image is not valid or no room for the blocks ("Out of memory"; the picture is kept then).
int ApplyPixelate(const QVEffectsPixelateProperties& settings, LProgressHandler& progress,
                  LImageBuffer& image);
