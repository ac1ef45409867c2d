// What the pixels of an image buffer look like: pixel-format code, size, pixel shape, resolution
// and the geometry of up to three planes. A plain copyable record.
#pragma once

#include <cstdint>

#include "image/model/LRational.h"
#include "image/model/PixelFormats.h"

class LImageFormat {
 public:
  // Plane layouts: the planes in one block, or a table of three plane pointers.
  enum : int32_t { PlaneLayoutBlock = 0, PlaneLayoutTable = 1 };

  // No image: code -1, size 0, aspect 1/1, everything else 0.
  LImageFormat() = default;
  // Aspect 1/1, no resolution, default strides.
  LImageFormat(int pixelFormat, int width, int height);
  // Aspect 1/1, no resolution, the given stride (0: the default when pixels are allocated).
  LImageFormat(int pixelFormat, int width, int height, uint64_t stride);

  static LImageFormat LImageFormatFromDimensions(int pixelFormat, int width, int height) {
    return LImageFormat(pixelFormat, width, height);
  }
  static LImageFormat LImageFormatWithStride(int pixelFormat, int width, int height,
                                             uint64_t stride) {
    return LImageFormat(pixelFormat, width, height, stride);
  }

  // Code and size, then default strides; aspect, resolution and layout stay.
  void SetDimensions(int pixelFormat, int width, int height);
  void SetGeometry(int pixelFormat, int width, int height, uint64_t stride);
  void SetPlanarGeometry(int pixelFormat, int width, int height, uint64_t stride, uint64_t strideU,
                         uint64_t strideV, int planeLayout);
  void ComputeStrides();
  // 0 means the default for each stride (luma/chroma formats only).
  void SetPlaneGeometry(uint64_t stride, uint64_t strideU, uint64_t strideV);

  uint64_t GetDefaultStride() const;
  // Bytes over all planes; saturates at UINT64_MAX instead of wrapping.
  uint64_t GetDataSize() const;
  // The size with default strides.
  uint64_t GetCompactDataSize() const;

  // Code set, positive size, and both chroma strides for the 4:2:0 planar formats.
  bool IsValid() const;
  // True when every row of every plane fits in its stride, so loops that walk whole rows stay
  // inside the plane. Formats built with explicit strides may fail this.
  bool StridesHoldRows() const;
  bool HasSameSize(const LImageFormat& other) const {
    return width == other.width && height == other.height;
  }
  bool HasSamePixelFormat(const LImageFormat& other) const {
    return pixelFormat == other.pixelFormat;
  }

  int GetPixelFormat() const { return pixelFormat; }
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  uint64_t GetStride() const { return stride; }
  uint64_t GetStrideU() const { return strideU; }
  uint64_t GetStrideV() const { return strideV; }
  LRational GetPixelAspectRatio() const { return pixelAspectRatio; }
  uint32_t GetResolutionX() const { return resolutionX; }
  uint32_t GetResolutionY() const { return resolutionY; }
  int GetPlaneLayout() const { return planeLayout; }
  int GetChromaWidthU() const { return chromaWidthU ? chromaWidthU : HalfRoundedUp(width); }
  int GetChromaWidthV() const { return chromaWidthV ? chromaWidthV : HalfRoundedUp(width); }
  // Rows of the chroma planes ((height + 1) / 2 unless recorded).
  int GetChromaHeight() const { return chromaHeightU ? chromaHeightU : HalfRoundedUp(height); }
  // (value + 1) / 2 without overflow: sizes come from file headers, up to INT32_MAX.
  static int32_t HalfRoundedUp(int32_t value) {
    return static_cast<int32_t>((int64_t{value} + 1) / 2);
  }
  // The same, 0 for an image without rows: the count the sizes and iterators use.
  uint64_t GetChromaRows() const;
  // Rows counted for plane 0: NV12 rounds an odd height up to keep its chroma plane aligned.
  uint64_t GetLumaRows() const;
  // Bytes of the pixels of one row of plane 0.
  uint64_t GetMinimumRowBytes() const;
  // Byte counts add up saturating, so that a huge stride never wraps into a small size.
  static uint64_t AddSizes(uint64_t a, uint64_t b) {
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
  }

  // Pixels per metre; 0 when not recorded.
  void SetResolutionX(uint32_t pixelsPerMetre) { resolutionX = pixelsPerMetre; }
  void SetResolutionY(uint32_t pixelsPerMetre) { resolutionY = pixelsPerMetre; }
  // Stored in lowest terms; ignored unless both terms are positive.
  void SetPixelAspectRatio(LRational aspect);

  int32_t pixelFormat = PixelFormatNone;
  int32_t width = 0;
  int32_t height = 0;
  LRational pixelAspectRatio{1, 1};
  uint32_t resolutionX = 0;
  uint32_t resolutionY = 0;
  uint64_t stride = 0;
  uint64_t strideU = 0;  // Cb plane, or NV12's interleaved plane
  uint64_t strideV = 0;  // Cr plane
  int32_t chromaWidthU = 0;
  int32_t chromaWidthV = 0;
  int32_t chromaHeightU = 0;
  int32_t chromaHeightV = 0;
  int32_t planeLayout = PlaneLayoutBlock;
};

inline LImageFormat LImageFormatFromDimensions(int pixelFormat, int width, int height) {
  return LImageFormat(pixelFormat, width, height);
}
inline LImageFormat LImageFormatWithStride(int pixelFormat, int width, int height,
                                           uint64_t stride) {
  return LImageFormat(pixelFormat, width, height, stride);
}
