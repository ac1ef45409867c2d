// How the effect kernels see a pixel and what a pixel format keeps of a colour, computed
// independently of the kernels' own helpers.
#pragma once

#include <cstdint>

#include "image/conversions/PixelChannels.h"
#include "image/model/LImageBuffer.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"
#include "tests/image/EffectTestUtil.h"

namespace effectstest {

// R, G and B as the effect kernels widen them: the 16-bit fields by bit replication.
inline void RawChannels(const LImageBuffer& image, int x, int y, int out[3]) {
  using pixelchannels::Widen5;
  using pixelchannels::Widen6;
  const int format = image.GetPixelFormat();
  const uint8_t* p = image.GetPixels() + y * image.GetStride() + x * GetPixelFormatStep(format);
  const uint32_t v = p[0] | p[1] << 8;
  switch (format) {
    case PixelFormatRGB565:
      out[0] = int(Widen5(v >> 11)), out[1] = int(Widen6(v >> 5 & 63));
      out[2] = int(Widen5(v & 31));
      return;
    case PixelFormatARGB1555:
    case PixelFormatXRGB1555:
      out[0] = int(Widen5(v >> 10 & 31)), out[1] = int(Widen5(v >> 5 & 31));
      out[2] = int(Widen5(v & 31));
      return;
    default: {
      const uint32_t c = effecttest::WordAt(image, x, y);
      out[0] = int(c >> 16 & 0xFF), out[1] = int(c >> 8 & 0xFF), out[2] = int(c & 0xFF);
    }
  }
}

// The colour word a pixel of the format holds after being written with the colour.
inline uint32_t Narrowed(int format, uint32_t colour) {
  uint8_t pixel[4] = {};
  GetPixelPackFunction(format)(pixel, colour);
  return GetPixelUnpackFunction(format)(pixel);
}

}  // namespace effectstest
