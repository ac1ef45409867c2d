// Blurs whose radius varies over the image: weight masks (0 keeps a pixel sharp, 1 blurs it by
// the full radius), the prefix-sum box pass that blurs rows and writes them as columns, and the
// radial and spin blurs around a centre.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;

enum : int32_t {
  MaskedBlurRadial = 0,    // mask 0 inside radius A, rising to 1 at radius B
  MaskedBlurSpin = 1,      // along circles around the centre
  MaskedBlurZoom = 2,      // along lines through the centre
  MaskedBlurSquare = 3,    // square mask
  MaskedBlurElliptic = 4,  // elliptic mask (radii C and D horizontal)
  MaskedBlurUniform = 5,   // every weight 1
};

struct MaskedBlurParams {
  double reserved = 0;
  double centreX = 0, centreY = 0;  // pixels
  double radiusA = 0, radiusB = 0;  // inner and outer, in either order
  double radiusC = 0, radiusD = 0;  // horizontal radii of the elliptic mask
  double blurScale = 0;             // blur radius in pixels where the weight is 1
  int32_t mode = MaskedBlurRadial;
};

// The masks fill width x height weights in row order. False when the handler, asked before
// each row, cancelled (the mask is then partly filled).
bool FillMaskRadial(const MaskedBlurParams& params, LProgressHandler* progress, float* mask,
                    int width, int height);
bool FillMaskSquare(const MaskedBlurParams& params, LProgressHandler* progress, float* mask,
                    int width, int height);
bool FillMaskElliptic(const MaskedBlurParams& params, LProgressHandler* progress, float* mask,
                      int width, int height);

// Blurs each row of source (kernel formats 0 to 6) by a window of half-width blurScale x weight,
// edge pixels repeated, and writes it as the same-numbered column of destination, which has
// source's format with width and height exchanged. The mask holds one weight per source pixel
// in source row order (maskInRowOrder) or in the transposed order. 0 done, 1 cancelled (the rows
// done so far are written), 2 failed (images that do not match, no mask, memory for the row sums
// refused).
int BlurRowsTransposed(const MaskedBlurParams& params, LProgressHandler* progress,
                       const LImageBuffer& source, LImageBuffer& destination, const float* mask,
                       bool maskInRowOrder);

// The spin (mode 1) and zoom (mode 2, and modes above 5) blurs: each pixel becomes the mean of
// the pixels along its circle or ray, over a length that grows from radius A to radius B. The
// image's pixels are replaced at the end. 0 done, 1 cancelled (image unchanged), 2 failed.
int RadialMaskedBlur(const MaskedBlurParams& params, LProgressHandler* progress,
                     LImageBuffer& image);
