// The pixel walk of the colour-filter kernels: the image is cut into blocks of rows, the handler
// is asked for cancellation before each block on the calling thread, and each block runs on all
// cores through the band pool. Cursor-based bodies serve every working pixel format.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "effects/EffectKernelFrame.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"

namespace colourfilter {

// The bytes B, G, R, A of a colour word, the layout the blend routines take.
struct LPixelBytes {
  uint8_t b[4];
  explicit LPixelBytes(uint32_t c)
      : b{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)} {}
};

inline uint32_t MakeColour(int alpha, int red, int green, int blue) {
  return uint32_t(alpha & 0xFF) << 24 | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 |
         uint32_t(blue & 0xFF);
}

// The opacity byte of a strength: rounded (Sunglow, Redwood) or truncated (Amber, Nocturnal).
inline int StrengthOpacity(double strength, bool round) {
  const float s = float(strength);
  if (!(s > 0)) return 0;
  if (round) return int(std::floor(std::min(s, 1.0f) * 255.0f + 0.5f)) & 0xFF;
  return int(std::min(double(s), 1.0) * 255.0) & 0xFF;
}

// Rows per block: enough for every core to get a share, few enough that a cancellation is seen
// soon.
constexpr int kRowsPerBlock = 64;
// A pixel of these filters costs about as much as copying this many bytes: narrow images stay
// on the calling thread.
constexpr uint64_t kPixelCostBytes = 64;

// band(firstRow, endRow) for every row, block by block. 0 done, 1 cancelled (the blocks done
// stay changed).
template <class Band>
int RunRowBlocks(LProgressHandler& progress, int width, int height, const Band& band) {
  const int minRows =
      LParallelBands::MinRowsForBytes(uint64_t(std::max(width, 1)) * kPixelCostBytes);
  for (int first = 0; first < height; first += kRowsPerBlock) {
    if (progress.IsCancelled()) return EffectCancelled;
    const int rows = std::min(kRowsPerBlock, height - first);
    LParallelBands::Run(rows, minRows, 1,
                        [&](int from, int to) { band(first + from, first + to); });
  }
  return EffectDone;
}

// Replaces every pixel of the image by map(colour word). 0 done, 1 cancelled; an image without
// pixels is left alone (0).
template <class Map>
int MapImagePixels(LProgressHandler& progress, LImageBuffer& image, const Map& map) {
  if (!image.IsValid()) return EffectDone;
  const int width = image.GetWidth();
  return RunRowBlocks(progress, width, image.GetHeight(), [&](int firstRow, int endRow) {
    LImagePixelWriter out(image, 0, firstRow, width, endRow - firstRow, 0);
    for (; out.HasMore(); out.Next()) {
      const uint32_t colour = map(out.GetPixel());
      out.SetPixel(&colour);
    }
  });
}

}  // namespace colourfilter
