/*
 * Allocates and installs palette entries, and turns an image into rows of colour words. A
 * generator gets its array from NewPaletteEntries, fills it and hands it to AdoptPaletteEntries,
 * which frees the old array and takes over the new one. PaletteSourceRows copies what it needs
 * from a reader once, so ReadRow changes no member and bands on several threads can share one
 * object.
 */
#include "image/colour/ColorPalette.h"

#include <cstring>

#include "base/threads/LMemory.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"

uint8_t* NewPaletteEntries(uint64_t colourCount) {
  // The largest count let through is UINT64_MAX / 3 - 1, for which (count + 1) * 3 is exactly
  // UINT64_MAX, so the size cannot wrap.
  if (colourCount >= UINT64_MAX / 3) return nullptr;
  return NewArrayChecked<uint8_t>((colourCount + 1) * 3);
}

void AdoptPaletteEntries(ColorPalette& palette, uint8_t* entries, uint64_t colourCount,
                         const TransparentColourSums& transparent) {
  delete[] palette.entries;
  palette.entries = entries;
  palette.count = colourCount;
  palette.transparentIndex = ColorPalette::kNoTransparentIndex;
  if (transparent.count == 0) return;
  uint8_t* entry = entries + colourCount * 3;
  entry[0] = static_cast<uint8_t>(transparent.blue / transparent.count);
  entry[1] = static_cast<uint8_t>(transparent.green / transparent.count);
  entry[2] = static_cast<uint8_t>(transparent.red / transparent.count);
  palette.transparentIndex = colourCount;
  palette.count = colourCount + 1;
}

PaletteSourceRows::PaletteSourceRows(const LImageBuffer& image) {
  // The cursor's own checks decide whether every pixel may be walked.
  const LImagePixelReader reader(image, 0);
  // first stays null on this return, which is what IsValid reports.
  if (reader.count <= 0 || reader.count != int64_t{image.GetWidth()} * image.GetHeight()) return;
  first = reader.start;
  stride = static_cast<uint64_t>(reader.yStep);
  step = static_cast<int>(reader.xStep);
  width = image.GetWidth();
  height = image.GetHeight();
  hasAlpha = PixelFormatHasAlpha(image.GetPixelFormat());
  unpack = reader.unpack;
  wordRows = image.GetPixelFormat() == PixelFormatBGRA32;
}

void PaletteSourceRows::ReadRow(int y, uint32_t* out) const {
  const uint8_t* p = first + static_cast<uint64_t>(y) * stride;
  if (wordRows) {
    memcpy(out, p, static_cast<size_t>(width) * 4);
    return;
  }
  for (int x = 0; x < width; ++x, p += step) out[x] = unpack(p);
}
