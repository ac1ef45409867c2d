// Images for the benchmarks: every byte set from its offset, so kernels meet varied but
// repeatable pixels.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "image/model/LImageBuffer.h"

namespace qvbench {

inline LImageBuffer MakePatternImage(int format, int width, int height) {
  LImageBuffer image;
  image.Create(width, height, format);
  uint8_t* p = image.GetWritablePixels();
  for (uint64_t i = 0; i < image.GetDataSize(); ++i) p[i] = static_cast<uint8_t>(i * 131 >> 3);
  return image;
}

// Frame f of an animation: a moving shaded background with a disc crossing it, many colours on
// every frame.
inline LImageBuffer MakeAnimationFrame(int f, int width, int height) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  const int cx = 40 + f * 5, cy = height / 2 + static_cast<int>(height / 4 * std::sin(f * 0.2));
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x, p += 4) {
      const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 60 * 60;
      p[0] = static_cast<uint8_t>(disc ? 40 : (x + f * 3) * 255 / (width + 300));
      p[1] = static_cast<uint8_t>(disc ? 200 : ((x ^ y) & 0x7F) + y / 4);
      p[2] = static_cast<uint8_t>(disc ? 230 : y * 255 / height);
      p[3] = 255;
    }
  }
  return image;
}

inline void SetImageBytes(benchmark::State& state, const LImageBuffer& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.GetDataSize()));
}

}  // namespace qvbench
