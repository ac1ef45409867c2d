// Non-local-means denoising in place: every pixel becomes a weighted mean of the pixels in a
// search window, each weighted by how closely the 2P+1 square patch around it matches the patch
// around the pixel being filtered. Patch distances come from an integral plane (four look-ups
// whatever the patch size), and every pair of pixels is compared once and passes its colour
// both ways, so only the offsets (dx, dy) with both parts 0 or more are visited.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;

struct NonLocalMeansSettings {
  float sigma = 0;            // noise level: distances up to 2 sigma^2 count as no difference
  float hFactor = 0;          // strength: h = sigma x hFactor
  int32_t patchRadius = 3;    // 7 x 7 patches
  int32_t searchRadius = 10;  // largest offset in x and y; below 0 nothing is searched
};

// Stores sigma and hFactor, patch radius 3 and search radius 10.
void InitNonLocalMeansSettings(NonLocalMeansSettings& settings, float sigma, float hFactor);

// 0 done (an image under 12 pixels wide or high is left as it is), 1 cancelled, 2 out of memory,
// pixels that cannot be read, or settings refused (sigma or hFactor not finite, a negative patch
// radius). Only the last step writes the image, so a cancelled or failed call leaves it as it
// was. Alpha takes no part and is kept. The handler (null: an unwatched one) is polled for
// cancellation before the first offset and at most twice per offset.
int ApplyNonLocalMeans(const NonLocalMeansSettings& settings, LProgressHandler* progress,
                       LImageBuffer& image);
