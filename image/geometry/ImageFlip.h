// Mirroring of image buffers left-right, top-bottom or both ways, from one buffer into another
// of the same shape or in place. Results: 0 done, 1 cancelled, 2 failed.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;

// Bit 0 is the horizontal part, bit 1 the vertical part.
using FlipMode = uint32_t;
enum : FlipMode {
  FlipNone = 0,
  FlipHorizontal = 1,  // pixel x of a row moves to width - 1 - x
  FlipVertical = 2,    // row y moves to height - 1 - y
  FlipBoth = 3,        // the half turn
};

// The flip routines of the kernel formats 0 to 5: pixels move as opaque units of unitBytes.
// Format 6 has no instance. The two-buffer forms need a destination of the source's pixel
// format and size; when both buffers hold the same pixels they take the in-place form.
class PixelFlipKernel {
 public:
  // Null for a format without an instance.
  static const PixelFlipKernel* ForFormat(int pixelFormat);

  int Apply(FlipMode mode, LImageBuffer& destination, const LImageBuffer& source) const;
  int ApplyInPlace(FlipMode mode, LImageBuffer& image) const;

  int Horizontal(LImageBuffer& destination, const LImageBuffer& source) const;
  int Vertical(LImageBuffer& destination, const LImageBuffer& source) const;
  int Both(LImageBuffer& destination, const LImageBuffer& source) const;
  int HorizontalInPlace(LImageBuffer& image) const;
  int VerticalInPlace(LImageBuffer& image) const;
  int BothInPlace(LImageBuffer& image) const;

  int unitBytes;

 private:
  int TwoBuffers(FlipMode mode, LImageBuffer& destination, const LImageBuffer& source) const;
  int InPlace(FlipMode mode, LImageBuffer& image) const;
};

// The flip operation: callers set the mode and call it. Besides the kernel formats it handles
// packed 4:2:2 (format 7) and planar 4:2:0 (formats 8 and 9); a horizontal flip between two
// distinct planar buffers, or of a 4:2:2 image of odd width, is not provided (2).
class ImageFlip {
 public:
  ImageFlip() = default;
  explicit ImageFlip(FlipMode flipMode) : mode(flipMode) {}

  int Apply(LImageBuffer& destination, const LImageBuffer& source) const;
  int ApplyInPlace(LImageBuffer& image) const;

  FlipMode mode = FlipNone;
};

// True when both buffers hold the same pixel memory (the same buffer, or two over one block).
bool SharePixels(const LImageBuffer& a, const LImageBuffer& b);

// Ask for cancellation once (1, nothing touched), then flip. A null handler never cancels.
int FlipImageBuffer(const ImageFlip& flip, LProgressHandler* progress, LImageBuffer& destination,
                    const LImageBuffer& source);
int FlipImageBufferInPlace(const ImageFlip& flip, LProgressHandler* progress, LImageBuffer& image);
