// Reading and writing one pixel of the packed formats 0..6 as 8-bit channels, the way the
// whole-image converters do it: 16-bit fields widen by plain bit replication (no rounding
// correction, unlike the pixel cursors) and narrow by dropping low bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/files/LByteOrder.h"

namespace pixelchannels {

struct Channels {
  uint32_t r, g, b, a;
};

// 16-bit pixel words are stored little-endian.
inline uint32_t Load16(const uint8_t* p) { return LoadLE16(p); }
inline void Store16(uint8_t* p, uint32_t v) { StoreLE16(p, v); }

inline uint32_t Widen5(uint32_t f) { return (f << 3) | (f >> 2); }
inline uint32_t Widen6(uint32_t f) { return (f << 2) | (f >> 4); }

constexpr int BytesPerPixel(int format) {
  return format == 0 || format == 5 ? 4 : format == 1 || format == 6 ? 3 : 2;
}

// Alpha is 255 for formats without it; format 3 reads 255 or 0 from bit 15.
template <int F>
inline Channels ReadPixel(const uint8_t* p) {
  if constexpr (F == 0) return {p[2], p[1], p[0], p[3]};
  if constexpr (F == 1) return {p[2], p[1], p[0], 255};
  if constexpr (F == 5) return {p[0], p[1], p[2], p[3]};
  if constexpr (F == 6) return {p[0], p[1], p[2], 255};
  if constexpr (F == 2) {
    const uint32_t v = Load16(p);
    return {Widen5(v >> 11), Widen6((v >> 5) & 0x3F), Widen5(v & 0x1F), 255};
  }
  if constexpr (F == 3 || F == 4) {
    const uint32_t v = Load16(p);
    const uint32_t a = F == 4 || (v & 0x8000) ? 255 : 0;
    return {Widen5((v >> 10) & 0x1F), Widen5((v >> 5) & 0x1F), Widen5(v & 0x1F), a};
  }
}

// Format 3 takes bit 15 from the top bit of alpha; format 4 keeps the bit 15 already stored.
template <int F>
inline void WritePixel(uint8_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if constexpr (F == 0) {
    p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(r), p[3] = static_cast<uint8_t>(a);
  }
  if constexpr (F == 1) {
    p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
  }
  if constexpr (F == 5) {
    p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b), p[3] = static_cast<uint8_t>(a);
  }
  if constexpr (F == 6) {
    p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(b);
  }
  if constexpr (F == 2) Store16(p, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  if constexpr (F == 3)
    Store16(p, ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
  if constexpr (F == 4) {
    Store16(p, (Load16(p) & 0x8000) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
  }
}

}  // namespace pixelchannels
