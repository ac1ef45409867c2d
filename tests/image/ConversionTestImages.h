// Images for the conversion tests: heap images with default strides, and images over memory of
// exactly their size (tight strides, guard bytes behind) so that a converter that steps past a
// plane shows up, with or without a sanitizer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/model/LImageBuffer.h"
#include "tests/support/SanitizerBuild.h"

namespace convtest {

constexpr uint8_t kGuard = 0xA5;
#if defined(QV_ADDRESS_SANITIZER)
constexpr size_t kGuardBytes = 0;  // the sanitizer watches the end of the block itself
#else
constexpr size_t kGuardBytes = 64;
#endif

inline bool IsPlanar(int format) { return format == 8 || format == 9; }
inline int PlaneCount(int format) { return IsPlanar(format) ? 3 : format == 10 ? 2 : 1; }

// Bytes of the pixels of one row of a plane (padding left out).
inline uint64_t RowBytes(int format, int width, int plane) {
  const uint64_t w = static_cast<uint64_t>(width), c = (w + 1) / 2;
  if (plane > 0) return format == 10 ? 2 * c : c;
  switch (format) {
    case 0:
    case 5:
      return 4 * w;
    case 1:
    case 6:
      return 3 * w;
    case 2:
    case 3:
    case 4:
      return 2 * w;
    case 7:
      return 4 * c;
    case 11:
      return c;
    default:
      return w;
  }
}
inline int PlaneRows(const LImageFormat& f, int plane) {
  return plane == 0 ? f.GetHeight() : (f.GetHeight() + 1) / 2;
}

inline uint8_t* PlaneRow(const LImageBuffer& image, int plane, int row) {
  uint8_t* first = plane == 0   ? const_cast<uint8_t*>(image.GetPixels())
                   : plane == 1 ? image.GetPlaneUStart()
                                : image.GetPlaneVStart();
  const uint64_t stride = plane == 0   ? image.GetStride()
                          : plane == 1 ? image.GetStrideU()
                                       : image.GetStrideV();
  return first + static_cast<uint64_t>(row) * stride;
}

// The pixel bytes of every plane, row after row, without padding.
inline std::vector<uint8_t> PixelBytes(const LImageBuffer& image) {
  std::vector<uint8_t> bytes;
  const int format = image.GetPixelFormat();
  for (int p = 0; p < PlaneCount(format); ++p) {
    for (int y = 0; y < PlaneRows(image, p); ++y) {
      const uint8_t* row = PlaneRow(image, p, y);
      bytes.insert(bytes.end(), row, row + RowBytes(format, image.GetWidth(), p));
    }
  }
  return bytes;
}

inline void FillRandom(LImageBuffer& image, uint32_t seed) {
  std::mt19937 random(seed);
  const int format = image.GetPixelFormat();
  for (int p = 0; p < PlaneCount(format); ++p) {
    for (int y = 0; y < PlaneRows(image, p); ++y) {
      uint8_t* row = PlaneRow(image, p, y);
      for (uint64_t i = 0; i < RowBytes(format, image.GetWidth(), p); ++i) {
        row[i] = static_cast<uint8_t>(random());
      }
    }
  }
}

inline std::unique_ptr<LImageBuffer> MakeImage(int format, int width, int height) {
  auto image = std::make_unique<LImageBuffer>();
  image->Create(width, height, format);
  return image;
}

// An image over memory that holds exactly its planes, tight rows, and guard bytes behind.
struct TightImage {
  std::vector<uint8_t> memory;
  LImageBuffer image;

  TightImage(int format, int width, int height) {
    const uint64_t stride = RowBytes(format, width, 0);
    const uint64_t chroma = PlaneCount(format) > 1 ? RowBytes(format, width, 1) : 0;
    LImageFormat f(format, width, height, stride);
    uint64_t lumaRows = static_cast<uint64_t>(height) + (format == 10 ? height % 2 : 0);
    uint64_t size = stride * lumaRows;
    if (PlaneCount(format) > 1) size += chroma * ((height + 1) / 2) * (PlaneCount(format) - 1);
    memory.assign(size + kGuardBytes, kGuard);
    image.AttachStoreWithStrides(f, new LImageBufferExternalStore(memory.data()), stride, chroma,
                                 IsPlanar(format) ? chroma : 0);
  }
  bool GuardIntact() const {
    for (size_t i = memory.size() - kGuardBytes; i < memory.size(); ++i) {
      if (memory[i] != kGuard) return false;
    }
    return true;
  }
};

}  // namespace convtest
