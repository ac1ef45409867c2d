// Fixed-point luma/chroma arithmetic (10 fraction bits, BT.601) shared by the YUV converters.
#pragma once

#include <cstdint>

// Clamps v in -1024..1279 to 0..255 by reading entry v of the returned address.
const uint8_t* GetYUVClampTable();

namespace yuvmath {

// RGB -> YUV for one pixel, or chroma of a group of 2^s pixels from their channel sums (s 0..2).
// Every result lies in 0..255; the rounding constant rounds an exact half down.
inline uint8_t Luma(bool full, int r, int g, int b) {
  return static_cast<uint8_t>(full ? (306 * r + 601 * g + 117 * b + 512) >> 10
                                   : (263 * r + 516 * g + 100 * b + 16896) >> 10);
}
inline uint8_t Cb(bool full, int sr, int sg, int sb, int s) {
  const int round = (1 << (9 + s)) - 1;
  return static_cast<uint8_t>(128 + ((full ? 512 * sb - 173 * sr - 339 * sg + round
                                           : 450 * sb - 152 * sr - 298 * sg + round) >>
                                     (10 + s)));
}
inline uint8_t Cr(bool full, int sr, int sg, int sb, int s) {
  const int round = (1 << (9 + s)) - 1;
  return static_cast<uint8_t>(128 + ((full ? 512 * sr - 429 * sg - 83 * sb + round
                                           : 450 * sr - 377 * sg - 73 * sb + round) >>
                                     (10 + s)));
}

// YUV -> RGB: the luma term of a pixel and the three chroma terms of a sample; a channel is
// clamp[(luma + term) >> 10].
inline int LumaTerm(bool full, int y) { return full ? 1024 * y + 512 : 1192 * (y - 16) + 512; }
struct ChromaTerms {
  int r, g, b;
};
inline ChromaTerms ChromaTermsOf(bool full, int cb, int cr) {
  cb -= 128;
  cr -= 128;
  if (full) return {1436 * cr, -731 * cr - 352 * cb, 1815 * cb};
  return {1634 * cr, -832 * cr - 401 * cb, 2066 * cb};
}

}  // namespace yuvmath
