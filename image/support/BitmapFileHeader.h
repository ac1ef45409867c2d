// The 14-byte file header of bitmap files, read from memory.
#pragma once

#include <cstdint>

struct LMemoryReader;

struct BitmapFileHeader {
  uint16_t type = 0;  // "BM" is 0x4D42; checked by the decoder
  uint32_t fileSize = 0;
  uint32_t pixelDataOffset = 0;  // from the start of the header
};

// Reads the header at the reader's cursor and leaves the reader behind it: 0 when all fields
// were read, 2 when the data ended first (a short field keeps the bytes that were there in its
// low bytes).
int ReadBitmapFileHeader(LMemoryReader& reader, BitmapFileHeader* header);
