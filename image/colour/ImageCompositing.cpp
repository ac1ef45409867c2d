#include "image/colour/ImageCompositing.h"

#include <cstdint>

#include "base/threads/LParallelBands.h"
#include "image/conversions/ImagePlanes.h"
#include "image/geometry/ImageFlip.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"

namespace {

template <class F>
void ForRowBands(int rows, int width, const F& band) {
  LParallelBands::Run(rows, LParallelBands::MinRowsForBytes(uint64_t{4} * width), 1, band);
}

// Straight-alpha source-over: the overlay's colour counts by its alpha, the destination's by
// what of its alpha still shows, and the sum is divided by the new alpha.
inline void Over(uint8_t* d, const uint8_t* s) {
  const uint32_t sa = s[3], da = d[3];
  const uint32_t showing = da * (255 - sa);
  const uint32_t weight = sa * 255 + showing;  // new alpha x 255
  if (weight == 0) return;                     // nothing visible on either side
  for (int i = 0; i < 3; ++i)
    d[i] = static_cast<uint8_t>((s[i] * sa * 255 + d[i] * showing + weight / 2) / weight);
  d[3] = static_cast<uint8_t>((weight + 127) / 255);
}

}  // namespace

bool AlphaFromColourMagnitude(const LImageBuffer& source, LImageBuffer& destination, int maxAlpha,
                              int low, int high) {
  if (SharePixels(source, destination)) {
    LImageBuffer mask;
    return AlphaFromColourMagnitude(source, mask, maxAlpha, low, high) &&
           destination.MoveFrom(mask);
  }
  const int width = source.GetWidth(), height = source.GetHeight();
  if (!source.IsValid() || !destination.Create(width, height, PixelFormatBGRA32)) return false;
  // Whole-image cursors placed at each band's first row: rectangle cursors would refuse images
  // of 2 GB and more and leave the mask unwritten.
  const LImagePixelReader whole(source, 0);
  const LImagePixelWriter wholeOut(destination, 0);
  if (!whole.HasMore() || !wholeOut.HasMore()) {
    destination.Clear();
    return false;
  }
  const int64_t low2 = int64_t{low} * low, high2 = int64_t{high} * high;
  ForRowBands(height, width, [&](int first, int end) {
    LImagePixelReader in = whole;
    LImagePixelWriter out = wholeOut;
    in.MoveTo(0, first);
    out.MoveTo(0, first);
    for (int64_t n = int64_t{width} * (end - first); n > 0; --n, in.Next(), out.Next()) {
      const uint32_t c = in.GetPixel();
      const int64_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
      const int64_t m = r * r + g * g + b * b;
      int64_t alpha = maxAlpha;
      if (m <= low2) {
        alpha = 0;
      } else if (m <= high2) {
        alpha = static_cast<int64_t>(static_cast<double>(m - low2) / (high2 - low2) * maxAlpha);
      }
      const uint32_t word = (c & 0xFFFFFF) | static_cast<uint32_t>(alpha & 0xFF) << 24;
      out.SetPixel(&word);
    }
  });
  return true;
}

bool CompositeCentred(LImageBuffer& destination, const LImageBuffer& overlay) {
  if (destination.GetPixelFormat() != PixelFormatBGRA32 ||
      overlay.GetPixelFormat() != PixelFormatBGRA32 ||
      destination.GetWidth() < overlay.GetWidth() ||
      destination.GetHeight() < overlay.GetHeight()) {
    return false;
  }
  ImagePlanes to, from;
  if (!GetImagePlanes(destination, to) || !GetImagePlanes(overlay, from)) return false;
  const int dx = (destination.GetWidth() - overlay.GetWidth()) / 2;
  const int dy = (destination.GetHeight() - overlay.GetHeight()) / 2;
  const int width = overlay.GetWidth();
  // An image over itself (same size, no offset) blends each pixel with itself: no copy needed.
  ForRowBands(overlay.GetHeight(), width, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      uint8_t* d = to.Row(0, dy + y) + 4 * int64_t{dx};
      const uint8_t* s = from.Row(0, y);
      for (int x = 0; x < width; ++x, d += 4, s += 4) Over(d, s);
    }
  });
  return true;
}
