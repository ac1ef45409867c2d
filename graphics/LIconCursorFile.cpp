/*
 * Reads the directory of an icon or cursor file and turns its best image into a cairo surface.
 * Entries are parsed one at a time straight from the bytes; the decoder makes one pass to choose
 * an entry and then reads that entry again to decode it. No state is kept between calls.
 */
#include "graphics/LIconCursorFile.h"

#include <cairo.h>

#include <cstring>

#include "base/threads/LProgressHandler.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "graphics/LCairoPixels.h"
#include "image/model/LImageBuffer.h"

namespace {

// Values are assembled from single bytes, lowest first, so neither alignment nor the machine's
// byte order matters: bytes 0x10, 0x01 give 272.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}


bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool ReadCursorHotSpot(const uint8_t* data, size_t size, int* x, int* y) {
  // Fourteen bytes reach just past the hot spot y at 12 and 13; the rest of the directory is not
  // required.
  if (!data || size < 14) return false;
  if (Get16(data + 2) != 2 || Get16(data + 4) == 0) return false;
  if (x) *x = Get16(data + 10);
  if (y) *y = Get16(data + 12);
  return true;
}

bool ReadIconCursorEntry(const uint8_t* data, size_t size, int n, int* type, int* count,
                         LIconCursorEntry* entry) {
  if (!data || size < 6 || Get16(data) != 0) return false;
  int t = Get16(data + 2), c = Get16(data + 4);
  if ((t != 1 && t != 2) || c == 0 || n < 0 || n >= c) return false;
  // The whole directory must be present, not just entry n: three images need 6 + 48 = 54 bytes.
  if (uint64_t(6) + uint64_t(c) * 16 > size) return false;
  const uint8_t* e = data + 6 + size_t(n) * 16;
  if (type) *type = t;
  if (count) *count = c;
  if (entry) {
    entry->width = e[0] ? e[0] : 256;
    entry->height = e[1] ? e[1] : 256;
    entry->colorCount = e[2];
    entry->planesOrHotX = Get16(e + 4);
    entry->bitsOrHotY = Get16(e + 6);
    entry->size = Get32(e + 8);
    entry->offset = Get32(e + 12);
  }
  return true;
}

cairo_surface_t* DecodeIconCursorImage(const uint8_t* data, size_t size, std::string* error) {
  int type = 0, count = 0;
  LIconCursorEntry first;
  if (!ReadIconCursorEntry(data, size, 0, &type, &count, &first)) {
    Fail(error, "The file is not an icon or cursor file, or its directory is truncated.");
    return nullptr;
  }
  int best = -1;
  uint64_t bestArea = 0;
  int bestBits = -1;
  for (int i = 0; i < count; ++i) {
    LIconCursorEntry e;
    ReadIconCursorEntry(data, size, i, nullptr, nullptr, &e);
    // The image must start after the directory and end within the file. The sum is made in 64
    // bits, since two large 32-bit values could wrap around and appear to fit.
    if (e.offset < 6 + uint64_t(count) * 16 || uint64_t(e.offset) + e.size > size || e.size < 8) {
      continue;  // an entry that points outside the file is skipped
    }
    uint64_t area = uint64_t(e.width) * uint64_t(e.height);
    // Cursor entries keep the hot spot where icons keep the depth: compare depth for icons only.
    int bits = type == 1 ? e.bitsOrHotY : 0;
    // Strict comparisons keep the earlier entry on a full tie. Of two 32 x 32 icons with 8 and 32
    // bits the second wins; of two such cursors the first stays.
    if (area > bestArea || (area == bestArea && bits > bestBits)) {
      best = i;
      bestArea = area;
      bestBits = bits;
    }
  }
  if (best < 0) {
    Fail(error, "No image of the icon file lies inside the file.");
    return nullptr;
  }
  LIconCursorEntry e;
  ReadIconCursorEntry(data, size, best, nullptr, nullptr, &e);
  // The image is decoded as the icon codec decodes it (PNG, or a bitmap with its mask).
  LImageBuffer decoded;
  LDefaultProgressHandler nobody;
  std::string why;
  int32_t bits = 0;
  if (DecodeIcoEntry(&nobody, data + e.offset, e.size, LSystemDecodeOptions(), &decoded, &bits,
                     why) != 0) {
    Fail(error, why.empty() ? "The image of the icon file is damaged." : why.c_str());
    return nullptr;
  }
  cairo_surface_t* surface = CreateSurfaceFromImageBuffer(decoded, false);
  if (!surface) Fail(error, "Not enough memory for the icon.");
  return surface;
}
