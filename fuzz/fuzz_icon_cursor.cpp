// Icon and cursor files of the interface resources: the directory, the cursor hot spot, and the
// decoding of the chosen image (bitmaps of 1 to 32 bits with their masks, or PNG).
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/LIconCursorFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int x = 0, y = 0;
  ReadCursorHotSpot(data, size, &x, &y);
  int type = 0, count = 0;
  LIconCursorEntry entry;
  ReadIconCursorEntry(data, size, 0, &type, &count, &entry);
  std::string error;
  if (cairo_surface_t* image = DecodeIconCursorImage(data, size, &error)) {
    cairo_surface_destroy(image);
  }
  return 0;
}
