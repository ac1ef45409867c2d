// The deblur run of the Unblur effect: the unblur network over 256-pixel tiles of the colour
// image (each seen through a 288-pixel window with context to its right and below), its change
// kept in the share that the picture's own blur calls for (EstimateDeblurBlend). The weights come from the
// shared component "unblur_float" (file "unblur_float.nn"); without it the run fails with 2.
#pragma once

#include "base/threads/LProgressHandler.h"
#include "effects/EffectRecords.h"
#include "image/model/LImageBuffer.h"

// 0 done, 1 cancelled, 2 failed: no component or network file (no message; an image under 128
// pixels either way has had its first sharpen by then), a network that cannot run, memory
// refused, or the image lost ("Out of memory"). Leaves the network and the automatic sharpen
// amount (measured after the network, applied only by the slider) in the filter; tiles replace
// the image only once all of them are done.
int DeblurImage(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image);

// How much of the network's change to keep, 0 to 1: 0 for a sharp picture, 1 for one blurred
// about as much as by a Gaussian of sigma 1.5 to 2 or more. Measured as the share of fine detail (the
// Laplacian's energy of R + G + B) that one more Gaussian blur of sigma 1 keeps.
double EstimateDeblurBlend(const LImageBuffer& image);
// That share of fine detail kept, 0 to 1 (0 for an image under 16 pixels or without detail).
double MeasureDetailKeptByBlur(const LImageBuffer& image);

// Only the network over the tiles: 0, 1 or 2 as DeblurImage.
int RunDeblurNetwork(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image);

// The sharpen after the network: amount 2 x slider - 100 from 50 up, else slider x 0.02 x the
// automatic amount that DeblurImage stored. 0, 1 or 2 as the Sharpen dispatcher answers.
int AdjustDeblurSharpness(QVUnblurFilter& filter, LProgressHandler& progress, LImageBuffer& image,
                          int slider);

// The variance of the 5-point Laplacian of R + G + B over the central half of the image, / 9:
// 201 for an image under 128 pixels either way, -1 when the working memory is refused.
double MeasureSharpness(const LImageBuffer& image);

// The automatic sharpen amount for a sharpness: 20, 40, 60, 80 or 99.
int AutomaticSharpenAmount(double sharpness);

// The tile edge and the context a tile's window adds to its right and bottom.
constexpr int kDeblurTileSize = 256;
constexpr int kDeblurContext = 32;
