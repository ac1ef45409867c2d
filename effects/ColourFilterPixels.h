// Per-format pixel access for colour filters that rework red, green and blue of each pixel from
// their 8-bit values: the byte layouts of the working formats and a row transform over them.
#pragma once

#include <cstdint>

#include "base/files/LByteOrder.h"
#include "effects/EffectKernelFrame.h"
#include "image/model/LImageRowIterator.h"

namespace colourfilter {

// Byte offsets of red, green and blue in the 8-bit working formats (0, 1, 5, 6), and the step.
template <int F>
struct ByteLayout {
  static constexpr bool kRedFirst = F == PixelFormatRGBA32 || F == PixelFormatRGB24;
  static constexpr int kRed = kRedFirst ? 0 : 2;
  static constexpr int kGreen = 1;
  static constexpr int kBlue = kRedFirst ? 2 : 0;
  static constexpr int kStep = F == PixelFormatBGRA32 || F == PixelFormatRGBA32 ? 4 : 3;
};

constexpr bool IsWordFormat(int f) {
  return f == PixelFormatRGB565 || f == PixelFormatARGB1555 || f == PixelFormatXRGB1555;
}

// 16-bit pixel words are stored little-endian.
inline uint16_t LoadWord(const uint8_t* p) { return LoadLE16(p); }
inline void StoreWord(uint8_t* p, uint16_t v) { StoreLE16(p, v); }

// The rows of an image that its store really holds, for passes that split rows over bands.
struct RowSpan {
  uint8_t* first = nullptr;
  int64_t stride = 0;
  int width = 0;
  int height = 0;  // 0: no pixels to work on

  explicit RowSpan(LImageBuffer& image) {
    if (!image.IsValid()) return;
    LImageRowIterator rows(image);
    if (!rows.IsValid() || image.GetWidth() <= 0) return;
    first = rows.first;
    stride = rows.GetStride();
    const uint64_t held = uint64_t(rows.last - rows.first) / uint64_t(stride) + 1;
    const int h = image.GetHeight();
    height = h > 0 ? (uint64_t(h) < held ? h : int(held)) : 0;
    width = image.GetWidth();
  }
  uint8_t* Row(int y) const { return first + int64_t(y) * stride; }
};

// Calls step(LEffectChannels&) on every pixel of the row and stores what it leaves: the low 8
// bits of each channel, narrowed for the 16-bit formats. With kOpaque, format 5 gets A 255 and
// format 3 bit 15 set; otherwise alpha and bit 15 stay.
template <int F, bool kOpaque = false, class Step>
inline void TransformRow(uint8_t* row, int width, const Step& step) {
  if constexpr (IsWordFormat(F)) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + 2 * x;
      const uint16_t v = LoadWord(p);
      LEffectChannels c = F == PixelFormatRGB565 ? WidenRGB565(v) : WidenRGB555(v);
      step(c);
      if constexpr (F == PixelFormatRGB565) {
        StoreWord(p, NarrowRGB565(c.red, c.green, c.blue));
      } else {
        const uint16_t keep = kOpaque && F == PixelFormatARGB1555 ? uint16_t(0x8000) : v;
        StoreWord(p, NarrowRGB555(c.red, c.green, c.blue, keep));
      }
    }
  } else {
    using L = ByteLayout<F>;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + L::kStep * x;
      LEffectChannels c{p[L::kRed], p[L::kGreen], p[L::kBlue]};
      step(c);
      p[L::kRed] = uint8_t(c.red);
      p[L::kGreen] = uint8_t(c.green);
      p[L::kBlue] = uint8_t(c.blue);
      if constexpr (kOpaque && F == PixelFormatRGBA32) p[3] = 255;
    }
  }
}

// Runs fn.template operator()<F>() for the image's working format; false for any other.
template <class Fn>
inline bool WithKernelFormat(int format, const Fn& fn) {
  switch (format) {
    case 0:
      fn.template operator()<0>();
      return true;
    case 1:
      fn.template operator()<1>();
      return true;
    case 2:
      fn.template operator()<2>();
      return true;
    case 3:
      fn.template operator()<3>();
      return true;
    case 4:
      fn.template operator()<4>();
      return true;
    case 5:
      fn.template operator()<5>();
      return true;
    case 6:
      fn.template operator()<6>();
      return true;
    default:
      return false;
  }
}

}  // namespace colourfilter
