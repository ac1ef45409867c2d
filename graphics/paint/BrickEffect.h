// The brick effect: the image becomes a staggered wall of rectangular or hexagonal bricks, each
// in the average colour of the image under it, shaded by a tile with a raised, embossed face.
// The tile's outline and face are drawn through the drawing surface; the pixel loops are in
// image/filters/BrickKernel.h.
#pragma once

#include "image/filters/BrickKernel.h"

class LImageBuffer;
class LProgressHandler;

// Replaces the image by its wall of bricks, in its own pixel format (0 to 6). 0 done,
// 1 cancelled, 2 failed (a count that is not above 0, a tile that cannot be made); the image is
// unchanged unless the result is 0.
int ApplyBrickEffect(const BrickSettings& settings, LProgressHandler* progress,
                     LImageBuffer& image);

// Draws the shaded tile of bevel width `bevel` into the format-0 tile buffer: rim, face and
// emboss. 0 done, 1 cancelled, 2 failed.
int BuildBrickTile(const BrickSettings& settings, LProgressHandler* progress, LImageBuffer& tile,
                   int bevel);
