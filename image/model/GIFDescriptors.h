// The fixed-size descriptors of the GIF format, byte for byte as they are stored (little-endian
// 16-bit values, no gaps), and the bit count of colour tables.
#pragma once

#include <cstdint>

// 0 for no colours; otherwise the bit length of n - 1, at least 1 (256 colours: 8). Tables hold
// 1 << bits entries.
uint64_t BitsForColourCount(uint64_t n);

#pragma pack(push, 1)
// The Logical Screen Descriptor.
struct GIFScreenDescriptor {
  // A colour count of 0 means no global colour table.
  void Init(int width, int height, uint64_t colourCount, int backgroundIndex);
  void Clear();

  uint8_t width[2];
  uint8_t height[2];
  uint8_t packed;
  uint8_t backgroundIndex;
  uint8_t aspectRatio;
};

// The Image Descriptor after its separator byte.
struct GIFImageDescriptor {
  // A colour count of 0 means no local colour table; never interlaced.
  void Init(int left, int top, int width, int height, uint64_t colourCount);
  void Clear();

  uint8_t left[2];
  uint8_t top[2];
  uint8_t width[2];
  uint8_t height[2];
  uint8_t packed;
};
#pragma pack(pop)

static_assert(sizeof(GIFScreenDescriptor) == 7 && sizeof(GIFImageDescriptor) == 9);
