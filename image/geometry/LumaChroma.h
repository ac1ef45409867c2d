// Luma and chroma of RGB pixels (BT.601, 10 fraction bits), shared by the fill and the RGB to
// YUV converters. Chroma takes the channel sums of a group of 2^s pixels (s = 0, 1 or 2).
#pragma once

#include <cstdint>

#include "image/conversions/YUVMath.h"

inline uint8_t LumaFromRGBVideo(int r, int g, int b) { return yuvmath::Luma(false, r, g, b); }
inline uint8_t LumaFromRGBFull(int r, int g, int b) { return yuvmath::Luma(true, r, g, b); }
inline uint8_t CbFromRGBVideo(int sr, int sg, int sb, int s) {
  return yuvmath::Cb(false, sr, sg, sb, s);
}
inline uint8_t CrFromRGBVideo(int sr, int sg, int sb, int s) {
  return yuvmath::Cr(false, sr, sg, sb, s);
}
inline uint8_t CbFromRGBFull(int sr, int sg, int sb, int s) {
  return yuvmath::Cb(true, sr, sg, sb, s);
}
inline uint8_t CrFromRGBFull(int sr, int sg, int sb, int s) {
  return yuvmath::Cr(true, sr, sg, sb, s);
}
