// Images for the effect tests: random bytes, one colour, and any pixel read as a colour word.
#pragma once

#include <cstdint>
#include <random>

#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"

namespace effecttest {

// The colour word of pixel (x, y) by the pixel cursors' rules.
inline uint32_t WordAt(const LImageBuffer& image, int x, int y) {
  const int step = GetPixelFormatStep(image.GetPixelFormat());
  return GetPixelUnpackFunction(image.GetPixelFormat())(image.GetPixels() + y * image.GetStride() +
                                                        x * step);
}

// Every byte of every row random (padding left alone).
inline LImageBuffer RandomImage(int w, int h, int format, unsigned seed) {
  LImageBuffer image;
  image.Create(w, h, format);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.GetWritablePixels() + y * image.GetStride();
    for (uint64_t i = 0; i < image.GetMinimumRowBytes(); ++i) row[i] = uint8_t(random());
  }
  return image;
}

inline LImageBuffer Filled(int w, int h, uint32_t colour, int format = PixelFormatBGRA32) {
  LImageBuffer image;
  image.Create(w, h, format);
  image.Fill(&colour);
  return image;
}

}  // namespace effecttest
