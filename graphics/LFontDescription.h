// The font request of paint contexts, self-drawn controls and the drawing model.
#pragma once

#include <cstdint>
#include <cstring>

struct LFontDescription {
  enum : uint32_t { kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };
  // sizeUnit: 0 multiple of the system font size, 1 and 4 points, 2 pixel height, 3 millimetres.
  enum : int {
    kUnitSystemMultiple = 0,
    kUnitPoints = 1,
    kUnitPixelHeight = 2,
    kUnitMillimetres = 3
  };

  char faceName[260] = {};  // empty for the system font
  float size = 0;
  int sizeUnit = kUnitPoints;
  float reserved = 0;  // carried for callers; font selection does not read it
  uint32_t styleFlags = 0;

  void SetFaceName(const char* name) {
    size_t n = name ? strnlen(name, sizeof(faceName) - 1) : 0;
    if (n) memcpy(faceName, name, n);
    faceName[n] = 0;
  }
};

using LGuiFontSpec = LFontDescription;
using LDrawingFontSpec = LFontDescription;
