// A palette of up to a wanted number of colours, as palette generation fills it and the indexed
// encoders read it, and the pieces both generators share.
#pragma once

#include <cstdint>

class LImageBuffer;

class ColorPalette {
 public:
  // The value of transparentIndex (compared on its low 32 bits) that means "no such entry".
  static constexpr uint64_t kNoTransparentIndex = 0xFFFFFFFF;

  ColorPalette() = default;
  ColorPalette(const ColorPalette&) = delete;
  ColorPalette& operator=(const ColorPalette&) = delete;
  ~ColorPalette() { delete[] entries; }

  bool HasTransparentEntry() const {
    return static_cast<uint32_t>(transparentIndex) != static_cast<uint32_t>(kNoTransparentIndex);
  }
  // The colour word 0xFFRRGGBB of an entry (index below count).
  uint32_t GetColour(uint64_t index) const {
    const uint8_t* e = entries + index * 3;
    return 0xFF000000 | uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0];
  }

  uint8_t* entries = nullptr;  // blue, green, red per entry; array new
  uint64_t count = 0;
  uint64_t transparentIndex = kNoTransparentIndex;
};

// Sums of the colours of fully transparent pixels; their mean becomes the transparent entry.
// Kept as integers: float sums stop growing on large images and push the mean past 255.
struct TransparentColourSums {
  void Add(uint32_t word) {
    red += word >> 16 & 0xFF;
    green += word >> 8 & 0xFF;
    blue += word & 0xFF;
    ++count;
  }
  void Add(const TransparentColourSums& other) {
    red += other.red;
    green += other.green;
    blue += other.blue;
    count += other.count;
  }

  uint64_t red = 0;
  uint64_t green = 0;
  uint64_t blue = 0;
  uint64_t count = 0;
};

// Room for colourCount entries and the transparent entry (three bytes each); null when the
// memory is refused.
uint8_t* NewPaletteEntries(uint64_t colourCount);
// The palette takes entries (from NewPaletteEntries, colourCount of them filled) in place of its
// own; when transparent pixels were counted, the entry of their mean colour follows and becomes
// the transparent index, else there is none.
void AdoptPaletteEntries(ColorPalette& palette, uint8_t* entries, uint64_t colourCount,
                         const TransparentColourSums& transparent);

// The pixels of a palette source as colour words, row by row from the top (orientation 0).
class PaletteSourceRows {
 public:
  // Empty (IsValid false) when the image has no pixels a cursor can walk.
  explicit PaletteSourceRows(const LImageBuffer& image);

  bool IsValid() const { return first != nullptr; }
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  // Only formats that carry alpha have transparent pixels (a byte image reads with alpha 0).
  bool HasAlpha() const { return hasAlpha; }
  void ReadRow(int y, uint32_t* out) const;

 private:
  const uint8_t* first = nullptr;
  uint64_t stride = 0;
  int step = 0;
  int width = 0;
  int height = 0;
  bool hasAlpha = false;
  bool wordRows = false;  // the pixels are colour words already
  uint32_t (*unpack)(const uint8_t*) = nullptr;
};
