// The image data of a truecolour PNG (the content of its IDAT chunks) made without libpng: rows of
// 8-bit RGB or RGBA taken from pixel-format-0 rows, each filtered as libpng's adaptive choice
// filters it, deflated into one zlib stream: zlib's Huffman-only coding, or libdeflate's where
// string matches pay, whichever is smaller (a fraction of zlib's level 6 time, and smaller than
// it on photographs).
#pragma once

#include <cstdint>
#include <memory>

class LProgressHandler;

struct LPngImageData {
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t size = 0;
};

// The rows to filter: `rows` rows of `width` pixels, the first at `pixels`, `stride` bytes apart.
struct LPngRowSource {
  const uint8_t* pixels = nullptr;
  uint64_t stride = 0;
  uint32_t width = 0;
  uint32_t rows = 0;
  bool alpha = false;  // RGBA, else RGB
};

// The PNG Paeth predictor of a byte from its left (a), upper (b) and upper-left (c) neighbours.
inline uint8_t PngPaethPredictor(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b, pb = a > c ? a - c : c - a;
  const int pc = a + b - 2 * c < 0 ? 2 * c - a - b : a + b - 2 * c;
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row's bytes less their prediction by PNG filter type filter (1 sub .. 4 Paeth; any other
// copies them); above is the row before (zeros for the first), bpp the bytes of a pixel.
void FilterPngRow(int filter, const uint8_t* row, const uint8_t* above, uint64_t bytes, uint64_t bpp,
                  uint8_t* out);

// Filters the rows into out: before each row the filter type, then its filtered bytes. Each row
// takes the filter whose bytes, read as signed, have the least sum of magnitudes, the first of
// equals in the order none, sub, up, average, Paeth (libpng's adaptive choice, so files stay the
// same). out holds rows x (1 + width x channels) bytes. False when memory is refused.
bool FilterPngRows(LProgressHandler* progress, double progressStart, const LPngRowSource& source,
                   uint8_t* out);

// The filtered rows deflated at the zlib level's like (1..9) or smaller. False, leaving out empty,
// when libdeflate is missing, the rows are too many to hold in memory twice or memory is refused:
// the caller deflates through libpng then.
bool DeflatePngRows(LProgressHandler* progress, double progressStart, const LPngRowSource& source,
                    int zlibLevel, LPngImageData& out);
