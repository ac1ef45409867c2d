// What the benchmarks of the photographic formats share: a photograph-like 12-megapixel picture
// (smooth gradients, fine noise and hard edges, so that the entropy coders meet what cameras
// give them), and one decode or encode through the system image route from and into memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/imageio/SystemFrameReader.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "image/model/LImageBuffer.h"

namespace qvbench {

inline LImageBuffer MakePhoto(int width, int height, bool alpha) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x, p += 4) {
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 29) - 4;
      const double u = double(x) / width, v = double(y) / height;
      auto clamp = [](double c) { return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c); };
      p[2] = clamp(127.5 + 120 * std::sin(7.0 * u + 3.0 * v) + n);
      p[1] = clamp(40 + 180 * v + n);
      p[0] = clamp(((x / 97 + y / 61) % 3) * 90 + 20 + n);
      p[3] = alpha ? clamp(255 * (0.5 + 0.5 * std::cos(5.0 * u))) : 255;
    }
  }
  return image;
}

// Decodes frame 1 of the bytes through the route's reader of their content; 0 done.
inline int DecodeThroughRoute(const LMemoryBlock& file, LImageBuffer& out, int32_t minWidth = 0,
                              int32_t minHeight = 0) {
  const LSystemInput input(file.GetData(), file.GetSize());
  std::unique_ptr<LSystemFrameReader> reader(CreateSystemFrameReader(input, -1));
  LDefaultProgressHandler progress;
  if (!reader || reader->Open(&progress, input) != 0) return 2;
  LSystemDecodeOptions options;
  options.minWidth = minWidth;
  options.minHeight = minHeight;
  int32_t bits = 0;
  return reader->DecodeFrame(&progress, 1, options, &out, &bits);
}

// Encodes through the route into the block (emptied first); true on success.
inline bool EncodeThroughRoute(const LImageBuffer& image, int32_t type, int32_t quality,
                               int32_t level, LMemoryBlock& file) {
  LMemoryOutput output(&file);
  LSystemEncodeRequest request;
  request.image = &image;
  request.memoryOutput = &output;
  request.type = type;
  request.quality = quality;
  request.compressionLevel = level;
  return SystemEncodeToMemory(&request);
}

}  // namespace qvbench
