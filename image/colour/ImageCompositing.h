// An alpha mask made from colour magnitude, and the centred compositing of one 32-bit image
// over another.
#pragma once

class LImageBuffer;

// destination = a format-0 image of the source's size and colours whose alpha grows with
// m = R^2 + G^2 + B^2: 0 up to low^2, maxAlpha above high^2, linear between. The source may be
// in any format the pixel cursors read; it may be the destination. False when destination
// cannot be made or the source cannot be read.
bool AlphaFromColourMagnitude(const LImageBuffer& source, LImageBuffer& destination, int maxAlpha,
                              int low, int high);

// Draws overlay source-over onto the middle of destination (offsets rounded down), both format
// 0 with straight alpha. False (nothing changed) unless both are valid format-0 images and the
// overlay fits inside the destination.
bool CompositeCentred(LImageBuffer& destination, const LImageBuffer& overlay);
