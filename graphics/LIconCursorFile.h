// Icon and cursor files (.ico, .cur): a 6-byte header (0, type 1 icon or 2 cursor, image count),
// 16-byte directory entries, and per image either a PNG file or a bitmap without its file header
// whose height counts the colour rows and the 1-bit transparency mask together; the image is
// decoded by the icon codec's entry decoder (system image route). Every size and offset is
// checked against the bytes present before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/LCairoTypes.h"

struct LIconCursorEntry {
  int width = 0;          // 1...256 (0 in the file means 256)
  int height = 0;
  int colorCount = 0;
  int planesOrHotX = 0;   // icons: planes; cursors: hot spot x
  int bitsOrHotY = 0;     // icons: bits per pixel; cursors: hot spot y
  uint32_t size = 0;      // bytes of the image
  uint32_t offset = 0;    // from the start of the file
};

// The hot spot of a cursor file as the cursor loader reads it: the type at byte 2 must be 2 and
// the count non-zero; the hot spot is the first entry's (bytes 10 and 12). False otherwise.
bool ReadCursorHotSpot(const uint8_t* data, size_t size, int* x, int* y);

// The header and the directory entry n; false when the file is too short or not an icon or
// cursor file.
bool ReadIconCursorEntry(const uint8_t* data, size_t size, int n, int* type, int* count,
                         LIconCursorEntry* entry);

// The largest image of the file (ties: the deepest) as a premultiplied ARGB32 surface the caller
// destroys; null and a reason for files that are damaged, truncated or of unknown kinds.
cairo_surface_t* DecodeIconCursorImage(const uint8_t* data, size_t size, std::string* error);
