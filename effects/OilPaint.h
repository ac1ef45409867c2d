// Oil paint: every output pixel takes the average colour of the most frequent intensity level in
// the square window around its source pixel (a mode filter over 256 levels).
#pragma once

#include "effects/EffectDispatchers.h"

// R, G and B of one pixel of a working format, the 16-bit layouts widened as the effect kernels
// widen them (which is not quite how the pixel cursors do).
inline LEffectChannels ReadKernelChannels(int pixelFormat, const uint8_t* pixel) {
  switch (pixelFormat) {
    case PixelFormatBGRA32:
    case PixelFormatBGR24:
      return {pixel[2], pixel[1], pixel[0]};
    case PixelFormatRGBA32:
    case PixelFormatRGB24:
      return {pixel[0], pixel[1], pixel[2]};
    case PixelFormatRGB565:
      return WidenRGB565(uint16_t(pixel[0] | pixel[1] << 8));
    default:
      return WidenRGB555(uint16_t(pixel[0] | pixel[1] << 8));
  }
}

// Intensity of an 8-bit colour; the weights add up to 256, so the result is 0 to 255.
inline int OilPaintIntensity(int red, int green, int blue) {
  return (76 * red + 155 * green + 25 * blue) >> 8;
}

// The kernel of every working format: writes each destination pixel once from the windows of
// radius settings.brushRadius (taken within 3..21) over the source. 2 when the images differ in
// size, the source has no rows or the intensity map cannot be had; 1 when cancelled before the
// pass; else 0. The destination's alpha is each source pixel's own.
int OilPaintKernel(const QVOilPaintSettings& settings, LProgressHandler& progress,
                   LImageBuffer& destination, const LImageBuffer& source);
