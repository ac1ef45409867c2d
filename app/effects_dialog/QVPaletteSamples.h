// The sample strips of the Cartoon panel's palettes: up to the first five colours of a palette
// side by side, a black line between two colours and a black frame around all.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/appkit/AKImage.h"

// The strip of palette 0..9 as width x height pixels 0xRRGGBB, row by row; empty for any other
// index or an empty size.
std::vector<uint32_t> PaletteSamplePixels(int palette, int width, int height);
// The strip as an image of width x height pixels shown at scale (points = pixels / scale).
AKRef<AKImage> MakePaletteSampleImage(int palette, int width, int height, double scale);
