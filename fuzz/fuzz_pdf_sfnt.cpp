// Embedded TrueType and OpenType programs (and collections) from memory: directory, "name"
// and "head", and the family name.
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
  return 0;
}
