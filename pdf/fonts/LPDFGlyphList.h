// The glyph names of the Adobe Glyph List and their (first) Unicode values: what a glyph name
// means when no encoding table of this system carries it ("alpha", "afii10017").
#pragma once

#include <cstdint>

struct LPDFListedGlyph {
  const char* name;
  uint16_t unicode;
};

// Sorted in byte order of the names (generated into LPDFGlyphList.cpp).
extern const LPDFListedGlyph kListedGlyphs[];
extern const int kListedGlyphCount;
