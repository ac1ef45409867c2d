// Where one colour channel sits inside a packed 16- or 32-bit pixel (explicit channel masks of
// bitmap files), and its extraction scaled to 8 bits.
#pragma once

#include <cstdint>

struct ChannelBitMask {
  // All three fields 0.
  void Clear() {
    lowBit = 0;
    highBit = 0;
    mask = 0;
  }
  // Stores the mask and its lowest and highest set bits (33 and 0 for an empty mask).
  void Set(uint32_t newMask);
  bool IsSet() const { return mask != 0; }
  // The mask's set bits of the pixel, packed together in order and scaled to 0..255 with
  // rounding (v x 255 / (2^n - 1)). A mask without bits gives 0.
  uint8_t ToByte(uint32_t pixel) const;

  int32_t lowBit = 0;
  int32_t highBit = 0;
  uint32_t mask = 0;
};
