/*
 * Works out the scaled value of each possible alpha once, then walks the pixels a single time,
 * writing into a second buffer that is copied back over the image at the end. Cancellation is
 * asked before, during and after the walk, but no longer once the copying back has begun.
 */
#include "effects/AlphaScaling.h"

#include <cmath>
#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kPixelsPerPoll = 10000;

}  // namespace

int ScaleImageAlphaWithProgress(LProgressHandler& progress, LImageBuffer& image, double opacity) {
  if (image.GetPixelFormat() != PixelFormatBGRA32 || !image.IsValid()) return 2;
  LImageBuffer working;
  if (!working.CreateFromFormat(image.GetFormat()) || !working.HasPixelMemory()) return 2;
  progress.SetProgress(0.1);
  if (progress.IsCancelled()) return 1;
  const double o = opacity > 0 ? std::fmin(opacity, 1.0) : 0.0;  // NaN too becomes 0
  uint8_t table[256];
  // With opacity 0.5, alpha 255 gives floor(128.0) = 128 and alpha 3 gives floor(2.0) = 2.
  for (int a = 0; a < 256; ++a) table[a] = uint8_t(std::floor(a * o + 0.5));

  const uint8_t* src = image.GetPixels();
  uint8_t* dst = working.GetWritablePixels();
  const int width = image.GetWidth(), height = image.GetHeight();
  uint64_t untilPoll = kPixelsPerPoll;
  for (int y = 0; y < height; ++y) {
    // Widened before the multiplication, so the offset of a late row in a large image cannot
    // overflow int. Each buffer is stepped by its own stride.
    const uint8_t* s = src + uint64_t(y) * image.GetStride();
    uint8_t* d = dst + uint64_t(y) * working.GetStride();
    for (int x = 0; x < width; ++x) {
      uint32_t word;
      memcpy(&word, s + 4 * x, 4);
      word = (word & 0x00FFFFFFu) | uint32_t(table[word >> 24]) << 24;
      memcpy(d + 4 * x, &word, 4);
      // The countdown carries on across rows, so narrow images are polled at the same pixel
      // interval as wide ones.
      if (--untilPoll == 0) {
        untilPoll = kPixelsPerPoll;
        if (progress.IsCancelled()) return 1;
      }
    }
  }
  progress.SetProgress(0.9);
  if (progress.IsCancelled()) return 1;
  image.CopyPixelsFrom(working);
  progress.SetProgress(1.0);
  return 0;
}

int ScaleImageAlpha(LImageBuffer& image, double opacity) {
  LDefaultProgressHandler nobody;
  return ScaleImageAlphaWithProgress(nobody, image, opacity);
}
