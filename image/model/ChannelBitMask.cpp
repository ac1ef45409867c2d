#include "image/model/ChannelBitMask.h"

namespace {

constexpr uint8_t Scale(uint32_t v, uint32_t w) {
  return static_cast<uint8_t>((v * 255 + (w - 1) / 2) / (w - 1));
}

// The scaled values of every channel of up to 8 bits, at index 2^n + v: no division per pixel
// for the common widths.
struct ScaleTable {
  constexpr ScaleTable() : value() {
    for (uint32_t w = 2; w <= 256; w <<= 1) {
      for (uint32_t v = 0; v < w; ++v) value[w + v] = Scale(v, w);
    }
  }
  uint8_t value[512];
};
constexpr ScaleTable kScaleTable;

}  // namespace

void ChannelBitMask::Set(uint32_t newMask) {
  mask = newMask;
  if (newMask == 0) {
    lowBit = 33;
    highBit = 0;
    return;
  }
  lowBit = __builtin_ctz(newMask);
  highBit = 31 - __builtin_clz(newMask);
}

uint8_t ChannelBitMask::ToByte(uint32_t pixel) const {
  uint64_t v = 0;
  uint64_t w = 1;
  const uint64_t run = lowBit >= 0 && lowBit < 32 ? mask >> lowBit : 0;
  if ((run & 1) && (run & (run + 1)) == 0 && lowBit + 63 - __builtin_clzll(run) == highBit) {
    // The usual contiguous mask: one shift.
    v = (pixel >> lowBit) & run;
    w = run + 1;
  } else {
    // Scattered bits are packed together in order, the lowest becoming bit 0.
    const int32_t last = highBit < 31 ? highBit : 31;
    for (int32_t i = lowBit < 0 ? 0 : lowBit; i <= last; ++i) {
      const uint32_t bit = 1u << i;
      if (mask & bit) {
        if (pixel & bit) v += w;
        w <<= 1;
      }
    }
  }
  if (w == 1) return 0;
  if (w <= 256) return kScaleTable.value[w + v];
  if (w <= (1u << 23)) return Scale(static_cast<uint32_t>(v), static_cast<uint32_t>(w));
  // Wider masks would overflow v x 255 in 32 bits.
  return static_cast<uint8_t>((v * 255 + (w - 1) / 2) / (w - 1));
}
