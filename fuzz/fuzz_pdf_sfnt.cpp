// Embedded TrueType and OpenType programs (and collections) from memory: directory, "name"
// and "head", the family name, and codes a cmap subtable gives glyph 0.
#include <cstddef>
#include <cstdint>

#include "pdf/fonts/LSfntFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LSfntFont font;
  if (font.Read(data, size)) {
    LStringLongTemplate<char> family;
    font.GetFamilyName(family);
    uint32_t text[260];
    font.FindName(4, text);
  }
  for (int encoding : {0, 1, 10})
    for (uint32_t code : {0x20u, 0xF020u, 0x10000u})
      LSfntFont::MapsCodeToGlyphZero(data, size, 3, static_cast<uint16_t>(encoding), code);
  return 0;
}
