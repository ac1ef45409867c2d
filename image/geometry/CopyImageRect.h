// Copies a rectangle of one buffer into another, converting between the kernel pixel formats
// (0 to 6). Only the part inside both images is copied; an empty part is success.
#pragma once

#include <cstdint>

class LImageBuffer;
class LImageFormat;
class LProgressHandler;

// 0 done (also when nothing lies inside both images), 1 cancelled, 2 failed (no pixels, or a
// format outside 0..6). The destination keeps its size and format.
int CopyImageRectWithProgress(LProgressHandler* progress, const LImageBuffer& source,
                              LImageBuffer& destination, int dstX, int dstY, int srcX, int srcY,
                              int w, int h);
int CopyImageRect(const LImageBuffer& source, LImageBuffer& destination, int dstX, int dstY,
                  int srcX, int srcY, int w, int h);

// The offsets (i, j), 0 <= i < w, 0 <= j < h, whose source pixel (srcX + i, srcY + j) and
// destination pixel (dstX + i, dstY + j) both lie inside their images.
struct LImageRectRegion {
  enum Kind { Outside, Empty, Inside };
  Kind kind = Outside;  // Outside: rejected before intersecting (a source-side early test)
  int srcX = 0, srcY = 0, dstX = 0, dstY = 0, width = 0, height = 0;
};
LImageRectRegion ClipImageRect(const LImageFormat& source, const LImageFormat& destination,
                               int dstX, int dstY, int srcX, int srcY, int w, int h);
