/*
 * Converts rows by one of two routes: 8-bit layouts go whole to ConvertPackedRow, the others pixel
 * by pixel through a function looked up once per row.
 */
#include "image/filters/ColourWordRows.h"

#include "image/conversions/PackedConversions.h"
#include "image/model/LImagePixelReader.h"
#include "image/model/PixelFormats.h"

namespace {

// The row converters of the byte layouts read exactly as the cursors do; the 16-bit layouts
// widen by their own rule, so they go through the cursors' functions.
bool HasByteChannels(int pixelFormat) {
  return pixelFormat == PixelFormatBGRA32 || pixelFormat == PixelFormatBGR24 ||
         pixelFormat == PixelFormatRGBA32 || pixelFormat == PixelFormatRGB24;
}

void PackKeepingBit15(uint8_t* pixel, uint32_t colour) {
  // Read before the pack function writes the pixel; the saved bit then replaces whatever the pack
  // left there: 0x80 saved and 0x7C packed give 0xFC.
  const uint8_t high = pixel[1] & 0x80;
  GetPixelPackFunction(PixelFormatXRGB1555)(pixel, colour);
  pixel[1] = uint8_t((pixel[1] & 0x7F) | high);
}

}  // namespace

ColourWordPack GetColourWordPack(int pixelFormat) {
  return pixelFormat == PixelFormatXRGB1555 ? &PackKeepingBit15 : GetPixelPackFunction(pixelFormat);
}

void UnpackColourWords(int pixelFormat, const uint8_t* src, uint32_t* words, int64_t count) {
  if (HasByteChannels(pixelFormat)) {
    // In little-endian memory 0xAARRGGBB lies as the bytes B, G, R, A, so the word array is itself
    // a BGRA32 row.
    ConvertPackedRow(pixelFormat, PixelFormatBGRA32, reinterpret_cast<uint8_t*>(words), src, count);
    return;
  }
  const LImagePixelReader::UnpackFunction unpack = GetPixelUnpackFunction(pixelFormat);
  const int step = GetPixelFormatStep(pixelFormat);
  for (int64_t i = 0; i < count; ++i) words[i] = unpack(src + i * step);
}

void PackColourWords(int pixelFormat, const uint32_t* words, uint8_t* dst, int64_t count) {
  if (HasByteChannels(pixelFormat)) {
    ConvertPackedRow(PixelFormatBGRA32, pixelFormat, dst, reinterpret_cast<const uint8_t*>(words),
                     count);
    return;
  }
  // For XRGB1555 this pack also reads dst, which must therefore hold initialised pixels
  // beforehand.
  const ColourWordPack pack = GetColourWordPack(pixelFormat);
  const int step = GetPixelFormatStep(pixelFormat);
  for (int64_t i = 0; i < count; ++i) pack(dst + i * step, words[i]);
}
