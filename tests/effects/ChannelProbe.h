// Reading and writing the 8-bit channels of one pixel in any working format, with the 16-bit
// fields widened by bit replication as the effect kernels see them.
#pragma once

#include <cstdint>
#include <ostream>

#include "effects/EffectKernelFrame.h"
#include "image/model/LImageBuffer.h"

namespace channelprobe {

inline uint8_t* PixelAt(const LImageBuffer& image, int x, int y) {
  return const_cast<uint8_t*>(image.GetPixels()) + int64_t(y) * int64_t(image.GetStride()) +
         x * GetPixelFormatStep(image.GetPixelFormat());
}

inline bool IsWord(int f) { return f >= PixelFormatRGB565 && f <= PixelFormatXRGB1555; }
inline bool RedFirst(int f) { return f == PixelFormatRGBA32 || f == PixelFormatRGB24; }
inline uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline LEffectChannels Read(const LImageBuffer& image, int x, int y) {
  const int f = image.GetPixelFormat();
  const uint8_t* p = PixelAt(image, x, y);
  if (f == PixelFormatRGB565) return WidenRGB565(Word(p));
  if (IsWord(f)) return WidenRGB555(Word(p));
  return RedFirst(f) ? LEffectChannels{p[0], p[1], p[2]} : LEffectChannels{p[2], p[1], p[0]};
}

// The channels as the format can hold them: what a kernel that computed c leaves behind.
inline LEffectChannels Stored(int f, LEffectChannels c) {
  if (f == PixelFormatRGB565) return WidenRGB565(NarrowRGB565(c.red, c.green, c.blue));
  if (IsWord(f)) return WidenRGB555(NarrowRGB555(c.red, c.green, c.blue, 0));
  return c;
}

// Writes the colour, keeping alpha / bit 15.
inline void Write(LImageBuffer& image, int x, int y, LEffectChannels c) {
  const int f = image.GetPixelFormat();
  uint8_t* p = PixelAt(image, x, y);
  if (IsWord(f)) {
    const uint16_t v = f == PixelFormatRGB565 ? NarrowRGB565(c.red, c.green, c.blue)
                                              : NarrowRGB555(c.red, c.green, c.blue, Word(p));
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    return;
  }
  p[RedFirst(f) ? 0 : 2] = uint8_t(c.red);
  p[1] = uint8_t(c.green);
  p[RedFirst(f) ? 2 : 0] = uint8_t(c.blue);
}

// A new image of one colour, alpha (or bit 15) set.
inline LImageBuffer Solid(int w, int h, int f, LEffectChannels c) {
  LImageBuffer image;
  image.Create(w, h, f);
  const uint32_t white = 0xFFFFFFFF;
  image.Fill(&white);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) Write(image, x, y, c);
  }
  return image;
}

}  // namespace channelprobe

inline bool operator==(const LEffectChannels& a, const LEffectChannels& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

inline std::ostream& operator<<(std::ostream& out, const LEffectChannels& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}
