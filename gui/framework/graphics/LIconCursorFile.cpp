/*
 * Turns the bytes of an icon or cursor file into one cairo ARGB32 surface. ReadIconCursorEntry
 * checks and reads the directory, DecodeIconCursorImage picks the largest image that lies inside
 * the file, and the image's first bytes choose between the PNG and the bitmap decoder. Sizes found
 * in the file are compared with the bytes at hand before those bytes are read. A failed decode
 * gives null and, when the caller passed a string, a message in it.
 */
#include "gui/framework/graphics/LIconCursorFile.h"

#include <cairo.h>

#include <cstring>
#include <vector>

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr int kMaxSide = 1024;  // beyond any icon or cursor; larger declared sizes are damage
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

// Feeds cairo's PNG reader from memory. at never passes size, so the subtraction in Read cannot
// wrap below zero.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  static cairo_status_t Read(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (length > r->size - r->at) return CAIRO_STATUS_READ_ERROR;
    memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

cairo_surface_t* DecodePng(const uint8_t* data, size_t size, std::string* error) {
  Reader reader{data, size, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(Reader::Read, &reader);
  // cairo reports failure through a surface in an error state, not a null pointer, and that
  // surface is destroyed like a real one.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    Fail(error, "The PNG image in the icon file is damaged.");
    return nullptr;
  }
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    // Every image of ours is ARGB32: opaque PNGs come as RGB24 and are painted over.
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    s = argb;
  }
  return s;
}

// A bitmap image: header, palette, colour rows bottom up, then the mask rows.
cairo_surface_t* DecodeDib(const uint8_t* data, size_t size, int expectWidth, std::string* error) {
  // The header fields read below end at byte 36, so this check has to come before them.
  if (size < 40) {
    Fail(error, "The bitmap in the icon file is truncated.");
    return nullptr;
  }
  uint32_t headerSize = Get32(data);
  int32_t width = int32_t(Get32(data + 4));
  int32_t doubleHeight = int32_t(Get32(data + 8));
  uint16_t bits = Get16(data + 14);
  uint32_t compression = Get32(data + 16);
  uint32_t colorsUsed = Get32(data + 32);
  if (headerSize < 40 || headerSize > size) {
    Fail(error, "The bitmap header in the icon file is damaged.");
    return nullptr;
  }
  // The height counts the colour rows and the mask; a negative one (top-down) is not used here.
  if (width < 1 || width > kMaxSide || doubleHeight < 2 || doubleHeight > 2 * kMaxSide ||
      (doubleHeight & 1)) {
    Fail(error, "The bitmap in the icon file has an impossible size.");
    return nullptr;
  }
  (void)expectWidth;
  // A declared height of 64 means 32 rows of colour followed by 32 rows of mask.
  const int height = doubleHeight / 2;
  if (compression != 0 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
    Fail(error, "The bitmap in the icon file uses an unsupported format.");
    return nullptr;
  }
  uint64_t paletteEntries = 0;
  if (bits <= 8) {
    // Zero stands for the full palette: 16 entries at 4 bits, 256 at 8.
    paletteEntries = colorsUsed ? colorsUsed : (1u << bits);
    if (paletteEntries > (1u << bits)) {
      Fail(error, "The bitmap palette in the icon file is too large.");
      return nullptr;
    }
  }
  // Rows are padded to whole 4-byte units. A width of 17 at 24 bits is 408 bits, which takes 13
  // units or 52 bytes; its mask row takes 4 bytes.
  const uint64_t colorStride = ((uint64_t(width) * bits + 31) / 32) * 4;
  const uint64_t maskStride = ((uint64_t(width) + 31) / 32) * 4;
  const uint64_t paletteAt = headerSize;
  const uint64_t pixelsAt = paletteAt + paletteEntries * 4;
  // The offsets are summed in 64 bits, so a huge header size cannot wrap round and pass the
  // comparison with size.
  const uint64_t maskAt = pixelsAt + colorStride * uint64_t(height);
  const uint64_t end = maskAt + maskStride * uint64_t(height);
  // 32-bit images may leave their mask out; every other kind needs it.
  const bool hasMask = end <= size;
  if (maskAt > size || (bits != 32 && !hasMask)) {
    Fail(error, "The bitmap in the icon file is truncated.");
    return nullptr;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    Fail(error, "Not enough memory for the icon.");
    return nullptr;
  }
  // cairo wants a flush before its pixels are touched directly, and the matching mark_dirty
  // afterwards.
  cairo_surface_flush(s);
  uint8_t* out = cairo_image_surface_get_data(s);
  const int outStride = cairo_image_surface_get_stride(s);
  const uint8_t* palette = data + paletteAt;
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // The last stored row is the top one, so y = 0 reads row height - 1.
    const uint8_t* row = data + pixelsAt + colorStride * uint64_t(height - 1 - y);
    auto* dst = reinterpret_cast<uint32_t*>(out + y * outStride);
    for (int x = 0; x < width; ++x) {
      uint32_t b, g, r, a = 255;
      if (bits == 32) {
        b = row[x * 4];
        g = row[x * 4 + 1];
        r = row[x * 4 + 2];
        a = row[x * 4 + 3];
        // One pixel with alpha anywhere makes the whole image use its own alpha instead of the
        // mask.
        anyAlpha = anyAlpha || a != 0;
      } else if (bits == 24) {
        b = row[x * 3];
        g = row[x * 3 + 1];
        r = row[x * 3 + 2];
      } else {
        uint32_t index;
        if (bits == 8)
          index = row[x];
        else if (bits == 4)
          index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
        else
          index = (row[x / 8] >> (7 - (x & 7))) & 1;
        // The palette has at least one entry here, so index 0 can be read.
        if (index >= paletteEntries) index = 0;  // out-of-range indices show the first colour
        b = palette[index * 4];
        g = palette[index * 4 + 1];
        r = palette[index * 4 + 2];
      }
      // The colour stays straight in this pass: whether the mask or the alpha byte counts is known
      // only after every pixel has been seen.
      dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // Without alpha in the colour rows the mask decides: a set bit is transparent.
  const bool useMask = hasMask && (bits != 32 || !anyAlpha);
  // The second pass settles each pixel's alpha and premultiplies in place. A channel of 200 at
  // alpha 128 becomes 25600 / 255, cut to 100.
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<uint32_t*>(out + y * outStride);
    const uint8_t* mask = useMask ? data + maskAt + maskStride * uint64_t(height - 1 - y) : nullptr;
    for (int x = 0; x < width; ++x) {
      uint32_t p = dst[x];
      uint32_t a = p >> 24;
      if (mask) a = ((mask[x / 8] >> (7 - (x & 7))) & 1) ? 0 : 255;
      uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255,
               b = (p & 0xFF) * a / 255;
      dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

// Takes the hot spot of the first directory entry. The 14 bytes asked for are the 6-byte file
// header and the part of the entry up to the hot spot. On false, x and y are left untouched.
bool ReadCursorHotSpot(const uint8_t* data, size_t size, int* x, int* y) {
  if (!data || size < 14) return false;
  if (Get16(data + 2) != 2 || Get16(data + 4) == 0) return false;
  if (x) *x = Get16(data + 10);
  if (y) *y = Get16(data + 12);
  return true;
}

// The outputs are optional and are written only once every check has passed. Entry n counts from
// 0.
bool ReadIconCursorEntry(const uint8_t* data, size_t size, int n, int* type, int* count,
                         LIconCursorEntry* entry) {
  if (!data || size < 6 || Get16(data) != 0) return false;
  int t = Get16(data + 2), c = Get16(data + 4);
  if ((t != 1 && t != 2) || c == 0 || n < 0 || n >= c) return false;
  // The whole directory must be present, not just entry n: three entries need 6 + 48 = 54 bytes.
  if (uint64_t(6) + uint64_t(c) * 16 > size) return false;
  const uint8_t* e = data + 6 + size_t(n) * 16;
  if (type) *type = t;
  if (count) *count = c;
  if (entry) {
    // A side is kept in one byte, where 0 stands for 256.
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

// The caller owns the returned surface. Reading entry 0 also proves the directory complete, so the
// later reads with indices below count cannot fail and their results are not checked.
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
    // Image data may not start inside the directory, and the least size of 8 lets the PNG
    // signature be compared.
    if (e.offset < 6 + uint64_t(count) * 16 || uint64_t(e.offset) + e.size > size || e.size < 8) {
      continue;  // an entry that points outside the file is skipped
    }
    uint64_t area = uint64_t(e.width) * uint64_t(e.height);
    // Cursor entries keep the hot spot where icons keep the depth: compare depth for icons only.
    int bits = type == 1 ? e.bitsOrHotY : 0;
    // Of two 32 by 32 icon images, both 1024 in area, the one with 32 bits beats the one with 8.
    // On a full tie the earlier entry stays.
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
  const uint8_t* image = data + e.offset;
  if (e.size >= 8 && memcmp(image, kPngSignature, 8) == 0) return DecodePng(image, e.size, error);
  return DecodeDib(image, e.size, e.width, error);
}
