// Pixel-format codes of image buffers and the colour word. The codes are written into the
// temporary image files, so the numbering is fixed.
#pragma once

#include <cstdint>

enum : int32_t {
  PixelFormatNone = -1,
  PixelFormatBGRA32 = 0,       // bytes B, G, R, A (the colour word as a little-endian uint32)
  PixelFormatBGR24 = 1,        // bytes B, G, R
  PixelFormatRGB565 = 2,       // uint16: red 11-15, green 5-10, blue 0-4
  PixelFormatARGB1555 = 3,     // uint16: alpha 15, red 10-14, green 5-9, blue 0-4
  PixelFormatXRGB1555 = 4,     // as 3; bit 15 is kept as stored and not read as alpha
  PixelFormatRGBA32 = 5,       // bytes R, G, B, A
  PixelFormatRGB24 = 6,        // bytes R, G, B
  PixelFormatYUYV422 = 7,      // per pixel pair Y0, Cb, Y1, Cr; video range
  PixelFormatYUV420Video = 8,  // planes Y, Cb, Cr, chroma halved both ways; video range
  PixelFormatYUV420Full = 9,   // as 8, full range
  PixelFormatNV12 = 10,        // Y plane, then interleaved Cb, Cr pairs; video range
  PixelFormatIndex4 = 11,      // 4-bit palette indices
  PixelFormatIndex8 = 12,      // one byte: palette index or single channel
  PixelFormatCount = 13,
};

// Bits per pixel (used for default strides); 0 outside 0..12 and for NV12.
inline int GetPixelFormatBits(int pixelFormat) {
  static constexpr int8_t kBits[PixelFormatCount] = {32, 24, 16, 16, 16, 32, 24,
                                                     16, 12, 12, 0,  4,  8};
  return static_cast<unsigned>(pixelFormat) < PixelFormatCount ? kBits[pixelFormat] : 0;
}

// Bytes a pixel cursor advances per pixel; 1 outside 0..12.
inline int GetPixelFormatStep(int pixelFormat) {
  static constexpr int8_t kStep[PixelFormatCount] = {4, 3, 2, 2, 2, 4, 3, 1, 1, 1, 1, 1, 1};
  return static_cast<unsigned>(pixelFormat) < PixelFormatCount ? kStep[pixelFormat] : 1;
}

inline bool PixelFormatHasAlpha(int pixelFormat) {
  return pixelFormat == PixelFormatBGRA32 || pixelFormat == PixelFormatARGB1555 ||
         pixelFormat == PixelFormatRGBA32;
}

// The working formats of kernels and copy loops.
inline bool IsKernelPixelFormat(int pixelFormat) {
  return static_cast<unsigned>(pixelFormat) <= PixelFormatRGB24;
}

// The two layouts with separate Cb and Cr planes.
inline bool IsPlanarYUV420(int pixelFormat) {
  return pixelFormat == PixelFormatYUV420Video || pixelFormat == PixelFormatYUV420Full;
}

// One colour as it lies in memory: the colour word 0xAARRGGBB stored little-endian.
struct LPixelColour {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t alpha = 0;

  static LPixelColour FromWord(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  }
  uint32_t ToWord() const {
    return uint32_t{blue} | uint32_t{green} << 8 | uint32_t{red} << 16 | uint32_t{alpha} << 24;
  }
};
static_assert(sizeof(LPixelColour) == 4);
