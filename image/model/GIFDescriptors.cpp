/*
 * Fills in the GIF descriptors in their stored layout, with both Init methods taking the colour
 * table's size field from one shared calculation.
 */
#include "image/model/GIFDescriptors.h"

#include <cstring>

#include "base/files/LByteOrder.h"

namespace {

// The size field of a colour table: entries = 2^(field + 1).
uint8_t TableSizeField(uint64_t colourCount) {
  // 100 colours need 7 bits, so the field is 6 and the table has 2^7 = 128 entries.
  return static_cast<uint8_t>((BitsForColourCount(colourCount) - 1) & 7);
}

}  // namespace

uint64_t BitsForColourCount(uint64_t n) {
  if (n == 0) return 0;
  const uint64_t top = n - 1;
  // __builtin_clzll is undefined for 0, so a single colour is answered directly with 1 bit.
  return top ? 64 - __builtin_clzll(top) : 1;
}

void GIFScreenDescriptor::Init(int newWidth, int newHeight, uint64_t colourCount,
                               int newBackgroundIndex) {
  StoreLE16(width, newWidth);
  StoreLE16(height, newHeight);
  backgroundIndex = static_cast<uint8_t>(newBackgroundIndex);
  aspectRatio = 0;
  if (colourCount == 0) {
    packed = 0;
    return;
  }
  const uint8_t b = TableSizeField(colourCount);
  // 256 colours give b = 7 and packed = 0xF7.
  packed = static_cast<uint8_t>(0x80 | b << 4 | b);  // global table, resolution b, unsorted
}

void GIFScreenDescriptor::Clear() { memset(this, 0, sizeof(*this)); }

void GIFImageDescriptor::Init(int newLeft, int newTop, int newWidth, int newHeight,
                              uint64_t colourCount) {
  StoreLE16(left, newLeft);
  StoreLE16(top, newTop);
  StoreLE16(width, newWidth);
  StoreLE16(height, newHeight);
  packed = colourCount ? static_cast<uint8_t>(0x80 | TableSizeField(colourCount)) : 0;
}

void GIFImageDescriptor::Clear() { memset(this, 0, sizeof(*this)); }
