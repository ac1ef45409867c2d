/*
 * Holds independent helpers for inverting pixel data, matching colours to fixed palettes and
 * placing selection handles. The palettes are compile-time arrays reached through one index table;
 * CartoonPalette::Init stores a pointer into them, and Nearest then searches that palette for each
 * colour. The handle layout first normalises the dragged corners, then places eight square boxes
 * from them. Nothing here allocates memory or changes shared state.
 */
#include "effects/SharedPixelRoutines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Puts each byte in the high half of a 16-bit channel: 0x64AB36 becomes red 0x6400, green 0xAB00
// and blue 0x3600.
constexpr LRGBColor Colour(uint32_t rrggbb) {
  return LRGBColor{uint16_t((rrggbb >> 16 & 0xFF) << 8), uint16_t((rrggbb >> 8 & 0xFF) << 8),
                   uint16_t((rrggbb & 0xFF) << 8)};
}

constexpr LRGBColor kColorful[] = {
    Colour(0x64AB36), Colour(0xC1D330), Colour(0x378FB4), Colour(0xF7F9ED), Colour(0xE02F0C),
    Colour(0xADD54F), Colour(0x605F42), Colour(0x686163), Colour(0x2EB0B2), Colour(0x3B70B3),
    Colour(0xE24F7E), Colour(0xBC3928), Colour(0xE15A4C), Colour(0x20222F)};
constexpr LRGBColor kAutumn[] = {
    Colour(0xCE332D), Colour(0x793D36), Colour(0x332D2D), Colour(0x7B603F), Colour(0xB1873B),
    Colour(0xD25130), Colour(0x4E3433), Colour(0xDE866E), Colour(0xA37870), Colour(0x6E656A),
    Colour(0xA5927A), Colour(0xB69C71), Colour(0xDD8B63), Colour(0x826360)};
constexpr LRGBColor kSavanna[] = {Colour(0xF4EB9B), Colour(0xF4D41F), Colour(0xFAA300),
                                  Colour(0xB7D645), Colour(0x91B242), Colour(0x55604D),
                                  Colour(0xFDA06A), Colour(0xFF8539), Colour(0xFF6B00)};
constexpr LRGBColor kSteel[] = {Colour(0xEEEFE8), Colour(0x564D45), Colour(0x2C3034),
                                Colour(0xA37C61), Colour(0x92927F)};
constexpr LRGBColor kWarmAndCool[] = {Colour(0xEE9060), Colour(0x6B8F70), Colour(0xBD6E6E),
                                      Colour(0x8DAEA1), Colour(0x7F6B90), Colour(0xDD7E90),
                                      Colour(0x3E5C5F), Colour(0x6F8EA1), Colour(0x202D3B),
                                      Colour(0x9DADBF)};
constexpr LRGBColor kPortrait[] = {Colour(0xD2B48C), Colour(0x696969), Colour(0xEBC8B4),
                                   Colour(0x191919), Colour(0xFFFFCC), Colour(0xFFA07A),
                                   Colour(0xB0C4DE)};
constexpr LRGBColor kVintage[] = {Colour(0x272324), Colour(0x83B799), Colour(0xE2CD6D),
                                  Colour(0xC2B28F), Colour(0xE4D8B4), Colour(0xE86F68)};
constexpr LRGBColor kIcy[] = {Colour(0xCFDBFF), Colour(0xBCFBFF), Colour(0xABD5E6),
                              Colour(0xE6FDFF), Colour(0xBABABA)};
constexpr LRGBColor kPastel[] = {Colour(0xFF8989), Colour(0xFFAB88), Colour(0xFEFFB5),
                                 Colour(0xBAFFBD), Colour(0xC7EBFF)};
constexpr LRGBColor kSummer[] = {Colour(0x5BD8D8), Colour(0xBBDEF0), Colour(0xECD24A),
                                 Colour(0xF2AF3A), Colour(0xF2961F)};

struct PaletteEntry {
  const LRGBColor* colours;
  int64_t count;
};

// Takes the count from the array's type, so adding a colour to a palette updates its count by
// itself.
template <size_t N>
constexpr PaletteEntry Entry(const LRGBColor (&colours)[N]) {
  return {colours, int64_t(N)};
}

// The position is the palette index callers pass, so reordering entries changes what existing
// indices select. The table's length must match the 0 to 9 check in GetCartoonPalette.
constexpr PaletteEntry kPalettes[10] = {Entry(kColorful), Entry(kAutumn),      Entry(kSavanna),
                                        Entry(kSteel),    Entry(kWarmAndCool), Entry(kPortrait),
                                        Entry(kVintage),  Entry(kIcy),         Entry(kPastel),
                                        Entry(kSummer)};

}  // namespace

// Inverts eight bytes at a time and the rest singly: 20 bytes take two words and four single
// bytes. Going through memcpy allows unaligned pointers, and dst may equal src because each piece
// is read before it is written.
void InvertBytes(uint8_t* dst, const uint8_t* src, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t v;
    std::memcpy(&v, src + i, 8);
    v = ~v;
    std::memcpy(dst + i, &v, 8);
  }
  for (; i < count; ++i) dst[i] = uint8_t(~src[i]);
}

// Bytes beyond the last whole word are not touched: a byteCount of 10 handles two words. For
// example, 0x80FF0010 becomes 0x8000FFEF, and a second pass restores it.
void InvertColour32(uint32_t* dst, const uint32_t* src, size_t byteCount) {
  for (size_t i = 0; i < byteCount / 4; ++i) dst[i] = src[i] ^ 0x00FFFFFFu;
}

// The pointer refers to static data and must not be freed. A null count is accepted.
const LRGBColor* GetCartoonPalette(int index, int64_t* count) {
  if (index < 0 || index > 9) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = kPalettes[index].count;
  return kPalettes[index].colours;
}

// A name longer than 259 characters is cut to leave room for the terminator, and null becomes an
// empty name. An index out of range is still stored, but leaves no colours, so Nearest returns its
// input.
void CartoonPalette::Init(const char* paletteName, int index) {
  reserved = 0;
  std::snprintf(name, sizeof name, "%s", paletteName ? paletteName : "");
  paletteIndex = index;
  colours = GetCartoonPalette(index, &count);
}

LRGBColor CartoonPalette::Nearest(const LRGBColor& colour) const {
  if (colours == nullptr || count <= 0) return colour;
  const int r = colour.red >> 8, g = colour.green >> 8, b = colour.blue >> 8;
  int64_t best = 0;
  int bestDistance = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int dr = r - colours[i].red / 256, dg = g - colours[i].green / 256,
              db = b - colours[i].blue / 256;
    // At most 3 * 255 * 255 = 195075, so an int is enough.
    const int d = dr * dr + dg * dg + db * db;
    if (i == 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return colours[best];
}

void LSelectionRect::LayoutHandles() {
  rect.left = std::min(x1, x2);
  rect.right = std::max(x1, x2);
  rect.top = std::min(y1, y2);
  rect.bottom = std::max(y1, y2);
  // Without a character width only the rectangle is updated; the handles keep their former values.
  if (characterWidth <= 0) return;
  // A selection without area clears the handles and the rectangle, so no boxes remain from an
  // earlier layout.
  if (rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) {
    for (Box& handle : handles) handle = Box{};
    rect = Box{};
    return;
  }
  // The handle side follows the character width, rounded to the nearest pixel: a width of 8 gives
  // 6.72 and so 7.
  const int32_t s = int32_t(characterWidth * 0.84 + 0.5);
  const int32_t left = rect.left, right = rect.right, top = rect.top, bottom = rect.bottom;
  // Each handle lies inside its corner or edge; x1 and y1 name the drag's own sides.
  const auto xSpan = [&](bool atX1) {
    // True when the requested drag side is the left one. Dragging from x1 = 90 to x2 = 10 puts x1
    // on the right, so with s = 7 its handle spans 83 to 90.
    const bool atLeft = (x1 <= x2) == atX1;
    return atLeft ? std::pair<int32_t, int32_t>{left, left + s}
                  : std::pair<int32_t, int32_t>{right - s, right};
  };
  const auto ySpan = [&](bool atY1) {
    const bool atTop = (y1 <= y2) == atY1;
    return atTop ? std::pair<int32_t, int32_t>{top, top + s}
                 : std::pair<int32_t, int32_t>{bottom - s, bottom};
  };
  // Centres the handle itself: for left 10, right 90 and s 7, midX is 10 + 73 / 2 = 46, and the
  // box ends at 53.
  const int32_t midX = left + (right - left - s) / 2, midY = top + (bottom - top - s) / 2;
  const auto box = [](std::pair<int32_t, int32_t> x, std::pair<int32_t, int32_t> y) {
    return Box{x.first, y.first, x.second, y.second};
  };
  const std::pair<int32_t, int32_t> middleX{midX, midX + s}, middleY{midY, midY + s};
  // Indices follow the drag's start and end, not screen corners, so handle 0 stays with the start
  // point when the drag crosses over it.
  handles[0] = box(xSpan(true), ySpan(true));
  handles[1] = box(middleX, ySpan(true));
  handles[2] = box(xSpan(false), ySpan(true));
  handles[3] = box(xSpan(true), middleY);
  handles[4] = box(xSpan(false), middleY);
  handles[5] = box(xSpan(true), ySpan(false));
  handles[6] = box(middleX, ySpan(false));
  handles[7] = box(xSpan(false), ySpan(false));
}
