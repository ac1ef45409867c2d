// Images for the benchmarks: every byte set from its offset, so kernels meet varied but
// repeatable pixels.
#pragma once

#include <benchmark/benchmark.h>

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

inline void SetImageBytes(benchmark::State& state, const LImageBuffer& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.GetDataSize()));
}

}  // namespace qvbench
