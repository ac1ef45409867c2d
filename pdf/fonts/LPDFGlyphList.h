// The glyph names of the Adobe Glyph List and their (first) Unicode values: what a glyph name
// means when no encoding table of this system carries it ("alpha", "afii10017").
#pragma once

#include <cstdint>

struct LPDFListedGlyph {
  uint16_t name;  // where the name starts in kListedGlyphNames
  uint16_t unicode;
};

// Sorted in byte order of the names (generated into LPDFGlyphList.cpp). The names lie in one
// block, each ended by a zero byte, and the entries hold where: a table of pointers would be
// relocated at every start of the program.
extern const char kListedGlyphNames[];
extern const LPDFListedGlyph kListedGlyphs[];
extern const int kListedGlyphCount;
