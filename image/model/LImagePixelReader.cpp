/*
 * Reduces each orientation to a start address and signed byte steps, so one stepping loop serves
 * all eight, and picks the conversion function once per cursor from a table. A constructor first
 * gets the pixels through CursorPixels, then SetUp fills in the walk; if either refuses, count
 * stays 0 and HasMore is false. A writer builds its reader part first and adds the pack function
 * only when that part has a start address.
 */
#include "image/model/LImagePixelReader.h"

#include <array>
#include <cstring>

#include "image/conversions/PixelChannels.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint64_t kCursorLimit = 0x7FFFFFFF;
constexpr uint32_t kMagenta = 0xFFFF00FF;

// Channel values of n-bit fields: value x 255 / (2^n - 1), rounded.
template <int Bits>
constexpr std::array<uint8_t, (1 << Bits)> MakeWidenTable() {
  std::array<uint8_t, (1 << Bits)> table{};
  constexpr int maxValue = (1 << Bits) - 1;
  // Adding half the divisor rounds to nearest: the 5-bit value 16 gives (4080 + 15) / 31 = 132,
  // where plain division would give 131.
  for (int v = 0; v <= maxValue; ++v)
    table[v] = static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
  return table;
}
constexpr auto kWiden5 = MakeWidenTable<5>();
constexpr auto kWiden6 = MakeWidenTable<6>();

using pixelchannels::Load16;
using pixelchannels::Store16;

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  // memcpy allows pixel addresses that are not 4-byte aligned, which a cast to uint32_t* would
  // not.
  memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
// The swap is its own inverse, so the RGBA reader and writer share it.
uint32_t SwapRedBlue(uint32_t v) { return (v & 0xFF00FF00) | (v >> 16 & 0xFF) | (v & 0xFF) << 16; }

// On a little-endian machine the bytes B, G, R, A load directly as 0xAARRGGBB, so no shuffling is
// needed.
uint32_t UnpackBGRA32(const uint8_t* p) { return Load32(p); }
uint32_t UnpackRGBA32(const uint8_t* p) { return SwapRedBlue(Load32(p)); }
uint32_t UnpackBGR24(const uint8_t* p) {
  return 0xFF000000 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
uint32_t UnpackRGB24(const uint8_t* p) {
  return 0xFF000000 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}
uint32_t UnpackRGB565(const uint8_t* p) {
  const uint32_t v = Load16(p);
  return 0xFF000000 | uint32_t{kWiden5[v >> 11]} << 16 | uint32_t{kWiden6[v >> 5 & 0x3F]} << 8 |
         kWiden5[v & 0x1F];
}
uint32_t Unpack555(uint32_t v, uint32_t alpha) {
  return alpha | uint32_t{kWiden5[v >> 10 & 0x1F]} << 16 | uint32_t{kWiden5[v >> 5 & 0x1F]} << 8 |
         kWiden5[v & 0x1F];
}
uint32_t UnpackARGB1555(const uint8_t* p) {
  const uint32_t v = Load16(p);
  // The single alpha bit widens to fully opaque or fully transparent.
  return Unpack555(v, v & 0x8000 ? 0xFF000000 : 0);
}
uint32_t UnpackXRGB1555(const uint8_t* p) { return Unpack555(Load16(p), 0xFF000000); }
// The word is the raw palette index, not a colour. PackIndex8 stores the low byte back, so copying
// between two such buffers preserves indices.
uint32_t UnpackIndex8(const uint8_t* p) { return p[0]; }
uint32_t UnpackMagenta(const uint8_t*) { return kMagenta; }

void PackBGRA32(uint8_t* p, uint32_t c) { Store32(p, c); }
void PackRGBA32(uint8_t* p, uint32_t c) { Store32(p, SwapRedBlue(c)); }
void PackBGR24(uint8_t* p, uint32_t c) {
  p[0] = static_cast<uint8_t>(c);
  p[1] = static_cast<uint8_t>(c >> 8);
  p[2] = static_cast<uint8_t>(c >> 16);
}
void PackRGB24(uint8_t* p, uint32_t c) {
  p[0] = static_cast<uint8_t>(c >> 16);
  p[1] = static_cast<uint8_t>(c >> 8);
  p[2] = static_cast<uint8_t>(c);
}
void PackRGB565(uint8_t* p, uint32_t c) {
  // The low bits of each channel are dropped, not rounded: 0xFFFF8040 packs to 0xFC08.
  Store16(p, (c >> 16 & 0xF8) << 8 | (c >> 8 & 0xFC) << 3 | (c & 0xFF) >> 3);
}
// Bit 15 takes the top bit of alpha in both 5-5-5 layouts.
void Pack1555(uint8_t* p, uint32_t c) {
  // Alpha of 0x80 or more sets bit 15 and anything lower clears it.
  Store16(p,
          (c >> 24 & 0x80) << 8 | (c >> 16 & 0xF8) << 7 | (c >> 8 & 0xF8) << 2 | (c & 0xFF) >> 3);
}
void PackIndex8(uint8_t* p, uint32_t c) { p[0] = static_cast<uint8_t>(c); }
void PackNothing(uint8_t*, uint32_t) {}

// Indexed by pixel format code, as is kPack: the entries of both tables must stay in the order of
// the codes.
constexpr LImagePixelReader::UnpackFunction kUnpack[PixelFormatCount] = {
    UnpackBGRA32,  UnpackBGR24,   UnpackRGB565,  UnpackARGB1555, UnpackXRGB1555,
    UnpackRGBA32,  UnpackRGB24,   UnpackMagenta, UnpackMagenta,  UnpackMagenta,
    UnpackMagenta, UnpackMagenta, UnpackIndex8};
constexpr LImagePixelWriter::PackFunction kPack[PixelFormatCount] = {
    PackBGRA32,  PackBGR24,   PackRGB565,  Pack1555,    Pack1555,    PackRGBA32, PackRGB24,
    PackNothing, PackNothing, PackNothing, PackNothing, PackNothing, PackIndex8};

}  // namespace

LImagePixelReader::UnpackFunction GetPixelUnpackFunction(int pixelFormat) {
  // The cast sends negative codes to the fallback as well, so the table is never indexed out of
  // range.
  return static_cast<unsigned>(pixelFormat) < PixelFormatCount ? kUnpack[pixelFormat]
                                                               : UnpackMagenta;
}

LImagePixelWriter::PackFunction GetPixelPackFunction(int pixelFormat) {
  return static_cast<unsigned>(pixelFormat) < PixelFormatCount ? kPack[pixelFormat] : PackNothing;
}

uint8_t* LImagePixelReader::CursorPixels(const LImageBuffer& buffer, uint64_t sizeLimit) {
  if (!buffer.IsValid() || buffer.GetStride() >= kCursorLimit) return nullptr;
  // A sizeLimit of 0 turns the total size test off. The whole-buffer constructor passes 0; the
  // rectangle constructor passes kCursorLimit.
  if (sizeLimit && buffer.GetDataSize() >= sizeLimit) return nullptr;
  // A stride shorter than a row would walk past the plane.
  if (!buffer.StridesHoldRows()) return nullptr;
  return const_cast<uint8_t*>(buffer.GetPixels());
}

LImagePixelReader::LImagePixelReader(const LImageBuffer& buffer, int orientation) {
  uint8_t* pixels = CursorPixels(buffer, 0);
  if (!pixels) return;
  SetUp(pixels, buffer.GetPixelFormat(), buffer.GetStride(), buffer.GetWidth(), buffer.GetHeight(),
        orientation);
}

LImagePixelReader::LImagePixelReader(const LImageBuffer& buffer, int x, int y, int w, int h,
                                     int orientation) {
  uint8_t* pixels = CursorPixels(buffer, kCursorLimit);
  if (!pixels) return;
  // The sums are formed in 64 bits, because x + w could overflow an int and slip past the
  // comparison.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || int64_t{x} + w > buffer.GetWidth() ||
      int64_t{y} + h > buffer.GetHeight()) {
    return;
  }
  const int format = buffer.GetPixelFormat();
  pixels += static_cast<uint64_t>(x) * GetPixelFormatStep(format) +
            static_cast<uint64_t>(y) * buffer.GetStride();
  // The rectangle keeps the stride of the whole buffer, so a step of one row skips the pixels
  // outside the rectangle.
  SetUp(pixels, format, buffer.GetStride(), w, h, orientation);
}

void LImagePixelReader::SetUp(uint8_t* first, int pixelFormat, uint64_t stride, int w, int h,
                              int orientation) {
  if (stride == 0 || w <= 0 || h <= 0 || static_cast<unsigned>(orientation) > 7) return;
  const int64_t b = GetPixelFormatStep(pixelFormat);
  const int64_t s = static_cast<int64_t>(stride);
  // Per orientation: lines along rows (else columns), first pixel at the right and/or bottom,
  // and the steps in units of +-1 (a pixel) or +-2 (a row).
  struct Walk {
    bool rows, right, bottom;
    int8_t x, y;
  };
  // Example for orientation 1 on 3 x 2 pixels of 4 bytes with stride 12: the walk starts at offset
  // 8 (top right), xStep is 12, yStep is -4 and lineLength is 2. The visited offsets are 8, 20, 4,
  // 16, 0, 12.
  static constexpr Walk kWalks[8] = {{true, false, false, 1, 2},  {false, true, false, 2, -1},
                                     {true, true, true, -1, -2},  {false, false, true, -2, 1},
                                     {false, false, false, 2, 1}, {true, false, true, 1, -2},
                                     {false, true, true, -2, -1}, {true, true, false, -1, 2}};
  const Walk& walk = kWalks[orientation];
  const auto bytes = [&](int unit) {
    return (unit < 0 ? -1 : 1) * (unit == 1 || unit == -1 ? b : s);
  };
  lineLength = walk.rows ? w : h;
  xStep = bytes(walk.x);
  yStep = bytes(walk.y);
  const int64_t offset = (walk.right ? (w - 1) * b : 0) + (walk.bottom ? (h - 1) * s : 0);
  count = int64_t{w} * h;
  // Next has already added xStep once for every pixel of the line, so that distance is taken back.
  // In the example above this gives -4 - 24 = -28.
  lineSkip = yStep - xStep * lineLength;
  start = current = first + offset;
  unpack = GetPixelUnpackFunction(pixelFormat);
}

void LImagePixelReader::Previous() {
  if (index == 0) {
    // Compared unsigned, -1 exceeds any count, so HasMore turns false and Next does nothing.
    // MoveTo can restart the walk.
    index = -1;
    return;
  }
  Offset(-xStep);
  --index;
  if (column != 0) {
    --column;
  } else {
    column = lineLength - 1;
    // Stepping back from column 0 must also undo the lineSkip that Next added when it wrapped.
    Offset(-lineSkip);
  }
}

uint8_t* LImagePixelReader::MoveTo(int x, int y) {
  // column is taken as given and Next wraps only when it equals lineLength, so x must lie in 0 to
  // lineLength - 1.
  column = x;
  current = start;
  // The address is computed from start, so the result does not depend on where the cursor stood
  // before.
  Offset(int64_t{x} * xStep + int64_t{y} * yStep);
  index = int64_t{y} * lineLength + x;
  return current;
}

int LImagePixelReader::GetLine() const {
  // index - column is the index of the line's first pixel, a multiple of lineLength. The test
  // avoids dividing by zero on an empty cursor.
  return lineLength ? static_cast<int>((index - column) / lineLength) : 0;
}

int LImagePixelReader::ReadPixels(uint32_t* out, int n) {
  int done = 0;
  // The cursor stops on the first unread pixel, so repeated calls continue through the image. An n
  // of 0 or less reads nothing.
  for (; done < n && HasMore(); ++done, Next()) out[done] = GetPixel();
  return done;
}

LImagePixelWriter::LImagePixelWriter(LImageBuffer& buffer, int orientation)
    : LImagePixelReader(buffer, orientation) {
  SetUpPack(buffer);
}

LImagePixelWriter::LImagePixelWriter(LImageBuffer& buffer, int x, int y, int w, int h,
                                     int orientation)
    : LImagePixelReader(buffer, x, y, w, h, orientation) {
  SetUpPack(buffer);
}

void LImagePixelWriter::SetUpPack(LImageBuffer& buffer) {
  // An empty cursor keeps the default PackNothing, so SetPixel does not write through its null
  // address.
  if (!start) return;
  pack = GetPixelPackFunction(buffer.GetPixelFormat());
  buffer.GetWritablePixels();
  writableStart = start;
}
