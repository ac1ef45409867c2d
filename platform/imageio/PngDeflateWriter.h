// PNG files written whole: rows filtered as libpng filters them by default, the filtered picture
// deflated in one call of libdeflate, which at the same level is faster than zlib and writes a
// smaller stream. The route's PNG encoder takes it for every level but 0 (stored rows) while the
// filtered picture stays within kMaxDeflatedPngBytes; above that libpng streams the rows.
#pragma once

#include <cstdint>
#include <string>

class ColorPalette;
class LImageBuffer;
class LProgressHandler;
class LSystemOutput;

// The filtered rows this writer holds at most, with the compressed stream beside them.
constexpr uint64_t kMaxDeflatedPngBytes = uint64_t{256} << 20;

struct LPngPicture {
  // Pixel format 0 (blue, green, red, alpha) or, with a palette, one index a byte.
  const LImageBuffer* image = nullptr;
  const ColorPalette* palette = nullptr;
  bool alpha = false;  // RGBA, else RGB (without a palette)
  uint32_t pixelsPerMetre = 0;
  // The rows written: rowCount of them from firstRow, as a picture of their own.
  uint32_t firstRow = 0;
  uint32_t rowCount = 0;
};

// Palette indices as few bits as hold them.
int PngPaletteBitDepth(uint64_t count);

// The bytes of the filtered rows: a filter byte and the row's packed samples per row.
uint64_t FilteredPngBytes(const LPngPicture& picture);

// Writes the whole file at zlib-like level 1..9. Progress runs from progressStart to 1; the
// writer never stops early. False with the reason in error.
bool WriteDeflatedPng(LProgressHandler* progress, double progressStart,
                      const LPngPicture& picture, int level, LSystemOutput& out,
                      std::string& error);
