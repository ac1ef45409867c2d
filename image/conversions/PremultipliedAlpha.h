// Straight and premultiplied alpha of 8-bit channels: the one rounding that every conversion
// between the two forms uses, so that a pixel premultiplied in one place and divided back in
// another comes out as it went in.
#pragma once

#include <cstdint>

// round(c x a / 255), exact for all 8-bit inputs.
inline uint8_t PremultiplyChannel(uint32_t c, uint32_t a) {
  const uint32_t t = c * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// round(p x 255 / a) saturated at 255 for every alpha and channel (alpha 0 gives 0): one look-up
// instead of a division.
struct LUnpremultiplyTable {
  uint8_t values[256][256];

  static const LUnpremultiplyTable& Get();
  // The row of one alpha value, indexed by the premultiplied channel.
  const uint8_t* Row(uint32_t a) const { return values[a]; }
};

inline uint8_t UnpremultiplyChannel(uint32_t p, uint32_t a) {
  return LUnpremultiplyTable::Get().values[a & 255][p & 255];
}

// Rows of width pixels with alpha in the fourth byte (B, G, R, A or R, G, B, A alike).
// Straight to premultiplied; with ignoreAlpha every destination pixel is opaque. in and out may
// be the same memory.
void PremultiplyAlphaRow(const uint8_t* in, uint8_t* out, int width, bool ignoreAlpha = false);
// Premultiplied back to straight, in place.
void UnpremultiplyAlphaRow(uint8_t* pixels, int width);
