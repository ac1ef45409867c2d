// Small pieces that effect kernels and effect panels share: whole-buffer inversions, the ten
// palettes of the Cartoon effect with their nearest-colour search, the preset record filler and
// the handle layout of the crop tracker's selection rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/system/LRGBColor.h"

// dst[i] = ~src[i] for count bytes.
void InvertBytes(uint8_t* dst, const uint8_t* src, size_t count);
// dst[i] = src[i] ^ 0x00FFFFFF for byteCount / 4 words: the colour bytes inverted, the top kept.
void InvertColour32(uint32_t* dst, const uint32_t* src, size_t byteCount);

// The colours of palette 0..9 (each channel the byte x 256) and their count; none and 0 for any
// other index.
const LRGBColor* GetCartoonPalette(int index, int64_t* count);

struct CartoonPalette {
  int32_t reserved = 0;
  char name[260] = {};
  int32_t paletteIndex = 0;
  const LRGBColor* colours = nullptr;
  int64_t count = 0;

  void Init(const char* name, int index);
  // The palette colour nearest to the colour's high bytes (squared distance, the first on
  // ties); the colour itself without a palette.
  LRGBColor Nearest(const LRGBColor& colour) const;
};

// The crop tracker's selection: where the drag started (x1, y1) and where it is (x2, y2), the
// eight handles (corner x1 y1, middle of the y1 edge, corner x2 y1, middle of the x1 edge, middle
// of the x2 edge, corner x1 y2, middle of the y2 edge, corner x2 y2) and the normalised rectangle.
struct LSelectionRect {
  struct Box {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Box handles[8];
  Box rect;
  // The owning window's character width in pixels; 0 when the rectangle has no window.
  double characterWidth = 0;

  void LayoutHandles();
};
